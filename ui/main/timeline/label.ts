// The live label in the timeline's header: what the pointer proposes, draws or is over. Issue keys come
// from Jira, so the label is built from text nodes and never parsed as markup.
import type { TimeLogEntry } from '../../shared/query/entries'
import { entryDurationSec, entryId } from '../../shared/query/entries'
import {
  MINUTE_MS,
  entryEndMs,
  entryStartMs,
  planGapExtension,
  sortByStart,
  xToTime,
  type TimelineCluster,
} from './layout'
import type { TimelineState } from './state'
import type { Tween } from './tween'

export const LABEL_FADE_MS = 120

/** "HH:mm" of an instant, local. */
export function clockText(ms: number): string {
  const d = new Date(ms)
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
}

export function rangeText(startMs: number, endMs: number): string {
  return `${clockText(startMs)} – ${clockText(endMs)}`
}

/** "2h 5m", "2h" or "5m"; "0m" for nothing or less. */
export function minutesText(minutes: number): string {
  if (minutes <= 0) return '0m'
  const h = Math.floor(minutes / 60)
  const m = minutes % 60
  if (h > 0 && m > 0) return `${h}h ${m}m`
  return h > 0 ? `${h}h` : `${m}m`
}

/** A duration in seconds in whole minutes ("0m" under a minute). */
export function secondsText(seconds: number): string {
  return minutesText(Math.floor(seconds / 60))
}

/** The key an entry shows: its issue's, or "Tracking" for a draft. */
export function entryKey(entry: TimeLogEntry): string {
  return entry.kind === 'jira' ? entry.issue.issueKey : 'Tracking'
}

export function firstMember(cluster: TimelineCluster): TimeLogEntry | undefined {
  return sortByStart(cluster.members)[0]
}

export type LabelPart = { text: string; bold?: boolean; secondary?: boolean } | { arrow: true }

export interface TimelineLabel {
  /** The label as plain text (with "→" for the arrows): what decides whether the page is touched. */
  text: string
  parts: LabelPart[]
}

const EMPTY: TimelineLabel = { text: '', parts: [] }

function label(...parts: LabelPart[]): TimelineLabel {
  return { text: parts.map((p) => ('arrow' in p ? ' → ' : p.text)).join(''), parts }
}

const plain = (text: string): TimelineLabel => label({ text })
const rangeMinutes = (startMs: number, endMs: number) => Math.round((endMs - startMs) / MINUTE_MS)

/** What the header says for the current state (first matching case). */
export function timelineLabel(s: TimelineState): TimelineLabel {
  const it = s.interaction
  if (it.mode === 'drag') {
    const m = rangeMinutes(it.startMs, it.endMs)
    return m < 1 ? plain('Drawing…') : plain(`${rangeText(it.startMs, it.endMs)} · ${minutesText(m)}`)
  }
  if (s.shiftGapHoverActive && s.shiftGapHoverFi && s.latestPointer) {
    const fi = s.shiftGapHoverFi
    const left = s.clusters.findIndex((_, i) => s.snappedEnds[i] === fi.start)
    const right = s.clusters.findIndex((_, i) => s.snappedStarts[i] === fi.end)
    const leftCluster = s.clusters[left]
    const rightCluster = s.clusters[right]
    if (leftCluster && rightCluster) {
      const pointer = Math.round(xToTime(s, s.latestPointer.x) / MINUTE_MS) * MINUTE_MS
      const leftEntry = firstMember(leftCluster)
      const rightEntry = firstMember(rightCluster)
      return label(
        { text: leftEntry ? entryKey(leftEntry) : '', bold: true, secondary: true },
        { text: ` · ${clockText(s.snappedStarts[left]!)}` },
        { arrow: true },
        { text: clockText(pointer) },
        { arrow: true },
        { text: `${clockText(s.snappedEnds[right]!)} · ` },
        { text: rightEntry ? entryKey(rightEntry) : '', bold: true },
      )
    }
  }
  const hovered = s.hoveredCluster
  if (s.shiftHeld && hovered && hovered.members.length > 1) {
    return plain(`Fix ${hovered.members.length} overlapping entries · click to apply`)
  }
  if (s.shiftHeld && s.hoveredArrowDir && s.hoveredArrowClusterIdx >= 0) {
    const plan = planGapExtension(s, s.hoveredArrowClusterIdx, s.hoveredArrowDir)
    const entry = plan && s.clusters[s.hoveredArrowClusterIdx]?.members.find((m) => entryId(m) === plan.entryId)
    if (plan && entry) {
      const start = entryStartMs(entry)
      const end = entryEndMs(entry)
      return label(
        { text: entryKey(entry), bold: true },
        { text: ` · ${rangeText(start, end)} · ${secondsText(entryDurationSec(entry))}` },
        { arrow: true },
        {
          text: `${rangeText(plan.newStartMs, plan.newEndMs)} · ${minutesText(rangeMinutes(plan.newStartMs, plan.newEndMs))}`,
        },
      )
    }
  }
  if (hovered) {
    if (hovered.members.length > 1) return plain(`${hovered.members.length} overlapping entries`)
    const entry = hovered.members[0]!
    return label(
      { text: entryKey(entry), bold: true },
      { text: ` · ${rangeText(entryStartMs(entry), entryEndMs(entry))} · ${secondsText(entryDurationSec(entry))}` },
    )
  }
  if (it.mode === 'hover')
    return plain(`${rangeText(it.startMs, it.endMs)} · ${minutesText(rangeMinutes(it.startMs, it.endMs))}`)
  return EMPTY
}

/** Replaces the element's content with the label's parts, as text nodes and styled spans. */
export function renderLabel(el: HTMLElement, value: TimelineLabel): void {
  const doc = el.ownerDocument
  const nodes: Node[] = value.parts.map((part) => {
    if ('arrow' in part) {
      const arrow = doc.createElement('span')
      arrow.className = 'tl-label-arrow'
      arrow.setAttribute('aria-hidden', 'true')
      arrow.textContent = '→'
      return arrow
    }
    if (!part.bold && !part.secondary) return doc.createTextNode(part.text)
    const span = doc.createElement('span')
    if (part.bold) span.style.fontWeight = '700'
    if (part.secondary) span.style.color = 'var(--kv-secondary-plainColor)'
    span.textContent = part.text
    return span
  })
  el.replaceChildren(...nodes)
}

/**
 * Writes the label to the element when its text changed, and fades it in or out when it turns
 * non-empty or empty. Returns whether the fade started.
 */
export function updateTimelineLabel(s: TimelineState, el: HTMLElement | null, now: number): boolean {
  const value = timelineLabel(s)
  if (el && value.text !== s.prevLabelText) renderLabel(el, value)
  s.prevLabelText = value.text
  const has = value.text !== ''
  if (has === s.prevHasLabel) return false
  s.prevHasLabel = has
  fade(s.headerLabelOpacity, has ? 1 : 0, now)
  return true
}

function fade(tween: Tween, target: number, now: number): void {
  tween.set(target, LABEL_FADE_MS, now)
}
