// The small looping animation beside a running timer: three bars of the palette's accent that rise
// and fall in turn, 22 × 22, frames 0 to 159; one document per palette (an unknown palette uses the
// default's), drawn as Lottie data from the palette's colours.
import { hexToRgb } from '../../shared/theme/colour'
import { DEFAULT_PALETTE, PALETTES } from '../../shared/theme/palettes'

export const RUNNING_ANIMATION_SIZE = 22
export const RUNNING_ANIMATION_FRAMES: readonly [number, number] = [0, 159]
export const RUNNING_ANIMATION_SPEED = 0.8

const FRAMES = 160
const CYCLE = 80
const BAR_WIDTH = 4
const BAR_HEIGHT = 16
const CENTRES = [5, 11, 17]

type Keyframe = { t: number; s: number[]; i?: { x: number[]; y: number[] }; o?: { x: number[]; y: number[] } }

/** The bar's height scale over the whole loop: two rises per loop, each bar a third of a rise later. */
function heights(offset: number): Keyframe[] {
  const ease = { i: { x: [0.4], y: [1] }, o: { x: [0.6], y: [0] } }
  const low = [100, 35, 100]
  const high = [100, 100, 100]
  const out: Keyframe[] = [{ t: 0, s: low, ...ease }]
  for (let start = offset; start < FRAMES; start += CYCLE) {
    out.push({ t: start, s: low, ...ease }, { t: Math.min(FRAMES - 1, start + CYCLE / 4), s: high, ...ease })
    if (start + CYCLE / 2 < FRAMES) out.push({ t: start + CYCLE / 2, s: low, ...ease })
  }
  out.push({ t: FRAMES - 1, s: low })
  return out.filter((frame, index, all) => index === 0 || frame.t > all[index - 1]!.t)
}

function barLayer(index: number, rgba: number[]) {
  return {
    ddd: 0,
    ind: index + 1,
    ty: 4,
    nm: `bar ${index + 1}`,
    sr: 1,
    ao: 0,
    ip: 0,
    op: FRAMES,
    st: 0,
    bm: 0,
    ks: {
      o: { a: 0, k: 100 },
      r: { a: 0, k: 0 },
      // Anchored at the bar's foot, so it grows upwards.
      p: { a: 0, k: [CENTRES[index], 11 + BAR_HEIGHT / 2, 0] },
      a: { a: 0, k: [0, BAR_HEIGHT / 2, 0] },
      s: { a: 1, k: heights(index * Math.round(CYCLE / 6)) },
    },
    shapes: [
      {
        ty: 'gr',
        nm: 'bar',
        it: [
          {
            ty: 'rc',
            d: 1,
            p: { a: 0, k: [0, 0] },
            s: { a: 0, k: [BAR_WIDTH, BAR_HEIGHT] },
            r: { a: 0, k: BAR_WIDTH / 2 },
          },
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

const documents = new Map<string, object>()

/** The running animation of a palette. */
export function runningAnimationFor(palette: string): object {
  const known = PALETTES.find((p) => p.id === palette) ?? PALETTES.find((p) => p.id === DEFAULT_PALETTE)!
  let data = documents.get(known.id)
  if (!data) {
    let rgb = { r: 128, g: 128, b: 128 }
    try {
      rgb = hexToRgb(known.schemes.light.primary[500])
    } catch {
      // A colour that does not parse draws grey.
    }
    data = {
      v: '5.7.4',
      fr: 60,
      ip: 0,
      op: FRAMES,
      w: RUNNING_ANIMATION_SIZE,
      h: RUNNING_ANIMATION_SIZE,
      nm: `running ${known.id}`,
      ddd: 0,
      assets: [],
      layers: [0, 1, 2].map((i) => barLayer(i, [rgb.r / 255, rgb.g / 255, rgb.b / 255, 1])),
    }
    documents.set(known.id, data)
  }
  return data
}
