// What the appearance settings offer: the palette groups and labels, the colours their previews draw
// with, the tray's time formats, and whether a mode shows dark.
import { PALETTES, type PaletteId } from '../../shared/theme/palettes'
import type { WidgetFormat } from '../../shared/commands/client'
import type { AppearanceMode } from '../../shared/theme/colourMode'

export type PaletteGroup = 'mono' | 'dual'

/** "mono": the secondary colour equals the primary; "dual": it differs. Each in list order. */
export const PALETTE_GROUPS: Record<PaletteGroup, readonly PaletteId[]> = {
  mono: PALETTES.filter((palette) => palette.group === 'Mono').map((palette) => palette.id),
  dual: PALETTES.filter((palette) => palette.group === 'Dual').map((palette) => palette.id),
}

export const PALETTE_LABELS = Object.fromEntries(PALETTES.map((palette) => [palette.id, palette.label])) as Record<
  PaletteId,
  string
>

/** The group a palette belongs to; anything not in "dual" is shown with "mono". */
export function paletteGroupOf(palette: string): PaletteGroup {
  return (PALETTE_GROUPS.dual as readonly string[]).includes(palette) ? 'dual' : 'mono'
}

export interface PreviewTokens {
  primary: string
  primarySoft: string
  secondary: string
  secondarySoft: string
  body: string
  surface: string
  level1: string
  divider: string
  textPrimary: string
  textSecondary: string
  textTertiary: string
}

/** The colours a palette's preview draws with, per mode. */
export const PALETTE_PREVIEW_TOKENS: Record<PaletteId, { light: PreviewTokens; dark: PreviewTokens }> = {
  vyn: {
    light: {
      primary: '#00c0aa',
      primarySoft: '#c5f3e8',
      secondary: '#00c0aa',
      secondarySoft: '#c5f3e8',
      body: '#f2f6f5',
      surface: '#ffffff',
      level1: '#eaf0ee',
      divider: '#d9e0de',
      textPrimary: '#0d1312',
      textSecondary: '#484f4d',
      textTertiary: '#767c7a',
    },
    dark: {
      primary: '#00c0aa',
      primarySoft: '#0d2e28',
      secondary: '#00c0aa',
      secondarySoft: '#0d2e28',
      body: '#141818',
      surface: '#1a1f1e',
      level1: '#222827',
      divider: '#2a302f',
      textPrimary: '#dde2e1',
      textSecondary: '#8f9594',
      textTertiary: '#5e6463',
    },
  },
  kolvex: {
    light: {
      primary: '#c0c000',
      primarySoft: '#f2f280',
      secondary: '#c0c000',
      secondarySoft: '#f2f280',
      body: '#f7f7ef',
      surface: '#ffffff',
      level1: '#f0f0e4',
      divider: '#e0e0d4',
      textPrimary: '#121200',
      textSecondary: '#48483a',
      textTertiary: '#707060',
    },
    dark: {
      primary: '#c0c000',
      primarySoft: '#282800',
      secondary: '#c0c000',
      secondarySoft: '#282800',
      body: '#161610',
      surface: '#1e1e16',
      level1: '#262620',
      divider: '#2e2e26',
      textPrimary: '#e8e8d8',
      textSecondary: '#929280',
      textTertiary: '#626254',
    },
  },
  love: {
    light: {
      primary: '#c2185b',
      primarySoft: '#f9cee3',
      secondary: '#c2185b',
      secondarySoft: '#f9cee3',
      body: '#f5f2f3',
      surface: '#ffffff',
      level1: '#edeaeb',
      divider: '#dedad9',
      textPrimary: '#120d0e',
      textSecondary: '#494242',
      textTertiary: '#756e6e',
    },
    dark: {
      primary: '#c2185b',
      primarySoft: '#2e0c1c',
      secondary: '#c2185b',
      secondarySoft: '#2e0c1c',
      body: '#171516',
      surface: '#1e1b1c',
      level1: '#262223',
      divider: '#2e2a2b',
      textPrimary: '#e6e0e0',
      textSecondary: '#918b8b',
      textTertiary: '#615b5b',
    },
  },
  halloween: {
    light: {
      primary: '#ff5625',
      primarySoft: '#ffd0c2',
      secondary: '#ff5625',
      secondarySoft: '#ffd0c2',
      body: '#f6f6f6',
      surface: '#ffffff',
      level1: '#ebebeb',
      divider: '#dadada',
      textPrimary: '#111111',
      textSecondary: '#494949',
      textTertiary: '#717171',
    },
    dark: {
      primary: '#ff5625',
      primarySoft: '#3a1200',
      secondary: '#ff5625',
      secondarySoft: '#3a1200',
      body: '#161616',
      surface: '#202020',
      level1: '#282828',
      divider: '#323232',
      textPrimary: '#e2e2e2',
      textSecondary: '#9e9e9e',
      textTertiary: '#6a6a6a',
    },
  },
  czech: {
    light: {
      primary: '#11457e',
      primarySoft: '#d7e7fa',
      secondary: '#d7141a',
      secondarySoft: '#fbd5d6',
      body: '#f6f7f8',
      surface: '#ffffff',
      level1: '#ecedef',
      divider: '#dbdee1',
      textPrimary: '#0e1012',
      textSecondary: '#494f55',
      textTertiary: '#70777e',
    },
    dark: {
      primary: '#11457e',
      primarySoft: '#051424',
      secondary: '#d7141a',
      secondarySoft: '#330506',
      body: '#141618',
      surface: '#1c1f22',
      level1: '#24272b',
      divider: '#2e3236',
      textPrimary: '#dde0e3',
      textSecondary: '#969ea6',
      textTertiary: '#656d76',
    },
  },
  aurora: {
    light: {
      primary: '#009E82',
      primarySoft: '#D0E8E4',
      secondary: '#C07A10',
      secondarySoft: '#F4E0C0',
      body: '#F0F7F5',
      surface: '#FFFFFF',
      level1: '#D0E8E4',
      divider: '#BDD8D3',
      textPrimary: '#1A3330',
      textSecondary: '#4A7570',
      textTertiary: '#709893',
    },
    dark: {
      primary: '#00C9A7',
      primarySoft: '#1E3330',
      secondary: '#E8A020',
      secondarySoft: '#332714',
      body: '#131E1C',
      surface: '#1A2E2B',
      level1: '#1E3330',
      divider: '#2B4541',
      textPrimary: '#E2F0ED',
      textSecondary: '#7A9E99',
      textTertiary: '#5F817C',
    },
  },
  sakura: {
    light: {
      primary: '#C04070',
      primarySoft: '#F0D8E8',
      secondary: '#3A70C0',
      secondarySoft: '#D8E5F8',
      body: '#FDF0F5',
      surface: '#FFFFFF',
      level1: '#F0D8E8',
      divider: '#E4C2DA',
      textPrimary: '#28103A',
      textSecondary: '#704888',
      textTertiary: '#906CA0',
    },
    dark: {
      primary: '#E879A0',
      primarySoft: '#2A1F38',
      secondary: '#6B9FE4',
      secondarySoft: '#202B42',
      body: '#1A1520',
      surface: '#231832',
      level1: '#2A1F38',
      divider: '#3A2C4A',
      textPrimary: '#F0E6F5',
      textSecondary: '#9080AA',
      textTertiary: '#75688C',
    },
  },
  cyber: {
    light: {
      primary: '#6AAB00',
      primarySoft: '#DCE8C8',
      secondary: '#8030D0',
      secondarySoft: '#E5D0F5',
      body: '#F4F6F0',
      surface: '#FFFFFF',
      level1: '#DCE8C8',
      divider: '#CBD9B8',
      textPrimary: '#1A2010',
      textSecondary: '#506040',
      textTertiary: '#728060',
    },
    dark: {
      primary: '#A3E635',
      primarySoft: '#1A2035',
      secondary: '#A855F7',
      secondarySoft: '#271C3C',
      body: '#111520',
      surface: '#161D30',
      level1: '#1A2035',
      divider: '#28314A',
      textPrimary: '#E8F0D8',
      textSecondary: '#6A7A90',
      textTertiary: '#58677C',
    },
  },
  nordic: {
    light: {
      primary: '#0AA8C0',
      primarySoft: '#C8E8F0',
      secondary: '#C8960A',
      secondarySoft: '#F4E7B8',
      body: '#EEF7FA',
      surface: '#FFFFFF',
      level1: '#C8E8F0',
      divider: '#B8DDE7',
      textPrimary: '#0A2030',
      textSecondary: '#286878',
      textTertiary: '#508894',
    },
    dark: {
      primary: '#22D3EE',
      primarySoft: '#152330',
      secondary: '#F5C842',
      secondarySoft: '#302914',
      body: '#0E1A22',
      surface: '#122030',
      level1: '#152330',
      divider: '#22384A',
      textPrimary: '#DFF4F8',
      textSecondary: '#5A8898',
      textTertiary: '#4A7484',
    },
  },
}

/** The preview colours of a palette in light or dark; an unknown palette previews as "kolvex". */
export function previewTokens(palette: string, dark: boolean): PreviewTokens {
  const row = Object.prototype.hasOwnProperty.call(PALETTE_PREVIEW_TOKENS, palette)
    ? PALETTE_PREVIEW_TOKENS[palette as PaletteId]
    : PALETTE_PREVIEW_TOKENS.kolvex
  return dark ? row.dark : row.light
}

export interface WidgetFormatOption {
  value: WidgetFormat
  example: string
  description: string
}

export const WIDGET_FORMATS: readonly WidgetFormatOption[] = [
  { value: 'hh:mm:ss', example: '01:15:05', description: 'hh:mm:ss' },
  { value: 'hh:mm', example: '01:15', description: 'hh:mm' },
  { value: 'hm_long', example: '1h 15m 05s', description: 'h m s' },
  { value: 'h_long', example: '1h 15m', description: 'h m' },
]

/**
 * Whether a mode shows dark: "system" follows the system's mode (light when unknown); any other mode
 * is dark only when it is "dark" (not set counts as light).
 */
export function isDarkMode(
  mode: AppearanceMode | null | undefined,
  systemMode: 'light' | 'dark' | null | undefined,
): boolean {
  if (mode === 'system') return (systemMode ?? 'light') === 'dark'
  return (mode ?? 'light') === 'dark'
}
