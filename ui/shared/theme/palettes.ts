// The nine palettes, their themes, and the palette chosen in local storage.
import type { MantineThemeOverride } from '@mantine/core'
import {
  auroraBorealColorSchemes,
  cyberLimeColorSchemes,
  nordicFjordColorSchemes,
  sakuraNightColorSchemes,
} from './derive'
import {
  czechColorSchemes,
  halloweenColorSchemes,
  kolvexColorSchemes,
  loveColorSchemes,
  vynColorSchemes,
} from './handmade'
import { makeTheme } from './makeTheme'
import type { ColourSchemes } from './scheme'
import type { WindowEventName } from '../windowEvents'

export type PaletteId = 'vyn' | 'kolvex' | 'love' | 'halloween' | 'czech' | 'aurora' | 'sakura' | 'cyber' | 'nordic'

export interface PaletteInfo {
  id: PaletteId
  label: string
  /** "Mono": the secondary colour equals the primary; "Dual": it differs. */
  group: 'Mono' | 'Dual'
  schemes: ColourSchemes
}

/** The palette a fresh install shows. */
export const DEFAULT_PALETTE = 'kolvex'

/** The local-storage key of the chosen palette. */
export const PALETTE_STORAGE_KEY = 'color-palette'

/** The window event a page sends when it changes the palette, by its name for listeners outside the map's helpers. */
export const PALETTE_CHANGE_EVENT = 'palette-change' satisfies WindowEventName

/** The palettes in the order the appearance settings list them. */
export const PALETTES: readonly PaletteInfo[] = [
  { id: 'vyn', label: 'VYN', group: 'Mono', schemes: vynColorSchemes },
  { id: 'kolvex', label: 'Kolvex', group: 'Mono', schemes: kolvexColorSchemes },
  { id: 'love', label: 'Love', group: 'Mono', schemes: loveColorSchemes },
  { id: 'halloween', label: 'Halloween', group: 'Mono', schemes: halloweenColorSchemes },
  { id: 'czech', label: 'Czech', group: 'Dual', schemes: czechColorSchemes },
  { id: 'aurora', label: 'Aurora Boreal', group: 'Dual', schemes: auroraBorealColorSchemes },
  { id: 'sakura', label: 'Sakura Night', group: 'Dual', schemes: sakuraNightColorSchemes },
  { id: 'cyber', label: 'Cyber Lime', group: 'Dual', schemes: cyberLimeColorSchemes },
  { id: 'nordic', label: 'Nordic Fjord', group: 'Dual', schemes: nordicFjordColorSchemes },
]

export const themeVYN = makeTheme(vynColorSchemes)
export const themeDefault = makeTheme(kolvexColorSchemes)
export const themeLove = makeTheme(loveColorSchemes)
export const themeHalloween = makeTheme(halloweenColorSchemes)
export const themeCzech = makeTheme(czechColorSchemes)
export const themeAurora = makeTheme(auroraBorealColorSchemes)
export const themeSakura = makeTheme(sakuraNightColorSchemes)
export const themeCyber = makeTheme(cyberLimeColorSchemes)
export const themeNordic = makeTheme(nordicFjordColorSchemes)

const THEMES: Record<string, MantineThemeOverride> = {
  kolvex: themeDefault,
  love: themeLove,
  halloween: themeHalloween,
  czech: themeCzech,
  aurora: themeAurora,
  sakura: themeSakura,
  cyber: themeCyber,
  nordic: themeNordic,
}

/** The theme of a palette id (exact case); any other id, the empty one included, gives the "vyn" theme. */
export function getThemeForPalette(id: string): MantineThemeOverride {
  return Object.prototype.hasOwnProperty.call(THEMES, id) ? THEMES[id]! : themeVYN
}

/** The stored palette id as written (unknown ids are passed on), or the default. */
export function storedPalette(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): string {
  try {
    return storage?.getItem(PALETTE_STORAGE_KEY) || DEFAULT_PALETTE
  } catch {
    return DEFAULT_PALETTE
  }
}

/** The page's local storage, or null where it cannot be reached. */
export function safeLocalStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage
  } catch {
    return null
  }
}
