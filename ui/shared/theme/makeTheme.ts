// A palette's two schemes become a Mantine theme: the ramps become Mantine colour tuples (one per mode,
// joined by virtual colours), every token becomes a CSS variable "--kv-…" per mode, the variants
// map onto Mantine's (solid → filled, soft → light, outlined → outline, plain → subtle), and the
// component defaults and styles are set once here and in theme.css.
import {
  createTheme,
  defaultVariantColorsResolver,
  virtualColor,
  type CSSVariablesResolver,
  type MantineColorsTuple,
  type MantineTheme,
  type MantineThemeOverride,
  type VariantColorsResolver,
} from '@mantine/core'
import { mixHex } from './colour'
import {
  SHADES,
  type AccentGroup,
  type ColourScheme,
  type ColourSchemes,
  type NeutralGroup,
  type StatusGroup,
} from './scheme'

export const COLOUR_GROUPS = ['primary', 'secondary', 'neutral', 'success', 'warning', 'danger'] as const
export type ColourGroup = (typeof COLOUR_GROUPS)[number]

const BODY_FONT = '"Outfit", -apple-system, BlinkMacSystemFont, "SF Pro Text", system-ui, sans-serif'
const DISPLAY_FONT = '"Outfit", -apple-system, BlinkMacSystemFont, "SF Pro Display", system-ui, sans-serif'
const CODE_FONT = 'SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace'
const HAIRLINE = '0 0 0 1px rgba(0,0,0,0.02)'

/** The style of dropdown surfaces: a short fade and rise. */
export const dropdownPaperAnimation = {
  animation: 'dropdown-paper-in 120ms ease-out both',
  keyframes: {
    from: { opacity: 0, transform: 'translateY(-5px)' },
    to: { opacity: 1, transform: 'translateY(0)' },
  },
} as const

const ACCENT_TOKENS = [
  'solidBg',
  'solidHoverBg',
  'solidActiveBg',
  'solidColor',
  'softBg',
  'softHoverBg',
  'softActiveBg',
  'softColor',
  'plainColor',
  'plainHoverBg',
  'outlinedBorder',
  'outlinedColor',
  'outlinedHoverBg',
] as const
type NeutralToken =
  | 'plainColor'
  | 'plainHoverBg'
  | 'plainHoverColor'
  | 'plainActiveBg'
  | 'softBg'
  | 'softHoverBg'
  | 'softColor'
  | 'softActiveColor'
  | 'softActiveBg'
  | 'outlinedColor'
  | 'outlinedBorder'
  | 'outlinedHoverBg'
  | 'outlinedHoverBorder'
  | 'outlinedActiveBg'

function tupleOf(colours: string[]): MantineColorsTuple {
  return colours as unknown as MantineColorsTuple
}

function rampTuple(group: AccentGroup | NeutralGroup): MantineColorsTuple {
  return tupleOf(SHADES.map((shade) => group[shade]))
}

/** Status groups have one shade; Mantine wants ten, so the others are blended around it. */
function statusTuple(group: StatusGroup, dark: boolean): MantineColorsTuple {
  const base = group[500]
  const end = dark ? '#000000' : '#ffffff'
  return tupleOf([
    mixHex(base, end, 0.1),
    mixHex(base, end, 0.2),
    mixHex(base, end, 0.35),
    mixHex(base, end, 0.55),
    mixHex(base, end, 0.8),
    base,
    group.solidHoverBg,
    group.solidActiveBg ?? mixHex(group.solidHoverBg, group.softColor, 0.5),
    group.softColor,
    mixHex(group.softColor, dark ? '#ffffff' : '#000000', 0.7),
  ])
}

function groupTuple(scheme: ColourScheme, group: ColourGroup, dark: boolean): MantineColorsTuple {
  switch (group) {
    case 'primary':
    case 'secondary':
    case 'neutral':
      return rampTuple(scheme[group])
    default:
      return statusTuple(scheme[group], dark)
  }
}

/**
 * The neutral variant tokens of a scheme; light hand-made schemes carry only the ramp, so the
 * theming system's usual picks from the ramp stand in for them.
 */
export function neutralVariants(neutral: NeutralGroup, textPrimary: string): Record<NeutralToken, string> {
  return {
    plainColor: neutral.plainColor ?? neutral[700],
    plainHoverBg: neutral.plainHoverBg ?? neutral[100],
    plainHoverColor: neutral.plainHoverColor ?? textPrimary,
    plainActiveBg: neutral.plainActiveBg ?? neutral[200],
    softBg: neutral.softBg ?? neutral[100],
    softHoverBg: neutral.softHoverBg ?? neutral[200],
    softColor: neutral.softColor ?? neutral[700],
    softActiveColor: neutral.softActiveColor ?? neutral[800],
    softActiveBg: neutral.softActiveBg ?? neutral[300],
    outlinedColor: neutral.outlinedColor ?? neutral[700],
    outlinedBorder: neutral.outlinedBorder ?? neutral[300],
    outlinedHoverBg: neutral.outlinedHoverBg ?? neutral[100],
    outlinedHoverBorder: neutral.outlinedHoverBorder ?? neutral[400],
    outlinedActiveBg: neutral.outlinedActiveBg ?? neutral[200],
  }
}

/** Every token of a scheme as "--kv-…" CSS variables. */
export function schemeVariables(scheme: ColourScheme, dark: boolean): Record<string, string> {
  const vars: Record<string, string> = {}
  for (const group of ['primary', 'secondary'] as const) {
    const accent = scheme[group]
    for (const shade of SHADES) vars[`--kv-${group}-${shade}`] = accent[shade]
    for (const token of ACCENT_TOKENS) vars[`--kv-${group}-${token}`] = accent[token] ?? accent.softHoverBg
  }
  for (const shade of SHADES) vars[`--kv-neutral-${shade}`] = scheme.neutral[shade]
  for (const [token, value] of Object.entries(neutralVariants(scheme.neutral, scheme.text.primary)))
    vars[`--kv-neutral-${token}`] = value
  for (const group of ['success', 'warning', 'danger'] as const) {
    const status = scheme[group]
    vars[`--kv-${group}-500`] = status[500]
    vars[`--kv-${group}-solidBg`] = status.solidBg
    vars[`--kv-${group}-solidHoverBg`] = status.solidHoverBg
    vars[`--kv-${group}-solidActiveBg`] = status.solidActiveBg ?? status.solidHoverBg
    vars[`--kv-${group}-solidColor`] = '#ffffff'
    vars[`--kv-${group}-softBg`] = status.softBg
    vars[`--kv-${group}-softHoverBg`] = status.softBg
    vars[`--kv-${group}-softColor`] = status.softColor
    vars[`--kv-${group}-plainColor`] = status.plainColor
    vars[`--kv-${group}-plainHoverBg`] = status.softBg
    vars[`--kv-${group}-outlinedBorder`] = status.plainColor
    vars[`--kv-${group}-outlinedColor`] = status.plainColor
    vars[`--kv-${group}-outlinedHoverBg`] = status.softBg
  }
  const bg = scheme.background
  Object.assign(vars, {
    '--kv-bg-body': bg.body,
    '--kv-bg-surface': bg.surface,
    '--kv-bg-popup': bg.popup,
    '--kv-bg-level1': bg.level1,
    '--kv-bg-level2': bg.level2,
    '--kv-bg-level3': bg.level3,
    '--kv-bg-sidebar': bg.sidebar ?? bg.level1,
    // Inputs use the scheme's own input colour where the tokens give one, else a neutral wash.
    '--kv-bg-input':
      bg.input ?? (dark ? `color-mix(in srgb, ${scheme.neutral[200]} 50%, transparent)` : 'rgba(217,224,222,0.2)'),
    '--kv-text-primary': scheme.text.primary,
    '--kv-text-secondary': scheme.text.secondary,
    '--kv-text-tertiary': scheme.text.tertiary,
    '--kv-divider': scheme.divider,
  })
  // Mantine's own variables, so that its components draw in the scheme's colours.
  Object.assign(vars, {
    '--mantine-color-body': bg.body,
    '--mantine-color-text': scheme.text.primary,
    '--mantine-color-dimmed': scheme.text.secondary,
    '--mantine-color-placeholder': scheme.text.tertiary,
    '--mantine-color-default': bg.surface,
    '--mantine-color-default-hover': bg.level1,
    '--mantine-color-default-color': scheme.text.primary,
    '--mantine-color-default-border': scheme.divider,
    '--mantine-color-error': scheme.danger[500],
    '--mantine-color-anchor': scheme.primary.plainColor,
  })
  return vars
}

interface KolvexThemeOther {
  schemes: ColourSchemes
}

/** The palette schemes a theme was built from. */
export function schemesOf(theme: MantineTheme): ColourSchemes {
  return (theme.other as unknown as KolvexThemeOther).schemes
}

/** Gives each theme's schemes to the page as CSS variables, for light and dark mode apart. */
export const kolvexCssVariablesResolver: CSSVariablesResolver = (theme) => {
  const schemes = schemesOf(theme)
  return {
    variables: {},
    light: schemeVariables(schemes.light, false),
    dark: schemeVariables(schemes.dark, true),
  }
}

const VARIANT_GROUP = new Set<string>(COLOUR_GROUPS)

/** Maps the palette's variants onto Mantine's for our six colour groups. */
const variantColorResolver: VariantColorsResolver = (input) => {
  const group = input.color ?? 'primary'
  if (!VARIANT_GROUP.has(group)) return defaultVariantColorsResolver(input)
  const v = (token: string) => `var(--kv-${group}-${token})`
  switch (input.variant) {
    case 'filled':
      return { background: v('solidBg'), hover: v('solidHoverBg'), color: v('solidColor'), border: 'none' }
    case 'light':
      return { background: v('softBg'), hover: v('softHoverBg'), color: v('softColor'), border: 'none' }
    case 'outline':
      return {
        background: 'transparent',
        hover: v('outlinedHoverBg'),
        color: v('outlinedColor'),
        border: `1px solid ${v('outlinedBorder')}`,
      }
    case 'subtle':
      return { background: 'transparent', hover: v('plainHoverBg'), color: v('plainColor'), border: 'none' }
    default:
      return defaultVariantColorsResolver(input)
  }
}

/** The theme of a palette: fonts, radii, shadows, colours and component defaults. */
export function makeTheme(schemes: ColourSchemes): MantineThemeOverride {
  const colors: Record<string, MantineColorsTuple> = {}
  for (const group of COLOUR_GROUPS) {
    colors[`${group}Light`] = groupTuple(schemes.light, group, false)
    colors[`${group}Dark`] = groupTuple(schemes.dark, group, true)
    colors[group] = virtualColor({ name: group, light: `${group}Light`, dark: `${group}Dark` })
  }
  const other: KolvexThemeOther = { schemes }
  return createTheme({
    fontFamily: BODY_FONT,
    fontFamilyMonospace: CODE_FONT,
    headings: { fontFamily: DISPLAY_FONT },
    radius: { xs: '4px', sm: '8px', md: '12px', lg: '16px', xl: '20px' },
    defaultRadius: 'sm',
    shadows: {
      xs: `0 1px 2px rgba(0,0,0,0.04), ${HAIRLINE}`,
      sm: `0 1px 4px rgba(0,0,0,0.06), ${HAIRLINE}`,
      md: `0 4px 12px rgba(0,0,0,0.08), ${HAIRLINE}`,
      lg: `0 8px 24px rgba(0,0,0,0.10), ${HAIRLINE}`,
      xl: `0 16px 40px rgba(0,0,0,0.12), ${HAIRLINE}`,
    },
    colors,
    primaryColor: 'primary',
    primaryShade: { light: 5, dark: 5 },
    variantColorResolver,
    other: other as unknown as Record<string, unknown>,
    components: {
      Button: { defaultProps: { size: 'sm', radius: 'sm' }, classNames: { root: 'kv-button' } },
      ActionIcon: { defaultProps: { size: 'sm', radius: 'md' }, classNames: { root: 'kv-icon-button' } },
      Input: { defaultProps: { size: 'sm', radius: 'sm' }, classNames: { input: 'kv-input' } },
      InputWrapper: { defaultProps: { size: 'sm' } },
      TextInput: { defaultProps: { size: 'sm', radius: 'sm' }, classNames: { input: 'kv-input kv-input-focus' } },
      Textarea: { defaultProps: { size: 'sm', radius: 'sm' }, classNames: { input: 'kv-input kv-input-focus' } },
      Autocomplete: {
        defaultProps: { size: 'sm', radius: 'sm' },
        classNames: { input: 'kv-input kv-input-focus', dropdown: 'kv-dropdown', option: 'kv-option' },
      },
      Select: {
        defaultProps: { size: 'sm', radius: 'sm' },
        classNames: { input: 'kv-input', dropdown: 'kv-dropdown', option: 'kv-option' },
      },
      Combobox: { classNames: { dropdown: 'kv-dropdown', option: 'kv-option' } },
      Menu: { classNames: { dropdown: 'kv-dropdown', item: 'kv-menu-item' } },
      Badge: { defaultProps: { size: 'sm', radius: 'sm' }, classNames: { root: 'kv-chip' } },
      Card: { defaultProps: { radius: 'lg', shadow: 'sm', withBorder: false } },
      Paper: { classNames: { root: 'kv-sheet' } },
      Modal: { defaultProps: { radius: 'xl', shadow: 'xl', overlayProps: { blur: 4 } } },
      Drawer: { defaultProps: { overlayProps: { blur: 4 } }, classNames: { content: 'kv-drawer' } },
      Tooltip: { defaultProps: { openDelay: 120, closeDelay: 0, radius: 'sm' }, classNames: { tooltip: 'kv-tooltip' } },
      TooltipGroup: { defaultProps: { openDelay: 40, closeDelay: 0 } },
      NavLink: { classNames: { root: 'kv-list-item' } },
      Notification: { defaultProps: { radius: 'lg' }, classNames: { root: 'kv-snackbar' } },
      Skeleton: { defaultProps: { radius: '8px' } },
      Title: { classNames: { root: 'kv-title' } },
    },
  })
}
