// The update preference and the self-update: whether automatic checks run, asking the updater add-on
// for a newer version, and installing it followed by a restart. The settings screen uses the same.
import { addons, type Update } from '../../shared/bridge'
import { safeLocalStorage } from '../../shared/theme/palettes'
import { emitWindowEvent } from '../../shared/windowEvents'

export const AUTO_UPDATE_STORAGE_KEY = 'auto-check-updates'

/** Automatic checks are on unless the stored value is "false". */
export function isAutoUpdateCheckOn(): boolean {
  try {
    return safeLocalStorage()?.getItem(AUTO_UPDATE_STORAGE_KEY) !== 'false'
  } catch {
    return true
  }
}

export function setAutoUpdateCheck(on: boolean): void {
  try {
    safeLocalStorage()?.setItem(AUTO_UPDATE_STORAGE_KEY, on ? 'true' : 'false')
  } catch (error) {
    console.warn('[updater] the preference could not be stored:', error)
  }
  emitWindowEvent('auto-check-updates-changed', on)
}

/** An update on offer: its version and release notes, and the add-on's handle to install it. */
export interface AppUpdate {
  version: string
  body: string | null
  update: Update
}

/** The newer version the updater finds, or null when this one is current. */
export async function checkForAppUpdate(): Promise<AppUpdate | null> {
  const update = await addons.checkForUpdate()
  return update ? { version: update.version, body: update.notes, update } : null
}

/** Downloads and installs the update, then restarts the program. */
export async function installAppUpdate(update: AppUpdate): Promise<void> {
  await update.update.downloadAndInstall()
  await addons.relaunch()
}
