import { describe, expect, it } from 'vitest'
import { RUNNING_ANIMATION_FRAMES, runningAnimationFor } from '../main/tracker/runningAnimation'
import { TROPHY_PALETTES, TROPHY_SEGMENT, trophyAnimationFor } from '../main/wizard/trophyAnimation'
import { PALETTES } from '../shared/theme/palettes'
import { loadingAnimationFor } from '../shared/ui/loadingAnimation'
import { lottieDocumentProblems } from './lottieDocument'

const still = (k: unknown) => ({ a: 0, k })
const transform = () => ({
  ty: 'tr',
  p: still([0, 0]),
  a: still([0, 0]),
  s: still([100, 100]),
  r: still(0),
  o: still(100),
})
const fill = () => ({ ty: 'fl', c: still([1, 0, 0, 1]), o: still(100), r: 1 })
const rect = () => ({ ty: 'rc', d: 1, p: still([5, 5]), s: still([4, 4]), r: still(0) })
const ks = () => ({ o: still(100), r: still(0), p: still([0, 0, 0]), a: still([0, 0, 0]), s: still([100, 100, 100]) })
const layer = (ind: number, shapes: unknown[], extra: object = {}) => ({
  ddd: 0,
  ind,
  ty: 4,
  ip: 0,
  op: 10,
  st: 0,
  ks: ks(),
  shapes,
  ...extra,
})
const doc = (layers: unknown[], extra: object = {}) => ({
  v: '5.7.4',
  fr: 30,
  ip: 0,
  op: 10,
  w: 10,
  h: 10,
  layers,
  ...extra,
})
const group = (items: unknown[]) => ({ ty: 'gr', it: items })

function sharingTransform() {
  const shared = transform()
  return doc([layer(1, [group([rect(), fill(), shared]), group([rect(), fill(), shared])])])
}

describe('what the light player needs of a document', () => {
  it('finds nothing wrong with a sound document', () => {
    expect(
      lottieDocumentProblems(
        doc([layer(1, [group([rect(), fill(), transform()])]), layer(2, [group([rect(), fill(), transform()])])]),
      ),
    ).toEqual([])
  })

  it.each([
    [
      'one group transform in two groups',
      sharingTransform(),
      '$.layers[0].shapes[1].it[2] is the same object as $.layers[0].shapes[0].it[2]',
    ],
    [
      'a group without its transform',
      doc([layer(1, [group([rect(), fill()])])]),
      '$.layers[0].shapes[0] does not end with its one transform',
    ],
    [
      'a shape item the player does not know',
      doc([layer(1, [group([{ ty: 'xx' }, transform()])])]),
      '$.layers[0].shapes[0].it[0] is not a shape item the player draws',
    ],
    ['a layer without frames', doc([layer(1, [], { ip: 5, op: 5 })]), '$.layers[0] has no frames (ip 5, op 5)'],
    [
      'a layer after the animation',
      doc([layer(1, [], { ip: 20, op: 30 })]),
      "$.layers[0] lies outside the animation's frames",
    ],
    ['two layers with one index', doc([layer(1, []), layer(1, [])]), "$.layers[1].ind repeats another layer's"],
    [
      'keyframes out of order',
      doc([
        layer(1, [], {
          ks: {
            ...ks(),
            o: {
              a: 1,
              k: [
                { t: 5, s: [0], i: { x: [1], y: [1] }, o: { x: [0], y: [0] } },
                { t: 2, s: [100] },
              ],
            },
          },
        }),
      ]),
      '$.layers[0].ks.o.k[1] comes before the keyframe before it',
    ],
    [
      'a keyframe without easing',
      doc([
        layer(1, [], {
          ks: {
            ...ks(),
            o: {
              a: 1,
              k: [
                { t: 0, s: [0] },
                { t: 5, s: [100] },
              ],
            },
          },
        }),
      ]),
      '$.layers[0].ks.o.k[0] has no easing to the next keyframe',
    ],
    [
      'an expression',
      doc([layer(1, [], { ks: { ...ks(), o: { a: 0, k: 100, x: 'time * 10' } } })]),
      '$.layers[0].ks.o.x is an expression, which the light player does not run',
    ],
    [
      'a number JSON cannot hold',
      doc([layer(1, [group([rect(), { ...fill(), o: still(Number.NaN) }, transform()])])]),
      '$.layers[0].shapes[0].it[1].o.k is NaN',
    ],
    ['no frame rate', doc([layer(1, [])], { fr: 0 }), '$.fr is not a positive number'],
    ['no layers', doc([]), '$.layers is empty'],
  ])('finds %s', (_name, document, problem) => {
    expect(lottieDocumentProblems(document)).toContain(problem)
  })

  it('lets the players read one colour or easing in several places', () => {
    const colour = [1, 0, 0, 1]
    const ease = { x: [0.4], y: [1] }
    const moving = {
      a: 1,
      k: [
        { t: 0, s: [0], i: ease, o: ease },
        { t: 5, s: [100] },
      ],
    }
    expect(
      lottieDocumentProblems(
        doc([
          layer(1, [
            group([rect(), { ...fill(), c: still(colour) }, transform()]),
            group([rect(), { ...fill(), c: still(colour), o: moving }, transform()]),
          ]),
        ]),
      ),
    ).toEqual([])
  })
})

describe("the interface's animations", () => {
  it.each([...TROPHY_PALETTES, 'kolvex'])('the trophy of %s is sound, and its segment is its frames', (palette) => {
    const trophy = trophyAnimationFor(palette) as { ip: number; op: number }
    expect(lottieDocumentProblems(trophy)).toEqual([])
    expect(TROPHY_SEGMENT).toEqual([trophy.ip, trophy.op - 1])
  })

  it('the loading dots and the running bars of every palette are sound', () => {
    for (const { id } of PALETTES) {
      expect(lottieDocumentProblems(loadingAnimationFor(id, 'light'))).toEqual([])
      expect(lottieDocumentProblems(loadingAnimationFor(id, 'dark'))).toEqual([])
      const running = runningAnimationFor(id) as { ip: number; op: number }
      expect(lottieDocumentProblems(running)).toEqual([])
      expect(RUNNING_ANIMATION_FRAMES).toEqual([running.ip, running.op - 1])
    }
  })
})
