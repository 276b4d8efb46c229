// Placement and closing rules shared by the pickers and the context menu: fixed-position layers on
// the document body, placed after they have been measured.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react'

export interface Rect {
  left: number
  top: number
  right: number
  bottom: number
}

export interface Size {
  width: number
  height: number
}

export const EDGE_MARGIN = 8
const ANCHOR_GAP = 4

/**
 * Where a picker opens by its anchor: 4 px below it, or 4 px above when the room below is less than
 * its height plus 4 px and there is more room above. Its left edge is the anchor's; with `keepRight`
 * it moves left as needed to keep 8 px free at the window's right edge.
 */
export function placeByAnchor(
  anchor: Rect,
  size: Size,
  viewport: Size,
  keepRight: boolean,
): { left: number; top: number } {
  const below = viewport.height - anchor.bottom
  const above = anchor.top
  const top =
    below < size.height + ANCHOR_GAP && above > below
      ? anchor.top - ANCHOR_GAP - size.height
      : anchor.bottom + ANCHOR_GAP
  let left = anchor.left
  if (keepRight) left = Math.min(left, viewport.width - EDGE_MARGIN - size.width)
  return { left, top }
}

/**
 * Where a context menu opens at the pointer: to its right and below, or to its left when the right
 * edge would come within 8 px of the window's, above when the bottom would; never nearer than 8 px
 * to the left or top edge.
 */
export function placeAtPointer(
  point: { x: number; y: number },
  size: Size,
  viewport: Size,
): { left: number; top: number } {
  let left = point.x
  let top = point.y
  if (left + size.width > viewport.width - EDGE_MARGIN) left = point.x - size.width
  if (top + size.height > viewport.height - EDGE_MARGIN) top = point.y - size.height
  return { left: Math.max(EDGE_MARGIN, left), top: Math.max(EDGE_MARGIN, top) }
}

function viewportSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight }
}

/**
 * The style of a picker placed by its anchor: hidden until it has been measured once per opening.
 */
export function useAnchoredPlacement(
  open: boolean,
  anchorRef: RefObject<HTMLElement | null>,
  layerRef: RefObject<HTMLElement | null>,
  keepRight: boolean,
): CSSProperties {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null)
  useLayoutEffect(() => {
    if (!open) {
      setPlace(null)
      return
    }
    const anchor = anchorRef.current
    const layer = layerRef.current
    if (!anchor || !layer) return
    const box = layer.getBoundingClientRect()
    setPlace(
      placeByAnchor(
        anchor.getBoundingClientRect(),
        { width: box.width, height: box.height },
        viewportSize(),
        keepRight,
      ),
    )
  }, [open, anchorRef, layerRef, keepRight])
  return place
    ? { position: 'fixed', left: place.left, top: place.top, visibility: 'visible' }
    : { position: 'fixed', left: 0, top: 0, visibility: 'hidden' }
}

/**
 * Closes a picker on a mouse press outside it and its anchor, on Escape, and on any scroll in the
 * window (which also takes the focus from the focused element).
 */
export function useDismiss(open: boolean, insideRefs: RefObject<HTMLElement | null>[], onClose: () => void): void {
  const latest = useRef(onClose)
  const refs = useRef(insideRefs)
  useEffect(() => {
    latest.current = onClose
    refs.current = insideRefs
  })
  useEffect(() => {
    if (!open) return
    const inside = (target: EventTarget | null) =>
      target instanceof Node && refs.current.some((ref) => ref.current?.contains(target))
    const onPress = (event: MouseEvent) => {
      if (!inside(event.target)) latest.current()
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latest.current()
    }
    const onScroll = (event: Event) => {
      if (inside(event.target)) return
      const focused = document.activeElement
      if (focused instanceof HTMLElement) focused.blur()
      latest.current()
    }
    document.addEventListener('mousedown', onPress, true)
    document.addEventListener('keydown', onKey)
    window.addEventListener('scroll', onScroll, true)
    return () => {
      document.removeEventListener('mousedown', onPress, true)
      document.removeEventListener('keydown', onKey)
      window.removeEventListener('scroll', onScroll, true)
    }
  }, [open])
}
