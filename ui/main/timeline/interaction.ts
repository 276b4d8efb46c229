// The pointer and the Shift key on the day timeline: hovering free space proposes a range, a click
// fills it, a press-and-drag draws one; a click on a block selects its entry; with Shift, block ends
// stretch into the neighbouring gap, overlaps are spread, and the gap between two blocks previews a
// split. Everything here changes the one state record; the clock, the timers, the pointer capture and
// the haptics come from outside, so the machine runs the same under a test's clock.
import type { HapticPattern } from '../../shared/commands/client'
import { entryId } from '../../shared/query/entries'
import {
  BLOCK_HEIGHT_PX,
  BLOCK_TOP_PX,
  HOUR_MS,
  MINUTE_MS,
  OPEN_END_MS,
  clusterIndexAt,
  dragRange,
  freeIntervalAt,
  isLocalWholeHour,
  planGapExtension,
  planOverlapFix,
  pressAnchor,
  proposeGapFill,
  relayoutTimeline,
  timeToX,
  xToTime,
  type FreeInterval,
  type TimelineCluster,
} from './layout'
import { firstMember } from './label'
import type { ArrowDirection, TimelineState } from './state'
import { Tween } from './tween'

export const PRESS_TO_DRAG_MS = 80
export const PRESS_TO_DRAG_PX = 4
export const MIN_FILL_MS = MINUTE_MS
export const ARROW_ZONE_PX = 22
export const NARROW_BLOCK_PX = 44
export const GAP_SPLIT_MIN_MS = 10 * MINUTE_MS
export const GAP_SPLIT_MAX_MS = 8 * HOUR_MS
export const GHOST_FADE_MS = 110
export const HOVER_TWEEN_MS = 150
const HAPTIC_SLOT_MS = 10 * MINUTE_MS

/** What the machine needs from its surroundings. */
export interface TimelineEnv {
  /** The high-resolution clock the tweens run on. */
  now(): number
  /** The wall clock (ms since the epoch) the layout is computed at. */
  wallNow(): number
  setTimeout(fn: () => void, ms: number): ReturnType<typeof setTimeout>
  clearTimeout(id: ReturnType<typeof setTimeout>): void
  haptic(pattern: HapticPattern): void
  requestFrame(): void
  capturePointer(pointerId: number): void
  releasePointer(pointerId: number): void
}

/** A pointer event in canvas coordinates (CSS pixels from the canvas's top left). */
export interface TimelinePointerEvent {
  x: number
  y: number
  pointerId: number
  button: number
  buttons: number
}

function hoverTween(tween: Tween, target: number, now: number): void {
  tween.set(target, HOVER_TWEEN_MS, now)
}

function blockBounds(s: TimelineState, i: number): { left: number; right: number; width: number } {
  const left = timeToX(s, s.snappedStarts[i]!)
  const right = timeToX(s, s.snappedEnds[i]!)
  return { left, right, width: right - left }
}

function sameCluster(a: TimelineCluster | null | undefined, b: TimelineCluster | null | undefined): boolean {
  if (!a || !b || a.members.length !== b.members.length) return false
  return a.members.every((m, i) => entryId(m) === entryId(b.members[i]!))
}

function insideCanvas(s: TimelineState, x: number, y: number): boolean {
  return x >= 0 && y >= 0 && x <= s.cssWidth && y <= s.cssHeight
}

/** Ends a hover or drag: its range fades out from where it stands, unless a ghost is held. */
export function resetTimelineInteraction(s: TimelineState, env: TimelineEnv): void {
  const it = s.interaction
  if (it.mode === 'idle') return
  if (!s.heldGhost) {
    const opacity = s.ghostOpacity.value
    if (opacity >= 0.01) {
      const tween = new Tween(opacity)
      tween.set(0, opacity * GHOST_FADE_MS, env.now())
      s.ghostFadeOut = {
        startMs: it.startMs,
        endMs: it.endMs,
        isDrag: it.mode === 'drag',
        isLine: it.startMs === it.endMs,
        opacity: tween,
      }
    }
  }
  s.interaction = { mode: 'idle' }
  s.lastGapFillKey = null
  s.lastEdgeTouchKey = null
  s.lastHourSnapKey = null
  s.dirty = true
}

function fadeOutRange(
  s: TimelineState,
  env: TimelineEnv,
  range: { startMs: number; endMs: number; isDrag: boolean },
): void {
  const tween = new Tween(1)
  tween.set(0, GHOST_FADE_MS, env.now())
  s.ghostFadeOut = { ...range, isLine: range.startMs === range.endMs, opacity: tween }
  s.dirty = true
}

function dropHeldGhost(s: TimelineState, env: TimelineEnv): void {
  if (!s.heldGhost) return
  fadeOutRange(s, env, s.heldGhost)
  s.heldGhost = null
}

function beginDrag(s: TimelineState, env: TimelineEnv): void {
  const pending = s.pendingDrag
  if (!pending) return
  s.pendingDrag = null
  env.capturePointer(pending.pointerId)
  const anchor = pending.anchorMs
  s.interaction = { mode: 'drag', anchorMs: anchor, startMs: anchor, endMs: anchor }
  s.dragLeftCanvas = false
  s.lastHapticMinute = Math.floor(anchor / HAPTIC_SLOT_MS) * HAPTIC_SLOT_MS
  s.lastSnapTarget = null
  s.ghostFadeOut = null
  s.ghostOpacity.set(1, 0, env.now())
  env.haptic('levelChange')
  s.dirty = true
  env.requestFrame()
}

export function onPointerEnter(s: TimelineState, env: TimelineEnv, e: TimelinePointerEvent): void {
  s.latestPointer = { x: e.x, y: e.y, pointerDown: s.latestPointer?.pointerDown ?? false }
  env.requestFrame()
}

export function onPointerMove(s: TimelineState, env: TimelineEnv, e: TimelinePointerEvent): void {
  s.latestPointer = { x: e.x, y: e.y, pointerDown: (e.buttons & 1) === 1 }
  const pending = s.pendingDrag
  if (pending && Math.hypot(e.x - pending.anchorX, e.y - pending.anchorY) > PRESS_TO_DRAG_PX) {
    env.clearTimeout(pending.timerId)
    s.clickInitiated = false
    beginDrag(s, env)
  }
  if (s.interaction.mode === 'drag' && !s.dragLeftCanvas && !insideCanvas(s, e.x, e.y)) s.dragLeftCanvas = true
  env.requestFrame()
}

/** The extension a Shift-press on a single-entry block asks for, when the block offers it. */
function extensionAtPress(s: TimelineState, i: number, x: number, y: number): ArrowDirection | null {
  const offered = (dir: ArrowDirection) => planGapExtension(s, i, dir) !== null
  const { left, right, width } = blockBounds(s, i)
  if (width < NARROW_BLOCK_PX) {
    const dir: ArrowDirection = y < BLOCK_TOP_PX + BLOCK_HEIGHT_PX / 2 ? 'right' : 'left'
    return offered(dir) ? dir : null
  }
  if (x - left <= ARROW_ZONE_PX && offered('left')) return 'left'
  if (right - x <= ARROW_ZONE_PX && offered('right')) return 'right'
  return null
}

export function onPointerDown(s: TimelineState, env: TimelineEnv, e: TimelinePointerEvent): void {
  if (e.button !== 0) return
  s.latestPointer = { x: e.x, y: e.y, pointerDown: true }
  const index = clusterIndexAt(s, e.x, e.y)
  const cluster = s.clusters[index]
  if (cluster) {
    if (s.shiftHeld) {
      if (cluster.members.length > 1) {
        s.overlapFixPending = cluster
        return
      }
      const direction = extensionAtPress(s, index, e.x, e.y)
      if (direction) {
        s.arrowClickPending = { clusterIndex: index, direction }
        return
      }
    }
    const first = firstMember(cluster)
    if (!first) return
    s.clusterClickPending = entryId(first)
    s.clusterClickWasSelected = s.selectedEntryId === s.clusterClickPending
    s.clickInitiated = false
    return
  }
  const t = xToTime(s, e.x)
  if (!freeIntervalAt(s, t)) return
  dropHeldGhost(s, env)
  s.clickInitiated = true
  const anchorMs = pressAnchor(s, t)
  if (s.pendingDrag) env.clearTimeout(s.pendingDrag.timerId)
  const timerId = env.setTimeout(() => {
    // Only the press this timer was started for may become a drag.
    if (s.pendingDrag?.timerId === timerId) beginDrag(s, env)
  }, PRESS_TO_DRAG_MS)
  s.pendingDrag = { anchorMs, pointerId: e.pointerId, anchorX: e.x, anchorY: e.y, timerId }
}

function fillRange(s: TimelineState, env: TimelineEnv, startMs: number, endMs: number, isDrag: boolean): void {
  s.heldGhost = { startMs, endMs, isDrag }
  s.ghostFadeOut = null
  s.snapNextInserting = true
  s.interaction = { mode: 'idle' }
  s.dirty = true
  s.onGapClick?.(startMs, endMs)
  env.requestFrame()
}

export function onPointerUp(s: TimelineState, env: TimelineEnv, e: TimelinePointerEvent): void {
  env.releasePointer(e.pointerId)
  if (s.pendingDrag) {
    env.clearTimeout(s.pendingDrag.timerId)
    s.pendingDrag = null
  }
  s.latestPointer = { x: e.x, y: e.y, pointerDown: false }
  const clickInitiated = s.clickInitiated
  s.clickInitiated = false
  const index = clusterIndexAt(s, e.x, e.y)
  const under = s.clusters[index]

  if (s.overlapFixPending) {
    const pending = s.overlapFixPending
    s.overlapFixPending = null
    const plan = sameCluster(pending, under) && under ? planOverlapFix(under) : null
    if (plan) {
      env.haptic('alignment')
      s.onOverlapFix?.(plan)
    }
    return
  }
  if (s.arrowClickPending) {
    const { clusterIndex, direction } = s.arrowClickPending
    s.arrowClickPending = null
    const change = index === clusterIndex ? planGapExtension(s, index, direction) : null
    if (change) {
      env.haptic('alignment')
      s.onArrowClick?.(change.entryId, change.newStartMs, change.newEndMs)
    }
    return
  }
  if (s.clusterClickPending !== null) {
    const id = s.clusterClickPending
    const wasSelected = s.clusterClickWasSelected
    s.clusterClickPending = null
    s.clusterClickWasSelected = false
    // A press on the selected block took the focus from its row, which cleared the selection: the
    // click leaves it cleared rather than selecting the entry again.
    if (under?.members.some((m) => entryId(m) === id) && !(wasSelected && s.selectedEntryId === null))
      s.onBlockSelect?.(id)
    return
  }
  const it = s.interaction
  if (it.mode === 'drag') {
    env.haptic('levelChange')
    s.lastHapticMinute = null
    s.lastSnapTarget = null
    if (!s.dragLeftCanvas && it.endMs - it.startMs >= MIN_FILL_MS) {
      fillRange(s, env, it.startMs, it.endMs, true)
    } else if (s.dragLeftCanvas) {
      fadeOutRange(s, env, { startMs: it.startMs, endMs: it.endMs, isDrag: true })
      s.interaction = { mode: 'idle' }
    } else {
      const proposal = proposeGapFill(s, xToTime(s, e.x))
      if (clickInitiated && proposal && proposal.endMs - proposal.startMs >= MIN_FILL_MS) {
        fillRange(s, env, proposal.startMs, proposal.endMs, false)
      } else {
        s.interaction = proposal ? { mode: 'hover', ...proposal } : { mode: 'idle' }
      }
    }
    s.dragLeftCanvas = false
    s.dirty = true
    env.requestFrame()
    return
  }
  if (clickInitiated && it.mode === 'hover' && it.endMs - it.startMs >= MIN_FILL_MS)
    fillRange(s, env, it.startMs, it.endMs, false)
}

export function onPointerCancel(s: TimelineState, env: TimelineEnv, e: TimelinePointerEvent): void {
  env.releasePointer(e.pointerId)
  if (s.pendingDrag) env.clearTimeout(s.pendingDrag.timerId)
  s.pendingDrag = null
  s.clickInitiated = false
  s.clusterClickPending = null
  s.clusterClickWasSelected = false
  s.arrowClickPending = null
  s.overlapFixPending = null
  s.interaction = { mode: 'idle' }
  s.dragLeftCanvas = false
  s.lastHapticMinute = null
  s.lastSnapTarget = null
  s.dirty = true
  env.requestFrame()
}

function endGapSplit(s: TimelineState, now: number): void {
  if (!s.shiftGapHoverActive) return
  s.shiftGapHoverActive = false
  hoverTween(s.shiftGapHoverTween, 0, now)
  s.dirty = true
}

export function onPointerLeave(s: TimelineState, env: TimelineEnv, _e?: TimelinePointerEvent): void {
  if (s.interaction.mode === 'drag') return
  const now = env.now()
  s.latestPointer = null
  if (s.hoveredCluster) {
    s.hoveredCluster = null
    s.onHoverChange?.(null)
  }
  if (s.hoveredArrowDir) {
    s.hoveredArrowDir = null
    s.hoveredArrowClusterIdx = -1
    hoverTween(s.arrowHoverTween, 0, now)
  }
  if (s.overlapHoverTween.target !== 0) hoverTween(s.overlapHoverTween, 0, now)
  endGapSplit(s, now)
  resetTimelineInteraction(s, env)
  s.dirty = true
  env.requestFrame()
}

/** The free interval between two blocks (a block ends where it starts, another starts where it ends). */
function isBetweenBlocks(s: TimelineState, fi: FreeInterval): boolean {
  return s.snappedEnds.includes(fi.start) && s.snappedStarts.includes(fi.end)
}

function arrowHoverAt(s: TimelineState, x: number, y: number): { dir: ArrowDirection | null; index: number } {
  const none = { dir: null, index: -1 }
  if (!s.shiftHeld || y < BLOCK_TOP_PX || y >= BLOCK_TOP_PX + BLOCK_HEIGHT_PX) return none
  for (let i = 0; i < s.clusters.length; i++) {
    if (s.clusters[i]!.members.length !== 1) continue
    const { left, right, width } = blockBounds(s, i)
    const offered = (dir: ArrowDirection) => (planGapExtension(s, i, dir) ? { dir, index: i } : none)
    if (width < NARROW_BLOCK_PX) {
      if (x >= left - 1 && x <= right + 1) return offered(y < BLOCK_TOP_PX + BLOCK_HEIGHT_PX / 2 ? 'right' : 'left')
      continue
    }
    if (x >= left - 1 && x < left + ARROW_ZONE_PX) return offered('left')
    if (x > right - ARROW_ZONE_PX && x <= right + 1) return offered('right')
  }
  return none
}

/** Haptics of a hover proposal in a free interval (Shift not held). */
function proposalHaptics(s: TimelineState, env: TimelineEnv, fi: FreeInterval, startMs: number, endMs: number): void {
  if (fi.isShort) {
    const key = `${fi.start}-${fi.end}`
    if (s.lastGapFillKey !== key) {
      s.lastGapFillKey = key
      env.haptic('alignment')
    }
    return
  }
  s.lastGapFillKey = null
  const closedStart = fi.start > s.rangeStartMs - OPEN_END_MS
  const closedEnd = fi.end < s.rangeEndMs + OPEN_END_MS
  const touchesStart = closedStart && startMs === fi.start
  const touchesEnd = closedEnd && endMs === fi.end
  if (touchesStart || touchesEnd) {
    const key = `${touchesStart ? fi.start : ''}|${touchesEnd ? fi.end : ''}`
    if (s.lastEdgeTouchKey !== key) {
      s.lastEdgeTouchKey = key
      env.haptic('alignment')
    }
  } else {
    s.lastEdgeTouchKey = null
  }
  // Local whole hours, as the snapping uses: in a half-hour zone the epoch's hours fall on :30.
  const isEdge = (t: number) => t === fi.start || t === fi.end
  const hour =
    isLocalWholeHour(startMs) && !isEdge(startMs) ? startMs : isLocalWholeHour(endMs) && !isEdge(endMs) ? endMs : null
  if (hour !== null) {
    if (s.lastHourSnapKey !== hour) {
      s.lastHourSnapKey = hour
      env.haptic('alignment')
    }
  } else {
    s.lastHourSnapKey = null
  }
}

/** The hover update, once per frame while the pointer is known (the first step that ends it wins). */
export function updateTimelineHover(s: TimelineState, env: TimelineEnv): void {
  const p = s.latestPointer
  if (!p) return
  const now = env.now()
  const t = xToTime(s, p.x)
  const it = s.interaction

  if (it.mode === 'drag') {
    const range = dragRange(s, it.anchorMs, t)
    if (!range || (range.startMs === it.startMs && range.endMs === it.endMs)) return
    s.interaction = { mode: 'drag', anchorMs: it.anchorMs, startMs: range.startMs, endMs: range.endMs }
    s.dirty = true
    if (range.snappedTo !== null) {
      if (range.snappedTo !== s.lastSnapTarget) {
        s.lastSnapTarget = range.snappedTo
        env.haptic('alignment')
      }
    } else {
      s.lastSnapTarget = null
      const slot = Math.floor(t / HAPTIC_SLOT_MS) * HAPTIC_SLOT_MS
      if (slot !== s.lastHapticMinute) {
        s.lastHapticMinute = slot
        env.haptic('alignment')
      }
    }
    return
  }

  const index = clusterIndexAt(s, p.x, p.y)
  const cluster = s.clusters[index] ?? null
  if (cluster !== s.hoveredCluster) {
    s.hoveredCluster = cluster
    s.dirty = true
    if (cluster && cluster.members.length > 1) {
      const { left, width } = blockBounds(s, index)
      s.onHoverChange?.({ kind: 'cluster', cluster, leftPx: left, widthPx: width })
    } else {
      s.onHoverChange?.(null)
    }
  }

  const arrow = arrowHoverAt(s, p.x, p.y)
  if (arrow.dir !== s.hoveredArrowDir || arrow.index !== s.hoveredArrowClusterIdx) {
    if (!s.hoveredArrowDir && arrow.dir) env.haptic('alignment')
    if (s.hoveredArrowDir && arrow.dir) s.arrowHoverTween.set(0, 0, now)
    hoverTween(s.arrowHoverTween, arrow.dir ? 1 : 0, now)
    if (arrow.dir) {
      s.lastArrowDir = arrow.dir
      s.lastArrowClusterIdx = arrow.index
    }
    s.hoveredArrowDir = arrow.dir
    s.hoveredArrowClusterIdx = arrow.index
    s.dirty = true
  }

  const overlapOn = s.shiftHeld && !!cluster && cluster.members.length > 1
  if (overlapOn !== (s.overlapHoverTween.target === 1)) {
    if (overlapOn) env.haptic('alignment')
    hoverTween(s.overlapHoverTween, overlapOn ? 1 : 0, now)
    s.dirty = true
  }

  if (s.crossFadePinned || s.heldGhost) return
  if (s.insertingStartMs !== null && !s.shiftHeld) {
    resetTimelineInteraction(s, env)
    return
  }
  if (cluster) {
    resetTimelineInteraction(s, env)
    endGapSplit(s, now)
    return
  }
  const fi = freeIntervalAt(s, t)
  if (
    s.shiftHeld &&
    fi &&
    fi.end - fi.start > GAP_SPLIT_MIN_MS &&
    fi.end - fi.start <= GAP_SPLIT_MAX_MS &&
    isBetweenBlocks(s, fi)
  ) {
    if (!s.shiftGapHoverActive) {
      const from = s.arrowHoverTween.value > 0.001 ? s.arrowHoverTween.value : 0
      s.shiftGapHoverTween.set(from, 0, now)
      hoverTween(s.shiftGapHoverTween, 1, now)
      env.haptic('alignment')
    }
    s.shiftGapHoverActive = true
    s.shiftGapHoverFi = fi
    s.dirty = true
    resetTimelineInteraction(s, env)
    return
  }
  endGapSplit(s, now)

  const proposal = proposeGapFill(s, t)
  if (!proposal || !fi) {
    resetTimelineInteraction(s, env)
    return
  }
  if (it.mode === 'hover' && it.startMs === proposal.startMs && it.endMs === proposal.endMs) return
  if (!s.shiftHeld) proposalHaptics(s, env, fi, proposal.startMs, proposal.endMs)
  s.ghostFadeOut = null
  if (it.mode === 'idle' && !s.crossFadePinned) {
    s.ghostOpacity.set(0, 0, now)
    s.ghostOpacity.set(1, GHOST_FADE_MS, now)
  }
  s.interaction = { mode: 'hover', ...proposal }
  s.dirty = true
}

/**
 * Shift pressed or released: the preview stops or starts counting as occupied, fades, and the ghost
 * cross-fades while the hover switches to the other set of functions.
 */
export function setShiftHeld(s: TimelineState, env: TimelineEnv, held: boolean): void {
  if (s.shiftHeld === held) return
  const now = env.now()
  s.shiftHeld = held
  relayoutTimeline(s, env.wallNow())
  s.layoutNowMs = env.wallNow()
  s.insertingOpacity.set(held ? 0 : 1, GHOST_FADE_MS, now)
  if (!held && s.insertingStartMs !== null) s.heldGhost = null
  s.dirty = true
  if (!s.latestPointer) {
    updateTimelineHover(s, env)
    env.requestFrame()
    return
  }
  s.crossFadePinned = true
  s.ghostOpacity.set(0, GHOST_FADE_MS, now)
  const seq = ++s.crossFadeSeq
  env.setTimeout(() => {
    if (s.crossFadeSeq !== seq) return
    s.crossFadePinned = false
    updateTimelineHover(s, env)
    s.ghostOpacity.set(1, GHOST_FADE_MS, env.now())
    s.dirty = true
    env.requestFrame()
  }, GHOST_FADE_MS)
  env.requestFrame()
}
