// The appearance mode ("light", "dark" or "system"), kept by the theming system under its own key,
// and the arguments of the Dock-icon call that the start script and the root component make.
import type { MantineColorScheme, MantineColorSchemeManager } from '@mantine/core'
import { safeLocalStorage, storedPalette } from './palettes'

/** The theming system's own local-storage key of the appearance mode. */
export const COLOUR_MODE_STORAGE_KEY = 'kolvex-color-scheme'

export type AppearanceMode = 'light' | 'dark' | 'system'

const MODES: readonly string[] = ['light', 'dark', 'system']

/** The stored appearance mode; anything else counts as "system". */
export function storedAppearanceMode(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): AppearanceMode {
  try {
    const value = storage?.getItem(COLOUR_MODE_STORAGE_KEY)
    return value && MODES.includes(value) ? (value as AppearanceMode) : 'system'
  } catch {
    return 'system'
  }
}

/** Whether the system asks for a dark colour scheme. */
export function systemPrefersDark(
  win: Pick<Window, 'matchMedia'> | null = typeof window === 'undefined' ? null : window,
): boolean {
  try {
    return win?.matchMedia('(prefers-color-scheme: dark)').matches ?? false
  } catch {
    return false
  }
}

/**
 * The arguments of set_app_icon, worked out as the page's start script does: the palette and the
 * mode go as stored (a missing mode is "system"), dark follows the mode or the system.
 */
export function appIconArgs(
  storage: Pick<Storage, 'getItem'> | null = safeLocalStorage(),
  prefersDark: boolean = systemPrefersDark(),
): { palette: string; dark: boolean; mode: string } {
  let mode = 'system'
  try {
    mode = storage?.getItem(COLOUR_MODE_STORAGE_KEY) || 'system'
  } catch {
    // Unreadable storage counts as nothing stored.
  }
  return { palette: storedPalette(storage), dark: mode === 'dark' || (mode === 'system' && prefersDark), mode }
}

function toMantine(mode: AppearanceMode): MantineColorScheme {
  return mode === 'system' ? 'auto' : mode
}

function fromMantine(scheme: MantineColorScheme): AppearanceMode {
  return scheme === 'auto' ? 'system' : scheme
}

/**
 * Keeps Mantine's colour scheme in local storage as "light", "dark" or "system", and follows
 * "storage" events for the key, both the other window's and the synthetic ones a page sends itself.
 */
export function kolvexColorSchemeManager(): MantineColorSchemeManager {
  let handler: ((event: StorageEvent) => void) | null = null
  return {
    get: (defaultValue) => {
      const storage = safeLocalStorage()
      try {
        const value = storage?.getItem(COLOUR_MODE_STORAGE_KEY)
        return value && MODES.includes(value) ? toMantine(value as AppearanceMode) : defaultValue
      } catch {
        return defaultValue
      }
    },
    set: (value) => {
      try {
        safeLocalStorage()?.setItem(COLOUR_MODE_STORAGE_KEY, fromMantine(value))
      } catch (error) {
        console.warn('[theme] the appearance mode could not be stored:', error)
      }
    },
    subscribe: (onUpdate) => {
      handler = (event) => {
        if (event.key === COLOUR_MODE_STORAGE_KEY && event.newValue && MODES.includes(event.newValue)) {
          onUpdate(toMantine(event.newValue as AppearanceMode))
        }
      }
      window.addEventListener('storage', handler)
    },
    unsubscribe: () => {
      if (handler) window.removeEventListener('storage', handler)
      handler = null
    },
    clear: () => {
      try {
        safeLocalStorage()?.removeItem(COLOUR_MODE_STORAGE_KEY)
      } catch {
        // Nothing to clear where storage cannot be reached.
      }
    },
  }
}
