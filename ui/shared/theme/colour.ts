// Colour arithmetic on "#rrggbb" texts, as the palette derivations use it.

export interface Rgb {
  r: number
  g: number
  b: number
}

/** Reads the two-digit hexadecimal red, green and blue fields after the "#" (any letter case). */
export function hexToRgb(text: string): Rgb {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(text)
  if (!match) throw new Error(`not a #rrggbb colour: ${text}`)
  return { r: parseInt(match[1]!, 16), g: parseInt(match[2]!, 16), b: parseInt(match[3]!, 16) }
}

function channelHex(value: number): string {
  return Math.min(255, Math.max(0, value)).toString(16).padStart(2, '0')
}

/** "#rrggbb" in lower case. */
export function rgbToHex({ r, g, b }: Rgb): string {
  return `#${channelHex(r)}${channelHex(g)}${channelHex(b)}`
}

/** Rounds half up, so that 127.5 becomes 128, and absorbs the float noise of the products. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5 + 1e-9)
}

/** Per channel a × w + b × (1 − w), rounded half up; w is the weight of the first colour. */
export function mixHex(a: string, b: string, w: number): string {
  const x = hexToRgb(a)
  const y = hexToRgb(b)
  return rgbToHex({
    r: roundHalfUp(x.r * w + y.r * (1 - w)),
    g: roundHalfUp(x.g * w + y.g * (1 - w)),
    b: roundHalfUp(x.b * w + y.b * (1 - w)),
  })
}

/** The text colour for a filled background: near-black on light colours, white on the others. */
export function readableOn(colour: string): string {
  const { r, g, b } = hexToRgb(colour)
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.58 ? '#08100f' : '#ffffff'
}
