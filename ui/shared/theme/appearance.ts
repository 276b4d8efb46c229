// How a page changes the palette or the appearance mode: it writes local storage and announces the
// change to itself; the other window learns of it from the browser's own "storage" event.
import { COLOUR_MODE_STORAGE_KEY, type AppearanceMode } from './colourMode'
import { PALETTE_STORAGE_KEY, safeLocalStorage } from './palettes'
import { announcePaletteChange } from './usePalette'

/**
 * Writes (or, with null, removes) a local-storage key and sends this window a synthetic "storage"
 * event with the key and the new value, as the browser does for the other windows.
 */
export function writeLocalSetting(key: string, value: string | null): void {
  const storage = safeLocalStorage()
  try {
    if (value === null) storage?.removeItem(key)
    else storage?.setItem(key, value)
  } catch (error) {
    console.warn(`[theme] local storage refused "${key}":`, error)
  }
  window.dispatchEvent(new StorageEvent('storage', { key, newValue: value }))
}

/** Makes a palette the chosen one: stored, then announced with "storage" and "palette-change". */
export function applyPalette(palette: string): void {
  writeLocalSetting(PALETTE_STORAGE_KEY, palette)
  announcePaletteChange(palette)
}

/** Stores the appearance mode; the theme follows the synthetic "storage" event at once. */
export function applyAppearanceMode(mode: AppearanceMode): void {
  writeLocalSetting(COLOUR_MODE_STORAGE_KEY, mode)
}
