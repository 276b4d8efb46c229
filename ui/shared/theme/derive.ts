// The rule that turns a handful of colour tokens into a whole scheme (the four derived palettes).
import { mixHex, readableOn } from './colour'
import type { AccentGroup, ColourScheme, ColourSchemes, NeutralGroup, StatusGroup } from './scheme'

/** The tokens a derived palette is drawn from, for one mode. */
export interface PaletteTokens {
  sidebar: string
  background: string
  surface: string
  surfaceAlt: string
  input?: string
  primary: string
  secondary: string
  textPrimary: string
  textSecondary: string
}

/** The status colours every palette shares (those of the "vyn" schemes). */
export const STATUS_COLOURS: Record<
  'light' | 'dark',
  { success: StatusGroup; warning: StatusGroup; danger: StatusGroup }
> = {
  light: {
    success: {
      500: '#409d48',
      solidBg: '#409d48',
      solidHoverBg: '#2d8336',
      softBg: '#d7f5d7',
      softColor: '#005211',
      plainColor: '#27762f',
    },
    warning: {
      500: '#e09036',
      solidBg: '#e09036',
      solidHoverBg: '#c5770f',
      softBg: '#ffe8cc',
      softColor: '#783b00',
      plainColor: '#a76100',
    },
    danger: {
      500: '#ca5551',
      solidBg: '#ca5551',
      solidHoverBg: '#ab413e',
      solidActiveBg: '#8c2d2b',
      softBg: '#ffe2de',
      softColor: '#79191b',
      plainColor: '#ab413e',
    },
  },
  dark: {
    success: {
      500: '#54b05a',
      solidBg: '#54b05a',
      solidHoverBg: '#419547',
      softBg: '#0f2710',
      softColor: '#6dba70',
      plainColor: '#60ad64',
    },
    warning: {
      500: '#e99f50',
      solidBg: '#e09036',
      solidHoverBg: '#c5770f',
      softBg: '#271a04',
      softColor: '#e5a059',
      plainColor: '#d8944d',
    },
    danger: {
      500: '#dc655f',
      solidBg: '#ca5551',
      solidHoverBg: '#ab413e',
      solidActiveBg: '#8c2d2b',
      softBg: '#2a0d0d',
      softColor: '#f07f77',
      plainColor: '#d76963',
    },
  },
}

/**
 * A primary or secondary group from its base colour t, the background end e of the light shades,
 * the soft tint n and the text end s of the dark shades.
 */
export function accentRange(t: string, e: string, n: string, s: string, isSecondary = false): AccentGroup {
  const softBg = mixHex(t, n, isSecondary ? 0.12 : 0.08)
  return {
    50: mixHex(t, e, 0.1),
    100: mixHex(t, e, 0.18),
    200: mixHex(t, e, 0.3),
    300: mixHex(t, e, 0.48),
    400: mixHex(t, e, 0.72),
    500: t,
    600: mixHex(s, t, 0.22),
    700: mixHex(s, t, 0.42),
    800: mixHex(s, t, 0.62),
    900: mixHex(s, t, 0.82),
    solidBg: t,
    solidHoverBg: mixHex(t, e, 0.86),
    solidActiveBg: mixHex(t, e, 0.74),
    solidColor: readableOn(t),
    softBg,
    softHoverBg: mixHex(t, n, isSecondary ? 0.18 : 0.14),
    softActiveBg: mixHex(t, n, isSecondary ? 0.26 : 0.24),
    softColor: t,
    plainColor: t,
    plainHoverBg: isSecondary ? softBg : n,
    outlinedBorder: mixHex(t, n, 0.35),
    outlinedColor: t,
    outlinedHoverBg: isSecondary ? softBg : n,
  }
}

/** The neutral group of a derived scheme: greys between the text and the alternate surface. */
export function neutralRange(tokens: PaletteTokens, dark: boolean): NeutralGroup {
  const S = tokens.textSecondary
  const A = tokens.surfaceAlt
  const P = tokens.textPrimary
  return {
    50: dark ? tokens.sidebar : mixHex(A, tokens.surface, 0.25),
    100: dark ? tokens.background : A,
    200: A,
    300: mixHex(S, A, dark ? 0.35 : 0.28),
    400: mixHex(S, A, dark ? 0.55 : 0.48),
    500: S,
    600: mixHex(P, S, 0.32),
    700: mixHex(P, S, 0.55),
    800: mixHex(P, S, 0.78),
    900: P,
    plainColor: S,
    plainHoverBg: A,
    plainHoverColor: P,
    plainActiveBg: mixHex(S, A, 0.22),
    softBg: A,
    softHoverBg: mixHex(S, A, 0.18),
    softColor: P,
    softActiveColor: P,
    softActiveBg: mixHex(S, A, 0.26),
    outlinedColor: P,
    outlinedBorder: mixHex(S, A, 0.2),
    outlinedHoverBg: A,
    outlinedHoverBorder: S,
    outlinedActiveBg: mixHex(S, A, 0.24),
  }
}

/** One scheme from a mode's tokens. */
export function schemeFromTokens(tokens: PaletteTokens, dark: boolean): ColourScheme {
  const status = STATUS_COLOURS[dark ? 'dark' : 'light']
  return {
    primary: accentRange(tokens.primary, tokens.background, tokens.surfaceAlt, tokens.textPrimary),
    secondary: accentRange(tokens.secondary, tokens.background, tokens.background, tokens.textPrimary, true),
    neutral: neutralRange(tokens, dark),
    success: status.success,
    warning: status.warning,
    danger: status.danger,
    background: {
      body: tokens.background,
      surface: tokens.surface,
      popup: tokens.surface,
      level1: tokens.surfaceAlt,
      level2: mixHex(tokens.textSecondary, tokens.surfaceAlt, 0.18),
      level3: mixHex(tokens.textSecondary, tokens.surfaceAlt, 0.3),
      ...(tokens.input !== undefined ? { input: tokens.input } : {}),
      sidebar: tokens.sidebar,
    },
    text: {
      primary: tokens.textPrimary,
      secondary: tokens.textSecondary,
      tertiary: mixHex(tokens.textSecondary, tokens.background, dark ? 0.7 : 0.82),
    },
    divider: mixHex(tokens.textSecondary, tokens.surfaceAlt, dark ? 0.18 : 0.22),
  }
}

/** Both schemes of a derived palette. */
export function schemesFromTokens(light: PaletteTokens, dark: PaletteTokens): ColourSchemes {
  return { light: schemeFromTokens(light, false), dark: schemeFromTokens(dark, true) }
}

const tokens = (
  sidebar: string,
  background: string,
  surface: string,
  surfaceAlt: string,
  input: string | null,
  primary: string,
  secondary: string,
  textPrimary: string,
  textSecondary: string,
): PaletteTokens => ({
  sidebar,
  background,
  surface,
  surfaceAlt,
  ...(input !== null ? { input } : {}),
  primary,
  secondary,
  textPrimary,
  textSecondary,
})

export const auroraBorealColorSchemes = schemesFromTokens(
  tokens('#1A2E2B', '#F0F7F5', '#FFFFFF', '#D0E8E4', null, '#009E82', '#C07A10', '#1A3330', '#4A7570'),
  tokens('#0C1614', '#131E1C', '#1A2E2B', '#1E3330', null, '#00C9A7', '#E8A020', '#E2F0ED', '#7A9E99'),
)
export const sakuraNightColorSchemes = schemesFromTokens(
  tokens('#2A1832', '#FDF0F5', '#FFFFFF', '#F0D8E8', null, '#C04070', '#3A70C0', '#28103A', '#704888'),
  tokens('#120F18', '#1A1520', '#231832', '#2A1F38', null, '#E879A0', '#6B9FE4', '#F0E6F5', '#9080AA'),
)
export const cyberLimeColorSchemes = schemesFromTokens(
  tokens('#161D30', '#F4F6F0', '#FFFFFF', '#DCE8C8', null, '#6AAB00', '#8030D0', '#1A2010', '#506040'),
  tokens('#0B0F18', '#111520', '#161D30', '#1A2035', '#1B2138', '#A3E635', '#A855F7', '#E8F0D8', '#6A7A90'),
)
export const nordicFjordColorSchemes = schemesFromTokens(
  tokens('#122030', '#EEF7FA', '#FFFFFF', '#C8E8F0', null, '#0AA8C0', '#C8960A', '#0A2030', '#286878'),
  tokens('#091318', '#0E1A22', '#122030', '#152330', '#162534', '#22D3EE', '#F5C842', '#DFF4F8', '#5A8898'),
)
