// The timeline's colours, read from the theme's CSS variables of the current palette and mode, and
// the small colour arithmetic the drawing needs.

export interface Rgba {
  r: number
  g: number
  b: number
  a: number
}

const BLACK: Rgba = { r: 0, g: 0, b: 0, a: 1 }

/** A colour in hexadecimal (3, 6 or 8 digits) or rgb()/rgba() notation; anything else is opaque black. */
export function parseColour(text: string | null | undefined): Rgba {
  const s = (text ?? '').trim().toLowerCase()
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(s)
  if (hex) {
    let digits = hex[1]!
    if (digits.length === 3) digits = [...digits].map((d) => d + d).join('')
    const byte = (i: number) => parseInt(digits.slice(i, i + 2), 16)
    return { r: byte(0), g: byte(2), b: byte(4), a: digits.length === 8 ? byte(6) / 255 : 1 }
  }
  const fn = /^rgba?\(\s*([^)]*)\)$/.exec(s)
  if (fn) {
    const parts = fn[1]!.split(/\s*[,/]\s*|\s+/).filter(Boolean)
    if (parts.length === 3 || parts.length === 4) {
      const channel = (p: string) => (p.endsWith('%') ? (parseFloat(p) / 100) * 255 : parseFloat(p))
      const alpha =
        parts[3] === undefined ? 1 : parts[3].endsWith('%') ? parseFloat(parts[3]) / 100 : parseFloat(parts[3])
      const c = { r: channel(parts[0]!), g: channel(parts[1]!), b: channel(parts[2]!), a: alpha }
      if ([c.r, c.g, c.b, c.a].every(Number.isFinite)) return c
    }
  }
  return { ...BLACK }
}

/** Channel by channel from a to b by t: red, green and blue rounded, alpha not. */
export function blendColour(a: Rgba, b: Rgba, t: number): Rgba {
  const mix = (x: number, y: number) => x + (y - x) * t
  return { r: Math.round(mix(a.r, b.r)), g: Math.round(mix(a.g, b.g)), b: Math.round(mix(a.b, b.b)), a: mix(a.a, b.a) }
}

/** The colour as canvas style text, its alpha multiplied by `alpha`. */
export function cssColour(c: Rgba, alpha = 1): string {
  return `rgba(${c.r},${c.g},${c.b},${c.a * alpha})`
}

export interface TimelineTokens {
  bgBarBase: Rgba
  bgBarAlpha: number
  divider: Rgba
  primarySoftBg: Rgba
  primarySoftColor: Rgba
  primaryOutlinedBorder: Rgba
  primarySolidBg: Rgba
  secondarySoftBg: Rgba
  secondaryOutlinedBorder: Rgba
  secondarySoftColor: Rgba
  secondaryPlainColor: Rgba
  warningSoftBg: Rgba
  warningOutlinedBorder: Rgba
  warningSoftColor: Rgba
  textTertiary: Rgba
}

/** Each token and the theme variable it is read from. */
const TOKEN_VARIABLES: Record<Exclude<keyof TimelineTokens, 'bgBarAlpha'>, string> = {
  bgBarBase: '--kv-neutral-200',
  divider: '--kv-divider',
  primarySoftBg: '--kv-primary-softBg',
  primarySoftColor: '--kv-primary-softColor',
  primaryOutlinedBorder: '--kv-primary-outlinedBorder',
  primarySolidBg: '--kv-primary-solidBg',
  secondarySoftBg: '--kv-secondary-softBg',
  secondaryOutlinedBorder: '--kv-secondary-outlinedBorder',
  secondarySoftColor: '--kv-secondary-softColor',
  secondaryPlainColor: '--kv-secondary-plainColor',
  warningSoftBg: '--kv-warning-softBg',
  warningOutlinedBorder: '--kv-warning-outlinedBorder',
  warningSoftColor: '--kv-warning-softColor',
  textTertiary: '--kv-text-tertiary',
}

/** Whether the page shows the dark colour scheme. */
export function isDarkScheme(root: Element): boolean {
  return root.getAttribute('data-mantine-color-scheme') === 'dark'
}

/** The timeline's colours as the page's theme sets them now. */
export function readTimelineTokens(root: Element = document.documentElement): TimelineTokens {
  const style = getComputedStyle(root)
  const tokens = { bgBarAlpha: isDarkScheme(root) ? 0.42 : 0.2 } as TimelineTokens
  for (const [name, variable] of Object.entries(TOKEN_VARIABLES)) {
    ;(tokens as unknown as Record<string, Rgba>)[name] = parseColour(style.getPropertyValue(variable))
  }
  return tokens
}
