// The one mutable record of a mounted day timeline. It lives outside React's render cycle: the pointer
// handlers, the frame loop and the drawing read and change it in place, and the component only copies
// its props in.
import type { TimelineChange, TimelineCluster, FreeInterval, TimelineLayout } from './layout'
import { emptyLayout } from './layout'
import type { TimelineTokens } from './tokens'
import { EASE_IN_OUT, EASE_OVERSHOOT, Tween } from './tween'

export const CANVAS_HEIGHT_PX = 63
export const BAR_HEIGHT_PX = 46

export type Interaction =
  | { mode: 'idle' }
  | { mode: 'hover'; startMs: number; endMs: number }
  | { mode: 'drag'; anchorMs: number; startMs: number; endMs: number }

export interface Ghost {
  startMs: number
  endMs: number
  isDrag: boolean
}

export interface FadingGhost extends Ghost {
  isLine: boolean
  opacity: Tween
}

export interface PendingDrag {
  anchorMs: number
  pointerId: number
  anchorX: number
  anchorY: number
  timerId: ReturnType<typeof setTimeout>
}

export type ArrowDirection = 'left' | 'right'

/** What the pointer is over, for the overlap tooltip: an overlap cluster and its place on the bar. */
export interface TimelineHover {
  kind: 'cluster'
  cluster: TimelineCluster
  leftPx: number
  widthPx: number
}

export interface TimelineCallbacks {
  onGapClick?: (startMs: number, endMs: number) => void
  onBlockSelect?: (entryId: string) => void
  onHoverChange?: (hover: TimelineHover | null) => void
  onArrowClick?: (entryId: string, newStartMs: number, newEndMs: number) => void
  onOverlapFix?: (changes: TimelineChange[]) => void
}

export interface TimelineState extends TimelineLayout, TimelineCallbacks {
  selectedEntryId: string | null
  /** The moment the layout was computed at (the timer block's end, the now line). */
  layoutNowMs: number

  cssHeight: number
  dpr: number

  interaction: Interaction
  hoveredCluster: TimelineCluster | null
  latestPointer: { x: number; y: number; pointerDown: boolean } | null
  clickInitiated: boolean
  clusterClickPending: string | null
  clusterClickWasSelected: boolean
  arrowClickPending: { clusterIndex: number; direction: ArrowDirection } | null
  dragLeftCanvas: boolean
  pendingDrag: PendingDrag | null
  overlapFixPending: TimelineCluster | null
  heldGhost: Ghost | null
  ghostFadeOut: FadingGhost | null
  snapNextInserting: boolean
  crossFadePinned: boolean
  /** Counts Shift cross-fades, so that only the latest one's timer ends it. */
  crossFadeSeq: number
  hadInserting: boolean
  insertingOverlap: boolean
  lastHapticMinute: number | null
  lastSnapTarget: number | null
  lastGapFillKey: string | null
  lastEdgeTouchKey: string | null
  lastHourSnapKey: number | null
  hoveredArrowDir: ArrowDirection | null
  hoveredArrowClusterIdx: number
  lastArrowClusterIdx: number
  lastArrowDir: ArrowDirection | null
  shiftGapHoverActive: boolean
  shiftGapHoverFi: FreeInterval | null

  ghostOpacity: Tween
  contentOpacity: Tween
  headerLabelOpacity: Tween
  selectedHighlight: Tween
  insertingLeftPx: Tween
  insertingWidthPx: Tween
  insertingOpacity: Tween
  overlapTransition: Tween
  arrowHoverTween: Tween
  overlapHoverTween: Tween
  shiftGapHoverTween: Tween

  tokens: TimelineTokens | null
  rafId: number | null
  dirty: boolean
  prevLabelText: string
  prevHasLabel: boolean
}

export function createTimelineState(day: string, shiftHeld = false): TimelineState {
  return {
    ...emptyLayout(day),
    shiftHeld,
    selectedEntryId: null,
    layoutNowMs: 0,
    cssHeight: CANVAS_HEIGHT_PX,
    dpr: 1,
    interaction: { mode: 'idle' },
    hoveredCluster: null,
    latestPointer: null,
    clickInitiated: false,
    clusterClickPending: null,
    clusterClickWasSelected: false,
    arrowClickPending: null,
    dragLeftCanvas: false,
    pendingDrag: null,
    overlapFixPending: null,
    heldGhost: null,
    ghostFadeOut: null,
    snapNextInserting: false,
    crossFadePinned: false,
    crossFadeSeq: 0,
    hadInserting: false,
    insertingOverlap: false,
    lastHapticMinute: null,
    lastSnapTarget: null,
    lastGapFillKey: null,
    lastEdgeTouchKey: null,
    lastHourSnapKey: null,
    hoveredArrowDir: null,
    hoveredArrowClusterIdx: -1,
    lastArrowClusterIdx: -1,
    lastArrowDir: null,
    shiftGapHoverActive: false,
    shiftGapHoverFi: null,
    ghostOpacity: new Tween(1),
    contentOpacity: new Tween(1),
    headerLabelOpacity: new Tween(0),
    selectedHighlight: new Tween(0),
    insertingLeftPx: new Tween(0, EASE_OVERSHOOT),
    insertingWidthPx: new Tween(0, EASE_OVERSHOOT),
    insertingOpacity: new Tween(shiftHeld ? 0 : 1),
    overlapTransition: new Tween(0),
    arrowHoverTween: new Tween(0, EASE_IN_OUT),
    overlapHoverTween: new Tween(0, EASE_IN_OUT),
    shiftGapHoverTween: new Tween(0, EASE_IN_OUT),
    tokens: null,
    rafId: null,
    dirty: true,
    prevLabelText: '',
    prevHasLabel: false,
  }
}

/** Every tween of the record, for the frame loop to step. */
export function timelineTweens(s: TimelineState): Tween[] {
  return [
    s.ghostOpacity,
    s.contentOpacity,
    s.headerLabelOpacity,
    s.selectedHighlight,
    s.insertingLeftPx,
    s.insertingWidthPx,
    s.insertingOpacity,
    s.overlapTransition,
    s.arrowHoverTween,
    s.overlapHoverTween,
    s.shiftGapHoverTween,
  ]
}
