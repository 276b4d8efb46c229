// The arithmetic of a windowed list: where each item starts, and which items meet a stretch of it.

/** The top of each item and, last, the list's whole height: `offsets[i]` to `offsets[i + 1]` is item i. */
export function itemOffsets(heights: readonly number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i += 1) offsets[i + 1] = offsets[i]! + heights[i]!
  return offsets
}

/**
 * The first and last item that meet the stretch [top, bottom) of the list (both included), or null
 * when the list is empty. A stretch above the list gives its first item, one below it its last.
 */
export function windowRange(
  offsets: Float64Array,
  top: number,
  bottom: number,
): { first: number; last: number } | null {
  const count = offsets.length - 1
  if (count <= 0) return null
  // The first item whose bottom lies below `top`.
  let lo = 0
  let hi = count - 1
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (offsets[mid + 1]! > top) hi = mid
    else lo = mid + 1
  }
  const first = lo
  // The last item whose top lies above `bottom` (at least `first`).
  lo = first
  hi = count - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (offsets[mid]! < bottom) lo = mid
    else hi = mid - 1
  }
  return { first, last: lo }
}
