// The trophy that greets the user's Jira identity: a cup in the palette's primary colour that pops in
// with an overshoot, a shine in the secondary colour, and four sparkles that flash out from it; 500 ×
// 500, 71 frames at 30 frames per second, played once. One document per palette (vyn, love,
// halloween, czech, aurora, sakura, cyber, nordic, and the default's for any other), drawn as Lottie
// data from the palette's colours: no artwork is shipped.
import { hexToRgb } from '../../shared/theme/colour'
import { DEFAULT_PALETTE, PALETTES } from '../../shared/theme/palettes'

export const TROPHY_FRAMES = 71
export const TROPHY_SIZE = 500
/** The frames played: all of them, once. */
export const TROPHY_SEGMENT: readonly [number, number] = [0, TROPHY_FRAMES - 1]
export const TROPHY_PALETTES = ['vyn', 'love', 'halloween', 'czech', 'aurora', 'sakura', 'cyber', 'nordic'] as const

type Rgba = [number, number, number, number]
type Ease = { i: { x: number[]; y: number[] }; o: { x: number[]; y: number[] } }

const easeOut = (): Ease => ({ i: { x: [0.2], y: [1] }, o: { x: [0.4], y: [0] } })

function rgba(hex: string): Rgba {
  try {
    const { r, g, b } = hexToRgb(hex)
    return [r / 255, g / 255, b / 255, 1]
  } catch {
    return [0.5, 0.5, 0.5, 1]
  }
}

// Every part of a document is an object of its own, never one object in two places: the player keys
// the shapes it has built by their data object, so a shared group transform reads as "already built"
// in the second group, the layer fails to build and not one frame is drawn.
const still = (k: unknown) => ({ a: 0, k })
const moving = (frames: { t: number; s: number[] }[]) => ({
  a: 1,
  k: frames.map((frame, index) => (index < frames.length - 1 ? { ...frame, ...easeOut() } : { ...frame })),
})
const transform = () => ({
  ty: 'tr',
  p: still([0, 0]),
  a: still([0, 0]),
  s: still([100, 100]),
  r: still(0),
  o: still(100),
})

// Layers outlive the composition: a player that stops after its last frame (one play, no loop) parks
// on the frame at the composition's end, where a layer ending with it would already be hidden.
function layer(index: number, name: string, ks: object, shapes: object[]) {
  return { ddd: 0, ind: index, ty: 4, nm: name, sr: 1, ao: 0, ip: 0, op: TROPHY_FRAMES * 2, st: 0, bm: 0, ks, shapes }
}

function fill(colour: Rgba) {
  return { ty: 'fl', c: still(colour), o: still(100), r: 1 }
}

/** A closed path from absolute points, no curves. */
function polygon(points: [number, number][]) {
  return {
    ty: 'sh',
    ks: still({ c: true, v: points, i: points.map(() => [0, 0]), o: points.map(() => [0, 0]) }),
  }
}

function cupLayer(body: Rgba, dark: Rgba) {
  // Drawn around the layer's anchor (250, 250); it scales in from the foot.
  const group = (name: string, items: object[]) => ({ ty: 'gr', nm: name, it: [...items, transform()] })
  return layer(
    3,
    'cup',
    {
      o: still(100),
      r: still(0),
      p: still([250, 390, 0]),
      a: still([250, 390, 0]),
      s: moving([
        { t: 0, s: [0, 0, 100] },
        { t: 14, s: [118, 118, 100] },
        { t: 22, s: [94, 94, 100] },
        { t: 28, s: [100, 100, 100] },
      ]),
    },
    [
      group('handles', [
        { ty: 'el', d: 1, p: still([150, 180]), s: still([90, 110]) },
        { ty: 'el', d: 1, p: still([350, 180]), s: still([90, 110]) },
        { ty: 'st', c: still(dark), o: still(100), w: still(18), lc: 2, lj: 2 },
      ]),
      group('bowl', [
        polygon([
          [160, 110],
          [340, 110],
          [330, 200],
          [300, 260],
          [270, 280],
          [230, 280],
          [200, 260],
          [170, 200],
        ]),
        fill(body),
      ]),
      group('stem', [{ ty: 'rc', d: 1, p: still([250, 315]), s: still([36, 70]), r: still(6) }, fill(dark)]),
      group('base', [{ ty: 'rc', d: 1, p: still([250, 370]), s: still([150, 36]), r: still(10) }, fill(body)]),
    ],
  )
}

function shineLayer(colour: Rgba) {
  return layer(
    2,
    'shine',
    {
      o: moving([
        { t: 0, s: [0] },
        { t: 20, s: [0] },
        { t: 30, s: [90] },
        { t: 50, s: [0] },
      ]),
      r: still(0),
      p: still([250, 390, 0]),
      a: still([250, 390, 0]),
      s: moving([
        { t: 0, s: [0, 0, 100] },
        { t: 14, s: [118, 118, 100] },
        { t: 22, s: [94, 94, 100] },
        { t: 28, s: [100, 100, 100] },
      ]),
    },
    [
      {
        ty: 'gr',
        nm: 'shine',
        it: [
          polygon([
            [200, 125],
            [225, 125],
            [215, 230],
            [200, 215],
          ]),
          fill(colour),
          transform(),
        ],
      },
    ],
  )
}

function sparkleLayer(index: number, at: [number, number], delay: number, colour: Rgba) {
  const star = polygon([
    [0, -26],
    [7, -7],
    [26, 0],
    [7, 7],
    [0, 26],
    [-7, 7],
    [-26, 0],
    [-7, -7],
  ])
  return layer(
    4 + index,
    `sparkle ${index + 1}`,
    {
      o: moving([
        { t: 0, s: [0] },
        { t: delay, s: [0] },
        { t: delay + 6, s: [100] },
        { t: delay + 22, s: [0] },
      ]),
      r: moving([
        { t: delay, s: [0] },
        { t: delay + 22, s: [90] },
      ]),
      p: still([at[0], at[1], 0]),
      a: still([0, 0, 0]),
      s: moving([
        { t: 0, s: [0, 0, 100] },
        { t: delay, s: [0, 0, 100] },
        { t: delay + 8, s: [120, 120, 100] },
        { t: delay + 22, s: [40, 40, 100] },
      ]),
    },
    [{ ty: 'gr', nm: 'star', it: [star, fill(colour), transform()] }],
  )
}

function trophyOf(primary: string, primaryDark: string, secondary: string): object {
  const body = rgba(primary)
  const dark = rgba(primaryDark)
  const accent = rgba(secondary)
  const sparkles: [number, number][] = [
    [110, 90],
    [400, 80],
    [80, 300],
    [425, 290],
  ]
  return {
    v: '5.7.4',
    fr: 30,
    ip: 0,
    op: TROPHY_FRAMES,
    w: TROPHY_SIZE,
    h: TROPHY_SIZE,
    nm: 'Trophy',
    ddd: 0,
    assets: [],
    // Lottie draws the first layer on top.
    layers: [
      ...sparkles.map((at, i) => sparkleLayer(i, at, 18 + i * 6, accent)),
      shineLayer([1, 1, 1, 1]),
      cupLayer(body, dark),
    ],
  }
}

const documents = new Map<string, object>()

/** The trophy of a palette; any palette other than the eight named ones gets the default's. */
export function trophyAnimationFor(palette: string): object {
  const id = (TROPHY_PALETTES as readonly string[]).includes(palette) ? palette : DEFAULT_PALETTE
  let data = documents.get(id)
  if (!data) {
    const schemes = (PALETTES.find((p) => p.id === id) ?? PALETTES.find((p) => p.id === DEFAULT_PALETTE)!).schemes
    data = trophyOf(schemes.light.primary[500], schemes.light.primary[700], schemes.light.secondary[400])
    documents.set(id, data)
  }
  return data
}
