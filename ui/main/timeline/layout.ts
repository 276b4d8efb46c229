// The day timeline's geometry: pure functions of one day's entries, the running timer, the add-entry
// preview and the bar's width. They group overlapping entries, join blocks that nearly touch, choose
// the shown span and its ticks, find the free stretches and what a click or a drag there would fill,
// and plan the two repairs (spreading an overlap, stretching a block into its neighbouring gap).
// Times are milliseconds since the epoch; "local" is the machine's zone.
import type { TimerStateDto } from '../../shared/bridge'
import { entryDurationSec, entryId, type TimeLogEntry } from '../../shared/query/entries'
import type { LivePreview } from './records'

export const MINUTE_MS = 60_000
export const HOUR_MS = 3_600_000

/** Least overlap for an entry to join a cluster. */
export const CLUSTER_MIN_OVERLAP_MS = 5 * MINUTE_MS
/** Least overlap, as a share of the shorter of the two, for an entry to join a cluster. */
export const CLUSTER_MIN_OVERLAP_RATIO = 0.3
/** Widest gap across which two neighbouring clusters are drawn as one band. */
export const SNAP_GAP_MS = 5 * MINUTE_MS
/** Room left around whatever widens the span beyond the default day. */
export const SPAN_MARGIN_MS = 30 * MINUTE_MS
/** How far the first and the last free interval reach beyond the span (the open ends). */
export const OPEN_END_MS = 2 * HOUR_MS
/** A free interval shorter than this is proposed whole. */
export const SHORT_INTERVAL_MS = 3 * HOUR_MS
export const GAP_FILL_MS = 60 * MINUTE_MS
export const FILL_SNAP_MS = 3 * MINUTE_MS
export const PRESS_SNAP_MS = 2 * MINUTE_MS
/** Below this many pixels per hour the ticks stand every two hours. */
export const MIN_HOUR_PX = 38
/** Overlap tolerated between the preview and an entry or the timer. */
export const PREVIEW_OVERLAP_TOLERANCE_MS = 2 * MINUTE_MS
/** The block band of the bar (CSS pixels): blocks are drawn from y 4, 38 high. */
export const BLOCK_TOP_PX = 4
export const BLOCK_HEIGHT_PX = 38

export interface TimelineCluster {
  startMs: number
  endMs: number
  /** In start order; more than one makes an overlap cluster. */
  members: TimeLogEntry[]
}

/** How neighbouring clusters are joined: one value per cluster, in order. */
export interface ClusterSnapping {
  snappedStarts: number[]
  snappedEnds: number[]
  leftRounded: boolean[]
  rightRounded: boolean[]
  rightBordered: boolean[]
}

export interface FreeInterval {
  start: number
  end: number
  isShort: boolean
}

export interface TimelineChange {
  entryId: string
  newStartMs: number
  newEndMs: number
}

export interface TimeRange {
  startMs: number
  endMs: number
}

/** The inputs and the computed layout of one timeline (the layout part of its state record). */
export interface TimelineLayout extends ClusterSnapping {
  /** "YYYY-MM-DD" */
  day: string
  entries: readonly TimeLogEntry[]
  inserting: LivePreview | null
  timerState: TimerStateDto | null | undefined
  shiftHeld: boolean
  cssWidth: number

  clusters: TimelineCluster[]
  isToday: boolean
  rangeStartMs: number
  rangeEndMs: number
  timerRunning: boolean
  timerStart: number | null
  timerEnd: number | null
  insertingStartMs: number | null
  insertingEndMs: number | null
  freeIntervals: FreeInterval[]
  hourTicks: number[]
}

/** A layout with nothing computed yet, for the given inputs. */
export function emptyLayout(day: string, cssWidth = 640): TimelineLayout {
  return {
    day,
    entries: [],
    inserting: null,
    timerState: null,
    shiftHeld: false,
    cssWidth,
    clusters: [],
    snappedStarts: [],
    snappedEnds: [],
    leftRounded: [],
    rightRounded: [],
    rightBordered: [],
    isToday: false,
    rangeStartMs: 0,
    rangeEndMs: 0,
    timerRunning: false,
    timerStart: null,
    timerEnd: null,
    insertingStartMs: null,
    insertingEndMs: null,
    freeIntervals: [],
    hourTicks: [],
  }
}

// ---- local time ----------------------------------------------------------------------------------

/** The instant of a local clock time on a "YYYY-MM-DD" day. */
export function localTimeOnDay(day: string, hours: number, minutes = 0): number {
  const [y, m, d] = day.split('-').map(Number)
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1, hours, minutes, 0, 0).getTime()
}

/** "YYYY-MM-DD" of the local date of an instant. */
export function localDayOf(ms: number): string {
  const d = new Date(ms)
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** Whether an instant is a local whole hour (its local minutes, seconds and milliseconds are zero). */
export function isLocalWholeHour(ms: number): boolean {
  const d = new Date(ms)
  return d.getMinutes() === 0 && d.getSeconds() === 0 && d.getMilliseconds() === 0
}

/** The first local whole hour at or after an instant. Local, not a multiple of an hour since the
 *  epoch: in zones offset by half an hour the two differ by thirty minutes. */
export function localWholeHourAtOrAfter(ms: number): number {
  const d = new Date(ms)
  if (d.getMinutes() !== 0 || d.getSeconds() !== 0 || d.getMilliseconds() !== 0) d.setMinutes(60, 0, 0)
  return d.getTime()
}

/** Every local whole hour from `from` to `to`, both included. */
export function localWholeHoursBetween(from: number, to: number): number[] {
  const hours: number[] = []
  for (let t = localWholeHourAtOrAfter(from); t <= to; t = localWholeHourAtOrAfter(t + 1)) hours.push(t)
  return hours
}

// ---- entries and clusters ------------------------------------------------------------------------

export function entryStartMs(entry: TimeLogEntry): number {
  return entry.started.getTime()
}

export function entryEndMs(entry: TimeLogEntry): number {
  return entry.started.getTime() + entryDurationSec(entry) * 1000
}

/** The entries in start order; equal starts keep their list order. */
export function sortByStart(entries: readonly TimeLogEntry[]): TimeLogEntry[] {
  return [...entries].sort((a, b) => entryStartMs(a) - entryStartMs(b))
}

/** Groups entries (sorted by start) into clusters; each entry is compared with the last cluster only. */
export function clusterEntries(entries: readonly TimeLogEntry[]): TimelineCluster[] {
  const clusters: TimelineCluster[] = []
  for (const entry of entries) {
    const s = entryStartMs(entry)
    const e = entryEndMs(entry)
    const last = clusters[clusters.length - 1]
    if (last) {
      const overlap = Math.min(last.endMs, e) - Math.max(last.startMs, s)
      const shorter = Math.min(last.endMs - last.startMs, e - s)
      if (overlap >= CLUSTER_MIN_OVERLAP_MS && shorter > 0 && overlap / shorter >= CLUSTER_MIN_OVERLAP_RATIO) {
        last.members.push(entry)
        last.endMs = Math.max(last.endMs, e)
        continue
      }
    }
    clusters.push({ startMs: s, endMs: e, members: [entry] })
  }
  return clusters
}

/** Joins neighbouring clusters whose gap is 0 to 5 minutes into one band: the later one starts where
 *  the earlier ends, and the corners and the edge between them go. */
export function snapAdjacentClusters(clusters: readonly TimelineCluster[]): ClusterSnapping {
  const result: ClusterSnapping = {
    snappedStarts: clusters.map((c) => c.startMs),
    snappedEnds: clusters.map((c) => c.endMs),
    leftRounded: clusters.map(() => true),
    rightRounded: clusters.map(() => true),
    rightBordered: clusters.map(() => true),
  }
  for (let i = 0; i + 1 < clusters.length; i++) {
    const gap = clusters[i + 1]!.startMs - clusters[i]!.endMs
    if (gap >= 0 && gap <= SNAP_GAP_MS) {
      result.snappedStarts[i + 1] = clusters[i]!.endMs
      result.rightRounded[i] = false
      result.leftRounded[i + 1] = false
      result.rightBordered[i] = false
    }
  }
  return result
}

/** The preview's bounds on this day: an end earlier than the start is the same clock time on the next
 *  local day (a day of 23 or 25 hours included). */
export function previewBounds(day: string, inserting: LivePreview | null): TimeRange | null {
  if (!inserting || inserting.dateStr !== day) return null
  const startMs = inserting.startTime
  let endMs = inserting.endTime
  if (endMs < startMs) {
    const next = new Date(endMs)
    next.setDate(next.getDate() + 1)
    endMs = next.getTime()
  }
  return { startMs, endMs }
}

function timerRuns(timer: TimerStateDto | null | undefined): timer is TimerStateDto & { startedAt: number } {
  return !!timer && timer.isRunning && timer.startedAt != null
}

/** The shown span: 05:30 to 22:00 of the day, widened to keep clusters, now (on today) and the
 *  preview 30 minutes inside it. */
export function timelineSpan(
  day: string,
  clusters: readonly TimelineCluster[],
  isToday: boolean,
  now: number,
  timer: TimerStateDto | null | undefined,
  preview: TimeRange | null,
): TimeRange {
  let start = localTimeOnDay(day, 5, 30)
  let end = localTimeOnDay(day, 22, 0)
  for (const c of clusters) {
    if (c.startMs < start) start = c.startMs - SPAN_MARGIN_MS
    if (c.endMs > end) end = c.endMs + SPAN_MARGIN_MS
  }
  if (isToday) {
    if (now < start) start = now - SPAN_MARGIN_MS
    if (timerRuns(timer) && now > end) end = now + SPAN_MARGIN_MS
  }
  if (preview) {
    if (preview.startMs < start) start = preview.startMs - SPAN_MARGIN_MS
    if (preview.endMs > end) end = preview.endMs + SPAN_MARGIN_MS
  }
  return { startMs: start, endMs: end }
}

/** Ticks at local whole hours across the span, every hour or, on a narrow bar, every two. */
export function computeHourTicks(spanStart: number, spanEnd: number, cssWidth: number): number[] {
  const hours = (spanEnd - spanStart) / HOUR_MS
  if (!(hours > 0)) return []
  const step = cssWidth / hours < MIN_HOUR_PX ? 2 * HOUR_MS : HOUR_MS
  const ticks: number[] = []
  for (let t = localWholeHourAtOrAfter(spanStart); t <= spanEnd; t += step) ticks.push(t)
  return ticks
}

export function timeToX(layout: Pick<TimelineLayout, 'rangeStartMs' | 'rangeEndMs' | 'cssWidth'>, t: number): number {
  const span = layout.rangeEndMs - layout.rangeStartMs
  if (span <= 0) return 0
  const x = ((t - layout.rangeStartMs) / span) * layout.cssWidth
  return Math.min(layout.cssWidth + 2, Math.max(-2, x))
}

export function xToTime(layout: Pick<TimelineLayout, 'rangeStartMs' | 'rangeEndMs' | 'cssWidth'>, x: number): number {
  const r = Math.min(1, Math.max(0, x / Math.max(1, layout.cssWidth)))
  return layout.rangeStartMs + r * (layout.rangeEndMs - layout.rangeStartMs)
}

/** The free stretches from span start − 2 h to span end + 2 h around the occupied ones (clusters at
 *  their snapped bounds, the timer block and the preview, when given). */
export function computeFreeIntervals(
  clusters: readonly TimelineCluster[],
  snappedStarts: readonly number[],
  snappedEnds: readonly number[],
  timerStart: number | null,
  timerEnd: number | null,
  previewStart: number | null,
  previewEnd: number | null,
  spanStart: number,
  spanEnd: number,
): FreeInterval[] {
  const occupied: TimeRange[] = clusters.map((_, i) => ({ startMs: snappedStarts[i]!, endMs: snappedEnds[i]! }))
  if (timerStart != null && timerEnd != null) occupied.push({ startMs: timerStart, endMs: timerEnd })
  if (previewStart != null && previewEnd != null) occupied.push({ startMs: previewStart, endMs: previewEnd })
  occupied.sort((a, b) => a.startMs - b.startMs)
  const merged: TimeRange[] = []
  for (const range of occupied) {
    const last = merged[merged.length - 1]
    if (last && range.startMs <= last.endMs) last.endMs = Math.max(last.endMs, range.endMs)
    else merged.push({ ...range })
  }
  const lo = spanStart - OPEN_END_MS
  const hi = spanEnd + OPEN_END_MS
  const free: FreeInterval[] = []
  const add = (start: number, end: number) => free.push({ start, end, isShort: end - start < SHORT_INTERVAL_MS })
  let pos = lo
  for (const range of merged) {
    if (range.startMs > pos) add(pos, range.startMs)
    pos = Math.max(pos, range.endMs)
  }
  if (pos < hi) add(pos, hi)
  return free
}

export function freeIntervalAt(layout: Pick<TimelineLayout, 'freeIntervals'>, t: number): FreeInterval | null {
  return layout.freeIntervals.find((fi) => fi.start <= t && t <= fi.end) ?? null
}

/** The index of the cluster under a point of the bar, or −1 (only the block band counts). */
export function clusterIndexAt(layout: TimelineLayout, x: number, y: number): number {
  if (y < BLOCK_TOP_PX || y >= BLOCK_TOP_PX + BLOCK_HEIGHT_PX) return -1
  const t = xToTime(layout, x)
  return layout.clusters.findIndex((_, i) => layout.snappedStarts[i]! <= t && t <= layout.snappedEnds[i]!)
}

export function clusterAt(layout: TimelineLayout, x: number, y: number): TimelineCluster | null {
  return layout.clusters[clusterIndexAt(layout, x, y)] ?? null
}

function isOpenStart(fi: FreeInterval, spanStart: number): boolean {
  return fi.start <= spanStart - OPEN_END_MS
}

function isOpenEnd(fi: FreeInterval, spanEnd: number): boolean {
  return fi.end >= spanEnd + OPEN_END_MS
}

/** Where the edges of a fill in this interval snap to: its closed ends, then its local whole hours. */
export function gapSnapPoints(fi: FreeInterval, spanStart: number, spanEnd: number): number[] {
  const points: number[] = []
  if (!isOpenStart(fi, spanStart)) points.push(fi.start)
  if (!isOpenEnd(fi, spanEnd)) points.push(fi.end)
  points.push(...localWholeHoursBetween(fi.start, fi.end))
  return points
}

/** The nearest point within the limit (the first of equally near ones), else the value itself. */
export function snapToNearest(value: number, points: readonly number[], limit: number): number {
  let best = value
  let bestDistance = Infinity
  for (const p of points) {
    const distance = Math.abs(p - value)
    if (distance <= limit && distance < bestDistance) {
      best = p
      bestDistance = distance
    }
  }
  return best
}

/** The range a click on free space at t would fill; a line {t, t} while Shift is held. */
export function proposeGapFill(layout: TimelineLayout, t: number): TimeRange | null {
  const fi = freeIntervalAt(layout, t)
  if (!fi) return null
  if (layout.shiftHeld) return { startMs: t, endMs: t }
  if (fi.isShort) return { startMs: fi.start, endMs: fi.end }
  let a = t - GAP_FILL_MS / 2
  let b = t + GAP_FILL_MS / 2
  if (a < fi.start) {
    a = fi.start
    b = Math.min(fi.end, a + GAP_FILL_MS)
  }
  if (b > fi.end) {
    b = fi.end
    a = Math.max(fi.start, b - GAP_FILL_MS)
  }
  const points = gapSnapPoints(fi, layout.rangeStartMs, layout.rangeEndMs)
  const sa = snapToNearest(a, points, FILL_SNAP_MS)
  const sb = snapToNearest(b, points, FILL_SNAP_MS)
  return sa < sb ? { startMs: sa, endMs: sb } : { startMs: a, endMs: b }
}

/** The anchor of a press on free space: its time snapped within 2 minutes. */
export function pressAnchor(layout: TimelineLayout, t: number): number {
  const fi = freeIntervalAt(layout, t)
  if (!fi) return t
  return snapToNearest(t, gapSnapPoints(fi, layout.rangeStartMs, layout.rangeEndMs), PRESS_SNAP_MS)
}

export interface DragRange extends TimeRange {
  /** The point the moving edge snapped to, or null when it did not snap. */
  snappedTo: number | null
}

/** The range of a drag from the anchor to t, held inside the anchor's free interval. */
export function dragRange(layout: TimelineLayout, anchor: number, t: number): DragRange | null {
  const fi = freeIntervalAt(layout, anchor)
  if (!fi) return null
  let lo = Math.max(fi.start, Math.min(anchor, t))
  let hi = Math.min(fi.end, Math.max(anchor, t))
  const points = gapSnapPoints(fi, layout.rangeStartMs, layout.rangeEndMs)
  let snappedTo: number | null = null
  if (t <= anchor) {
    const snapped = snapToNearest(lo, points, FILL_SNAP_MS)
    if (snapped < hi) {
      if (snapped !== lo) snappedTo = snapped
      lo = snapped
    }
  } else {
    const snapped = snapToNearest(hi, points, FILL_SNAP_MS)
    if (snapped > lo) {
      if (snapped !== hi) snappedTo = snapped
      hi = snapped
    }
  }
  return { startMs: lo, endMs: hi, snappedTo }
}

/** Whether the preview overlaps an entry's cluster or the timer block by more than 2 minutes. */
export function insertingOverlaps(layout: TimelineLayout): boolean {
  const ps = layout.insertingStartMs
  const pe = layout.insertingEndMs
  if (ps == null || pe == null) return false
  const overlaps = (s: number, e: number) => Math.min(pe, e) - Math.max(ps, s) > PREVIEW_OVERLAP_TOLERANCE_MS
  if (layout.clusters.some((c) => overlaps(c.startMs, c.endMs))) return true
  return (
    layout.timerRunning &&
    layout.timerStart != null &&
    layout.timerEnd != null &&
    overlaps(layout.timerStart, layout.timerEnd)
  )
}

/** Lays an overlap cluster's members end to end over its span, each keeping its share of the total. */
export function planOverlapFix(cluster: TimelineCluster): TimelineChange[] | null {
  if (cluster.members.length < 2) return null
  const members = sortByStart(cluster.members)
  const span = cluster.endMs - cluster.startMs
  const total = members.reduce((sum, m) => sum + entryDurationSec(m) * 1000, 0)
  if (span <= 0 || total <= 0) return null
  const changes: TimelineChange[] = []
  let pos = cluster.startMs
  members.forEach((m, i) => {
    const end =
      i === members.length - 1 ? cluster.endMs : pos + Math.round(((entryDurationSec(m) * 1000) / total) * span)
    changes.push({ entryId: entryId(m), newStartMs: pos, newEndMs: end })
    pos = end
  })
  return changes
}

/** Stretches a cluster's outer member into the free interval beside it; never into an open end. */
export function planGapExtension(
  layout: TimelineLayout,
  clusterIndex: number,
  direction: 'left' | 'right',
): TimelineChange | null {
  const cluster = layout.clusters[clusterIndex]
  if (!cluster || cluster.members.length === 0) return null
  const lo = layout.rangeStartMs - OPEN_END_MS
  const hi = layout.rangeEndMs + OPEN_END_MS
  if (direction === 'left') {
    const start = layout.snappedStarts[clusterIndex]
    const fi = layout.freeIntervals.find((f) => f.end === start)
    if (!fi || fi.start <= lo) return null
    let first = cluster.members[0]!
    for (const m of cluster.members) if (entryStartMs(m) < entryStartMs(first)) first = m
    return { entryId: entryId(first), newStartMs: fi.start, newEndMs: entryEndMs(first) }
  }
  const end = layout.snappedEnds[clusterIndex]
  const fi = layout.freeIntervals.find((f) => f.start === end)
  if (!fi || fi.end >= hi) return null
  let last = cluster.members[0]!
  for (const m of cluster.members) if (entryEndMs(m) > entryEndMs(last)) last = m
  return { entryId: entryId(last), newStartMs: entryStartMs(last), newEndMs: fi.end }
}

/** Recomputes every layout field from the inputs, at the given moment. */
export function relayoutTimeline(layout: TimelineLayout, now: number): void {
  layout.clusters = clusterEntries(sortByStart(layout.entries))
  Object.assign(layout, snapAdjacentClusters(layout.clusters))
  layout.isToday = layout.day === localDayOf(now)
  const preview = previewBounds(layout.day, layout.inserting)
  layout.insertingStartMs = preview?.startMs ?? null
  layout.insertingEndMs = preview?.endMs ?? null
  const span = timelineSpan(layout.day, layout.clusters, layout.isToday, now, layout.timerState, preview)
  layout.rangeStartMs = span.startMs
  layout.rangeEndMs = span.endMs
  const timer = layout.timerState
  layout.timerRunning = layout.isToday && timerRuns(timer)
  layout.timerStart = layout.timerRunning ? timer!.startedAt : null
  layout.timerEnd = layout.timerRunning ? now : null
  const withPreview = preview && !layout.shiftHeld
  layout.freeIntervals = computeFreeIntervals(
    layout.clusters,
    layout.snappedStarts,
    layout.snappedEnds,
    layout.timerStart,
    layout.timerEnd,
    withPreview ? preview.startMs : null,
    withPreview ? preview.endMs : null,
    layout.rangeStartMs,
    layout.rangeEndMs,
  )
  layout.hourTicks = computeHourTicks(layout.rangeStartMs, layout.rangeEndMs, layout.cssWidth)
}
