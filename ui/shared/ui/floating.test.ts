import { describe, expect, it } from 'vitest'
import { placeAtPointer, placeByAnchor } from './floating'

const viewport = { width: 1000, height: 700 }

describe('placeAtPointer', () => {
  it.each([
    ['in open space: right of and below the pointer', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['near the bottom-right corner: up and to the left', { x: 950, y: 680 }, { left: 750, top: 530 }],
    ['near the right edge only: to the left', { x: 900, y: 100 }, { left: 700, top: 100 }],
    ['within 8 px of the bottom only: above', { x: 100, y: 560 }, { left: 100, top: 410 }],
    ['exactly 8 px free at the right: stays', { x: 792, y: 100 }, { left: 792, top: 100 }],
    ['flipped past the left edge: held 8 px in', { x: 150, y: 100, narrow: true }, { left: 8, top: 100 }],
    ['pointer in the top-left corner: 8 px in', { x: 2, y: 3 }, { left: 8, top: 8 }],
  ])('%s', (_name, point, expected) => {
    const size = { width: 200, height: 150 }
    const view = 'narrow' in point ? { width: 300, height: 700 } : viewport
    expect(placeAtPointer(point, size, view)).toEqual(expected)
  })
})

describe('placeByAnchor', () => {
  const size = { width: 300, height: 280 }
  it.each([
    [
      'room below: 4 px under the anchor',
      { left: 50, top: 100, right: 200, bottom: 130 },
      false,
      { left: 50, top: 134 },
    ],
    [
      'no room below, more above: 4 px over it',
      { left: 50, top: 600, right: 200, bottom: 630 },
      false,
      { left: 50, top: 316 },
    ],
    [
      'short of room on both sides but more below: below',
      { left: 50, top: 200, right: 200, bottom: 230 },
      false,
      { left: 50, top: 234 },
    ],
    [
      "at the right edge without keepRight: the anchor's left",
      { left: 900, top: 100, right: 990, bottom: 130 },
      false,
      { left: 900, top: 134 },
    ],
    [
      'at the right edge with keepRight: 8 px kept free',
      { left: 900, top: 100, right: 990, bottom: 130 },
      true,
      { left: 692, top: 134 },
    ],
  ])('%s', (_name, anchor, keepRight, expected) => {
    expect(placeByAnchor(anchor, size, viewport, keepRight)).toEqual(expected)
  })
})
