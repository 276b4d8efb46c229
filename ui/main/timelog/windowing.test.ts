import { describe, expect, it } from 'vitest'
import { itemOffsets, windowRange } from './windowing'

describe('windowed list arithmetic', () => {
  it('offsets are the running sum of the heights, the last one the whole height', () => {
    expect([...itemOffsets([34, 85, 107, 85])]).toEqual([0, 34, 119, 226, 311])
    expect([...itemOffsets([])]).toEqual([0])
  })

  // Items: [0, 34) [34, 119) [119, 226) [226, 311)
  const offsets = itemOffsets([34, 85, 107, 85])
  it.each([
    ['the whole list', -100, 1_000, { first: 0, last: 3 }],
    ['inside one item', 40, 100, { first: 1, last: 1 }],
    ['an edge shared by two items belongs to the lower one', 119, 120, { first: 2, last: 2 }],
    ['ending on an edge leaves the lower item out', 0, 119, { first: 0, last: 1 }],
    ['a stretch across three items', 33, 227, { first: 0, last: 3 }],
    ['above the list gives its first item', -500, -100, { first: 0, last: 0 }],
    ['below the list gives its last item', 400, 900, { first: 3, last: 3 }],
  ])('%s', (_name, top, bottom, expected) => {
    expect(windowRange(offsets, top, bottom)).toEqual(expected)
  })

  it('an empty list has no window', () => {
    expect(windowRange(itemOffsets([]), 0, 100)).toBeNull()
  })

  it('a long list: the window holds exactly the items that meet the stretch', () => {
    const heights = Array.from({ length: 2_031 }, (_, i) => (i % 66 === 0 ? 34 : i % 3 === 0 ? 107 : 85))
    const long = itemOffsets(heights)
    for (const top of [0, 5_000, 77_777, long[long.length - 1]! - 300]) {
      const range = windowRange(long, top, top + 720)!
      const meets = heights.map((_, i) => long[i + 1]! > top && long[i]! < top + 720)
      expect(meets.indexOf(true)).toBe(range.first)
      expect(meets.lastIndexOf(true)).toBe(range.last)
    }
  })
})
