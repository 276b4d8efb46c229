// The drawing checked through a recording context: what is filled and stroked where, not pixels.
import { describe, expect, it } from 'vitest'
import { createRecordingContext, type PaintOp } from '../../test-support/recordingCanvas'
import { worklogEntry } from '../../test-support/timelineEntries'
import { drawTimeline } from './draw'
import { localTimeOnDay, relayoutTimeline, timeToX } from './layout'
import { createTimelineState, type TimelineState } from './state'
import { cssColour, parseColour, type TimelineTokens } from './tokens'

const DAY = '2026-06-15'
const at = (h: number, m = 0) => localTimeOnDay(DAY, h, m)
const NOT_TODAY = at(12) + 30 * 86_400_000

const TOKENS: TimelineTokens = {
  bgBarBase: parseColour('#101010'),
  bgBarAlpha: 0.2,
  divider: parseColour('#202020'),
  primarySoftBg: parseColour('#303030'),
  primarySoftColor: parseColour('#404040'),
  primaryOutlinedBorder: parseColour('#505050'),
  primarySolidBg: parseColour('#606060'),
  secondarySoftBg: parseColour('#707070'),
  secondaryOutlinedBorder: parseColour('#808080'),
  secondarySoftColor: parseColour('#909090'),
  secondaryPlainColor: parseColour('#a0a0a0'),
  warningSoftBg: parseColour('#b0b0b0'),
  warningOutlinedBorder: parseColour('#c0c0c0'),
  warningSoftColor: parseColour('#d0d0d0'),
  textTertiary: parseColour('#e0e0e0'),
}
const BORDER = cssColour(TOKENS.primaryOutlinedBorder)

function timeline(entries: [number, number, string][]): TimelineState {
  const s = createTimelineState(DAY)
  s.cssWidth = 990
  s.entries = entries.map(([start, end, id]) => worklogEntry(id, start, (end - start) / 1000))
  relayoutTimeline(s, NOT_TODAY)
  return s
}

function blockOutline(paints: PaintOp[], x0: number, x1: number): PaintOp {
  const outline = paints.find(
    (p) =>
      p.kind === 'stroke' &&
      p.style === BORDER &&
      p.lineDash.length === 0 &&
      Math.min(...p.segments.flatMap((g) => [g.from[0], g.to[0]])) === x0 &&
      Math.max(...p.segments.flatMap((g) => [g.from[0], g.to[0]])) === x1,
  )
  if (!outline) throw new Error(`no outline from ${x0} to ${x1}`)
  return outline
}

function hasVerticalEdgeAt(op: PaintOp, x: number): boolean {
  return op.segments.some((g) => g.from[0] === x && g.to[0] === x && g.from[1] !== g.to[1])
}

describe('drawTimeline', () => {
  it('draws a snapped pair as one band: the first block has no right edge, the junction one edge', () => {
    const s = timeline([
      [at(9), at(10), 'w1'],
      [at(10, 4), at(11), 'w2'],
      [at(13), at(14), 'w3'],
    ])
    const rec = createRecordingContext()
    drawTimeline(rec.ctx, s, TOKENS, NOT_TODAY)
    const [a0, a1, b1, c0, c1] = [at(9), at(10), at(11), at(13), at(14)].map((t) => timeToX(s, t))
    const first = blockOutline(rec.paints, a0!, a1!)
    const second = blockOutline(rec.paints, a1!, b1!)
    const alone = blockOutline(rec.paints, c0!, c1!)
    expect(hasVerticalEdgeAt(first, a0!)).toBe(true)
    expect(hasVerticalEdgeAt(first, a1!)).toBe(false)
    expect(hasVerticalEdgeAt(second, a1!)).toBe(true)
    expect(hasVerticalEdgeAt(second, b1!)).toBe(true)
    expect(hasVerticalEdgeAt(alone, c1!)).toBe(true)
    // The square junction: no rounding arc ends on the meeting edge.
    expect(first.segments.filter((g) => g.to[0] === a1!).every((g) => g.to[1] === 4 || g.to[1] === 42)).toBe(true)
  })

  it('outlines a selected block fully even where it joins its neighbour', () => {
    const s = timeline([
      [at(9), at(10), 'w1'],
      [at(10, 4), at(11), 'w2'],
    ])
    s.selectedEntryId = 'w1'
    s.selectedHighlight.set(1, 0, 0)
    const rec = createRecordingContext()
    drawTimeline(rec.ctx, s, TOKENS, NOT_TODAY)
    const [a0, a1] = [at(9), at(10)].map((t) => timeToX(s, t))
    const selectedBorder = rec.paints.find(
      (p) =>
        p.kind === 'stroke' &&
        p.style === cssColour(TOKENS.primarySolidBg) &&
        p.lineWidth === 1.5 &&
        hasVerticalEdgeAt(p, a1!) &&
        hasVerticalEdgeAt(p, a0!),
    )
    expect(selectedBorder).toBeDefined()
    // Drawn last, over its neighbour.
    const lastBorder = rec.paints.filter((p) => p.kind === 'stroke' && p.lineDash.length === 0).at(-1)
    expect(lastBorder).toBe(selectedBorder)
  })

  it('labels the hours without a leading zero and draws no now line on another day', () => {
    const s = timeline([])
    const rec = createRecordingContext()
    drawTimeline(rec.ctx, s, TOKENS, NOT_TODAY)
    expect(rec.texts.map((t) => t.text)).toEqual(Array.from({ length: 17 }, (_, i) => String(i + 6)))
    expect(rec.texts.every((t) => t.y === 49 && t.fillStyle === cssColour(TOKENS.textTertiary))).toBe(true)
    expect(rec.paints.some((p) => p.style === cssColour(TOKENS.secondaryPlainColor))).toBe(false)
  })

  it('on today before 05:30 puts the now line 30 minutes from the left end', () => {
    const s = timeline([])
    const now = at(4, 10)
    relayoutTimeline(s, now)
    const rec = createRecordingContext()
    drawTimeline(rec.ctx, s, TOKENS, now)
    const line = rec.paints.find((p) => p.style === cssColour(TOKENS.secondaryPlainColor))
    const expectedX = ((30 * 60_000) / (s.rangeEndMs - s.rangeStartMs)) * s.cssWidth
    expect(line?.segments[0]?.from[0]).toBeCloseTo(expectedX - 0.75, 6)
  })
})
