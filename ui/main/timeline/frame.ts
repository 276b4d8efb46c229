// The timeline's inputs going into its state record, and one frame of its loop. Both work on the
// record and the surroundings given (TimelineEnv), so tests drive them under a clock of their own.
import type { TimerStateDto } from '../../shared/bridge'
import { entryId, type TimeLogEntry } from '../../shared/query/entries'
import type { LivePreview } from './records'
import { GHOST_FADE_MS, resetTimelineInteraction, updateTimelineHover, type TimelineEnv } from './interaction'
import { insertingOverlaps, relayoutTimeline, timeToX } from './layout'
import { timelineTweens, type TimelineCallbacks, type TimelineState } from './state'
import { Tween } from './tween'

export const DAY_FADE_MS = 150
export const DAY_FADE_IN_DELAY_MS = 160
export const SELECTION_MS = 150
export const PREVIEW_MOVE_MS = 280
export const OVERLAP_TRANSITION_MS = 200

export interface TimelineInputs extends TimelineCallbacks {
  day: string
  entries: readonly TimeLogEntry[]
  selectedEntryId: string | null
  inserting: LivePreview | null
  timerState: TimerStateDto | null | undefined
}

/** Recomputes the layout at the current moment and moves a shown preview to its new place: jumping on
 *  its first show, after a gap click or on a new scale, else moving on the overshoot curve. */
export function relayoutWithPreview(s: TimelineState, env: TimelineEnv, jump: boolean): void {
  const wall = env.wallNow()
  relayoutTimeline(s, wall)
  s.layoutNowMs = wall
  if (s.insertingStartMs === null || s.insertingEndMs === null) return
  const now = env.now()
  const left = timeToX(s, s.insertingStartMs)
  const width = timeToX(s, s.insertingEndMs) - left
  const duration = jump ? 0 : PREVIEW_MOVE_MS
  if (s.insertingLeftPx.target !== left || jump) s.insertingLeftPx.set(left, duration, now)
  if (s.insertingWidthPx.target !== width || jump) s.insertingWidthPx.set(width, duration, now)
}

/** Takes new props into the state and requests a frame. */
export function applyTimelineInputs(s: TimelineState, env: TimelineEnv, inputs: TimelineInputs): void {
  const now = env.now()
  const dayChanged = s.layoutNowMs !== 0 && s.day !== inputs.day
  s.day = inputs.day
  s.entries = inputs.entries
  s.selectedEntryId = inputs.selectedEntryId
  s.inserting = inputs.inserting
  s.timerState = inputs.timerState
  s.onGapClick = inputs.onGapClick
  s.onBlockSelect = inputs.onBlockSelect
  s.onHoverChange = inputs.onHoverChange
  s.onArrowClick = inputs.onArrowClick
  s.onOverlapFix = inputs.onOverlapFix

  if (dayChanged) {
    s.contentOpacity.set(0, DAY_FADE_MS, now)
    env.setTimeout(() => {
      if (s.day !== inputs.day) return
      s.contentOpacity.set(1, DAY_FADE_MS, env.now())
      s.dirty = true
      env.requestFrame()
    }, DAY_FADE_IN_DELAY_MS)
    resetTimelineInteraction(s, env)
  }
  const selected = s.selectedEntryId !== null && s.entries.some((e) => entryId(e) === s.selectedEntryId) ? 1 : 0
  if (s.selectedHighlight.target !== selected) s.selectedHighlight.set(selected, SELECTION_MS, now)

  const firstShow = !s.hadInserting
  relayoutWithPreview(s, env, firstShow || s.snapNextInserting)
  if (s.insertingStartMs !== null) {
    if (firstShow) s.insertingOpacity.set(s.shiftHeld ? 0 : 1, 0, now)
    s.snapNextInserting = false
    if (!s.shiftHeld) s.heldGhost = null
    s.hadInserting = true
  } else if (s.hadInserting) {
    s.hadInserting = false
    if (s.heldGhost) {
      const fade = new Tween(1)
      fade.set(0, GHOST_FADE_MS, now)
      s.ghostFadeOut = { ...s.heldGhost, isLine: s.heldGhost.startMs === s.heldGhost.endMs, opacity: fade }
      s.heldGhost = null
    }
  }
  if (s.insertingStartMs !== null) resetTimelineInteraction(s, env)
  else if (s.latestPointer) updateTimelineHover(s, env)

  const overlap = insertingOverlaps(s)
  if (overlap !== s.insertingOverlap) {
    s.insertingOverlap = overlap
    s.overlapTransition.set(overlap ? 1 : 0, OVERLAP_TRANSITION_MS, now)
  }
  s.dirty = true
  env.requestFrame()
}

/** Whether anything still moves, so the loop needs another frame. */
export function timelineAnimating(s: TimelineState): boolean {
  return s.dirty || timelineTweens(s).some((t) => t.running) || (s.ghostFadeOut?.opacity.running ?? false)
}

/**
 * One frame: step the tweens (and the fading ghost), run the hover update while the pointer is known,
 * draw when something changed, refresh the label; another frame is requested only while something
 * still moves. Returns whether it drew.
 */
export function runTimelineFrame(
  s: TimelineState,
  env: TimelineEnv,
  draw: () => void,
  updateLabel: () => void,
): boolean {
  s.rafId = null
  const now = env.now()
  let running = false
  for (const tween of timelineTweens(s)) if (tween.step(now)) running = true
  const fading = s.ghostFadeOut
  if (fading) {
    if (fading.opacity.step(now)) running = true
    else if (fading.opacity.value <= 0.001) s.ghostFadeOut = null
    s.dirty = true
  }
  if (running) s.dirty = true
  if (s.latestPointer) updateTimelineHover(s, env)
  let drew = false
  if (s.dirty) {
    draw()
    s.dirty = false
    drew = true
  }
  updateLabel()
  if (timelineAnimating(s)) env.requestFrame()
  return drew
}
