// The shape of one colour scheme (one palette in one mode), in the tokens the components read.

export const SHADES = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900] as const
export type Shade = (typeof SHADES)[number]
export type Ramp = Record<Shade, string>

/** Primary or secondary: a ramp and the variant tokens of filled, tinted, text-only and outlined controls. */
export interface AccentGroup extends Ramp {
  solidBg: string
  solidHoverBg: string
  solidActiveBg: string
  solidColor: string
  softBg: string
  softHoverBg: string
  /** Derived schemes only. */
  softActiveBg?: string
  softColor: string
  plainColor: string
  plainHoverBg: string
  outlinedBorder: string
  outlinedColor: string
  outlinedHoverBg: string
}

export interface NeutralVariants {
  plainColor: string
  plainHoverBg: string
  plainHoverColor: string
  plainActiveBg: string
  softBg: string
  softHoverBg: string
  softColor: string
  softActiveColor: string
  softActiveBg: string
  outlinedColor: string
  outlinedBorder: string
  outlinedHoverBg: string
  outlinedHoverBorder: string
  outlinedActiveBg: string
}

/** Neutral: the ramp, and the variants in dark hand-made schemes and in every derived scheme. */
export type NeutralGroup = Ramp & Partial<NeutralVariants>

export interface StatusGroup {
  500: string
  solidBg: string
  solidHoverBg: string
  solidActiveBg?: string
  softBg: string
  softColor: string
  plainColor: string
}

export interface SchemeBackground {
  body: string
  surface: string
  popup: string
  level1: string
  level2: string
  level3: string
  /** Derived schemes only. */
  sidebar?: string
  /** Derived schemes whose tokens give one. */
  input?: string
}

export interface ColourScheme {
  primary: AccentGroup
  secondary: AccentGroup
  neutral: NeutralGroup
  success: StatusGroup
  warning: StatusGroup
  danger: StatusGroup
  background: SchemeBackground
  text: { primary: string; secondary: string; tertiary: string }
  divider: string
}

export interface ColourSchemes {
  light: ColourScheme
  dark: ColourScheme
}

/** A ramp from its ten shades, 50 first. */
export function ramp(shades: readonly string[]): Ramp {
  if (shades.length !== SHADES.length) throw new Error(`a ramp has ${SHADES.length} shades`)
  return Object.fromEntries(SHADES.map((shade, i) => [shade, shades[i]!])) as Ramp
}
