// A list that renders only the items near the visible part of its scroll container: a month of
// worklogs opens with a screenful of rows and scrolls by mounting a row or two a frame. Every item
// is placed at its own top, from its measured height once it has been shown and its estimate until
// then; an item measured taller or shorter above the visible part moves the scroll position by the
// difference, so what the user looks at stays put. The pinned item (the selected row, the row with
// the focus) stays rendered wherever the list is scrolled, so its fields keep what was typed and a
// timeline click can scroll it into view.
import {
  memo,
  startTransition,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react'
import { flushSync } from 'react-dom'
import { reportListScrolling } from '../../shared/ui/listRest'
import { itemOffsets, windowRange } from './windowing'

/** Rendered beyond each edge of the visible part when the window moves. */
export const OVERSCAN_PX = 900
/**
 * The window moves only once fewer than this many pixels are rendered beyond an edge: while
 * scrolling it moves every half dozen frames, mounting two or three rows at a time, rather than
 * every other frame for one row. Larger steps cost their frame: mounting eight rows at once (their
 * commit, style and layout) took a whole frame's budget on a loaded machine.
 */
export const MARGIN_PX = 650
/** How long after its last scroll the list takes the pointer again. */
export const SETTLE_MS = 150
/** The visible height assumed where there is no layout to read (jsdom) or before the first read. */
const FALLBACK_VIEW_PX = 1_200

export interface WindowedListProps<T> {
  items: readonly T[]
  keyOf: (item: T) => string
  /** Pixel height of an item not shown yet. */
  estimate: (item: T) => number
  renderItem: (item: T) => ReactNode
  /** The key of an item kept rendered wherever it is. */
  pinnedKey?: string | null
  testId: string
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node)
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node
  }
  return null
}

type Range = { first: number; last: number } | null

const sameRange = (a: Range, b: Range) =>
  a === b || (a !== null && b !== null && a.first === b.first && a.last === b.last)

interface PlacedProps<T> {
  item: T
  itemKey: string
  top: number
  observe: (element: HTMLDivElement | null) => (() => void) | undefined
  renderItem: (item: T) => ReactNode
}

// Memoised: a new window renders only the items that come into it.
const Placed = memo(function Placed<T>({ item, itemKey, top, observe, renderItem }: PlacedProps<T>) {
  return (
    <div ref={observe} data-window-key={itemKey} className="tl-window-item" style={{ top }}>
      {renderItem(item)}
    </div>
  )
}) as <T>(props: PlacedProps<T>) => ReactNode

/**
 * While the list scrolls its items take no pointer (styled by `data-scrolling`), until it has been
 * still for SETTLE_MS: under a resting pointer the hovered row would change every few frames. Work
 * that can wait for the list to rest (background reads) hears of it through listRest. Returns the
 * call for each scroll.
 */
function useScrollingMark(list: RefObject<HTMLDivElement | null>): () => void {
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null)
  useLayoutEffect(
    () => () => {
      if (settle.current === null) return
      clearTimeout(settle.current)
      reportListScrolling(false)
    },
    [],
  )
  return useCallback(() => {
    const element = list.current
    if (!element) return
    if (settle.current === null) {
      element.dataset.scrolling = 'true'
      reportListScrolling(true)
    } else {
      clearTimeout(settle.current)
    }
    settle.current = setTimeout(() => {
      settle.current = null
      delete element.dataset.scrolling
      reportListScrolling(false)
    }, SETTLE_MS)
  }, [list])
}

export function WindowedList<T>({
  items,
  keyOf,
  estimate,
  renderItem,
  pinnedKey = null,
  testId,
}: WindowedListProps<T>) {
  const list = useRef<HTMLDivElement>(null)
  const scroller = useRef<HTMLElement | null>(null)
  const heights = useRef(new Map<string, number>())
  const [measured, setMeasured] = useState(0)

  const keys = useMemo(() => items.map(keyOf), [items, keyOf])
  const offsets = useMemo(() => {
    void measured
    return itemOffsets(items.map((item, i) => heights.current.get(keys[i]!) ?? estimate(item)))
  }, [items, keys, estimate, measured])
  const latest = useRef({ offsets, keys })
  latest.current = { offsets, keys }

  const [range, setRange] = useState<Range>(() => windowRange(offsets, -OVERSCAN_PX, FALLBACK_VIEW_PX + OVERSCAN_PX))

  /** The part of the list inside the scroll container's visible part: [top, bottom) in list pixels. */
  const visiblePart = useCallback((): { top: number; bottom: number } | null => {
    const element = list.current
    if (!element) return null
    const box = scroller.current
    const viewTop = box ? box.getBoundingClientRect().top : 0
    const viewHeight = box ? box.clientHeight : window.innerHeight
    const top = viewTop - element.getBoundingClientRect().top
    return { top, bottom: top + (viewHeight > 0 ? viewHeight : FALLBACK_VIEW_PX) }
  }, [])

  const update = useCallback(() => {
    const part = visiblePart()
    if (!part) return
    const { offsets: at } = latest.current
    const needed = windowRange(at, part.top - MARGIN_PX, part.bottom + MARGIN_PX)
    setRange((current) => {
      if (current && needed && needed.first >= current.first && needed.last <= current.last) {
        // Still covered; let go of items far beyond the overscan only when the window moves.
        return current
      }
      const next = windowRange(at, part.top - OVERSCAN_PX, part.bottom + OVERSCAN_PX)
      return sameRange(current, next) ? current : next
    })
  }, [visiblePart])

  const markScrolled = useScrollingMark(list)
  // While scrolling, the items coming into the overscan are rendered as interruptible work, so that
  // mounting them never holds a frame; the overscan leaves the time to finish before they show.
  const onScroll = useCallback(() => {
    markScrolled()
    startTransition(update)
  }, [markScrolled, update])

  // Measured heights: items above the visible part that changed move the scroll position with them.
  // The new heights are drawn at once, inside the observer's callback, so that the frame painted
  // next shows them; items that this mounts are observed from the next frame (see `observe`).
  const observer = useRef<ResizeObserver | null>(null)
  const inCallback = useRef(false)
  if (observer.current === null && typeof ResizeObserver !== 'undefined') {
    observer.current = new ResizeObserver((seen) => {
      inCallback.current = true
      try {
        const part = visiblePart()
        let changed = false
        let above = 0
        for (const item of seen) {
          const target = item.target as HTMLElement
          const key = target.dataset.windowKey
          const size = item.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight
          // A detached or hidden item reports nothing worth keeping.
          if (!key || !(size > 0)) continue
          const index = latest.current.keys.indexOf(key)
          const before = index >= 0 ? latest.current.offsets[index + 1]! - latest.current.offsets[index]! : size
          heights.current.set(key, size)
          // Placed where it is drawn already (its estimate was right): nothing moves.
          if (before === size) continue
          changed = true
          if (part && index >= 0 && latest.current.offsets[index + 1]! <= part.top) above += size - before
        }
        if (!changed) return
        flushSync(() => setMeasured((n) => n + 1))
        if (above !== 0 && scroller.current) scroller.current.scrollTop += above
      } finally {
        inCallback.current = false
      }
    })
  }
  const observe = useCallback((element: HTMLDivElement | null) => {
    const watch = observer.current
    if (!element || !watch) return undefined
    if (!inCallback.current) {
      watch.observe(element)
      return () => watch.unobserve(element)
    }
    // Mounted by the callback's own render: observed now, at the depth of the items just measured,
    // the item's first size would be held back, which the browser reports as a loop error ("ResizeObserver
    // loop completed with undelivered notifications"). Its estimate stands until the next frame.
    let frame = requestAnimationFrame(() => {
      frame = 0
      watch.observe(element)
    })
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame)
      else watch.unobserve(element)
    }
  }, [])

  useLayoutEffect(() => {
    const element = list.current
    if (!element) return
    scroller.current = scrollParent(element)
    const target: HTMLElement | Window = scroller.current ?? window
    target.addEventListener('scroll', onScroll, { passive: true })
    window.addEventListener('resize', update)
    const resized = typeof ResizeObserver === 'undefined' || !scroller.current ? null : new ResizeObserver(update)
    if (resized && scroller.current) resized.observe(scroller.current)
    return () => {
      target.removeEventListener('scroll', onScroll)
      window.removeEventListener('resize', update)
      resized?.disconnect()
    }
  }, [update, onScroll])

  useLayoutEffect(() => () => observer.current?.disconnect(), [])

  // A new list or new heights: the window again, before the frame is painted.
  useLayoutEffect(update, [offsets, update])

  const count = items.length
  const shown =
    range === null || count === 0
      ? null
      : { first: Math.min(range.first, count - 1), last: Math.min(range.last, count - 1) }
  const pinned = pinnedKey === null ? -1 : keys.indexOf(pinnedKey)
  const indices: number[] = []
  if (pinned >= 0 && (!shown || pinned < shown.first)) indices.push(pinned)
  if (shown) for (let i = shown.first; i <= shown.last; i += 1) indices.push(i)
  if (pinned >= 0 && shown && pinned > shown.last) indices.push(pinned)

  return (
    <div ref={list} data-testid={testId} className="tl-window" style={{ height: offsets[count] }}>
      {indices.map((i) => (
        <Placed
          key={keys[i]}
          item={items[i]!}
          itemKey={keys[i]!}
          top={offsets[i]!}
          observe={observe}
          renderItem={renderItem}
        />
      ))}
    </div>
  )
}
