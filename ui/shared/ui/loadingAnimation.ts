// The buttons' loading animation, one per palette and colour mode: three dots of the palette's
// accent that swell and fade in turn, 31 × 9 px, as Lottie data drawn from the palette's colours.
import { PALETTES } from '../theme/palettes'
import { hexToRgb } from '../theme/colour'

export const LOADING_ANIMATION_SIZE = { width: 31, height: 9 } as const

const FRAMES = 36
const DOT = 7
const CENTRES = [4.5, 15.5, 26.5]

type Keyframe = { t: number; s: number[]; i?: { x: number[]; y: number[] }; o?: { x: number[]; y: number[] } }

function keyframes(offset: number, low: number[], high: number[]): Keyframe[] {
  const ease = { i: { x: [0.45], y: [1] }, o: { x: [0.55], y: [0] } }
  const at = (t: number) => Math.min(FRAMES, Math.max(0, t))
  return [
    { t: 0, s: low, ...ease },
    { t: at(offset), s: low, ...ease },
    { t: at(offset + 9), s: high, ...ease },
    { t: at(offset + 18), s: low, ...ease },
    { t: FRAMES, s: low },
  ]
}

function dotLayer(index: number, rgba: number[]) {
  const offset = index * 6
  return {
    ddd: 0,
    ind: index + 1,
    ty: 4,
    nm: `dot ${index + 1}`,
    sr: 1,
    ao: 0,
    ip: 0,
    op: FRAMES,
    st: 0,
    bm: 0,
    ks: {
      o: { a: 1, k: keyframes(offset, [35], [100]) },
      r: { a: 0, k: 0 },
      p: { a: 0, k: [CENTRES[index], 4.5, 0] },
      a: { a: 0, k: [0, 0, 0] },
      s: { a: 1, k: keyframes(offset, [70, 70, 100], [100, 100, 100]) },
    },
    shapes: [
      {
        ty: 'gr',
        nm: 'dot',
        it: [
          { ty: 'el', d: 1, p: { a: 0, k: [0, 0] }, s: { a: 0, k: [DOT, DOT] } },
          { ty: 'fl', c: { a: 0, k: rgba }, o: { a: 0, k: 100 }, r: 1 },
          {
            ty: 'tr',
            p: { a: 0, k: [0, 0] },
            a: { a: 0, k: [0, 0] },
            s: { a: 0, k: [100, 100] },
            r: { a: 0, k: 0 },
            o: { a: 0, k: 100 },
          },
        ],
      },
    ],
  }
}

function rgbOf(hex: string): { r: number; g: number; b: number } {
  try {
    return hexToRgb(hex)
  } catch {
    return { r: 128, g: 128, b: 128 }
  }
}

function animationOf(hex: string): object {
  const { r, g, b } = rgbOf(hex)
  const rgba = [r / 255, g / 255, b / 255, 1]
  return {
    v: '5.7.4',
    fr: 30,
    ip: 0,
    op: FRAMES,
    w: LOADING_ANIMATION_SIZE.width,
    h: LOADING_ANIMATION_SIZE.height,
    nm: 'loading',
    ddd: 0,
    assets: [],
    layers: [0, 1, 2].map((i) => dotLayer(i, rgba)),
  }
}

const cache = new Map<string, object>()

/**
 * The loading animation of a palette in a colour mode; a palette this page does not know uses the
 * light animation of "kolvex".
 */
export function loadingAnimationFor(palette: string, mode: 'light' | 'dark'): object {
  const known = PALETTES.find((p) => p.id === palette)
  const key = known ? `${palette}/${mode}` : 'kolvex/light'
  let data = cache.get(key)
  if (!data) {
    const schemes = (known ?? PALETTES.find((p) => p.id === 'kolvex')!).schemes
    data = animationOf(known && mode === 'dark' ? schemes.dark.primary[300] : schemes.light.primary[500])
    cache.set(key, data)
  }
  return data
}
