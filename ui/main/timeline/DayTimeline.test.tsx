// The card in jsdom with a recording 2D context in place of the canvas: it mounts, draws once and stops,
// takes a click on free space to the host, and shows an overlap's members in its tooltip.
import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { createRecordingContext, type RecordingContext } from '../../test-support/recordingCanvas'
import { draftEntry, worklogEntry } from '../../test-support/timelineEntries'
import { renderWithTheme } from '../../test-support/render'
import { DayTimeline, OverlapTooltipContent } from './DayTimeline'
import { clusterEntries, localTimeOnDay, sortByStart } from './layout'

const DAY = '2026-06-15'
const at = (h: number, m = 0) => localTimeOnDay(DAY, h, m)

let layer: DataLayer | null = null
let recording: RecordingContext

beforeEach(async () => {
  layer = await setUpDataLayer()
  recording = createRecordingContext()
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => recording.ctx as never)
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(990)
})

afterEach(() => {
  vi.restoreAllMocks()
  tearDownDataLayer(layer)
  layer = null
})

async function frames(n = 3): Promise<void> {
  for (let i = 0; i < n; i++) await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())))
}

describe('DayTimeline', () => {
  it('draws the day once, then stops drawing while nothing changes', async () => {
    const entries = [worklogEntry('w1', at(9), 3600)]
    render(<DayTimeline day={DAY} entries={entries} onGapClick={() => {}} />, { wrapper: layer!.wrapper })
    expect(screen.getByText('Day timeline')).toBeTruthy()
    expect(screen.getByText('for more functions')).toBeTruthy()
    await frames()
    const canvas = screen.getByTestId('day-timeline-canvas') as HTMLCanvasElement
    expect(canvas.style.width).toBe('990px')
    expect(recording.texts.some((t) => t.text === '9')).toBe(true)
    const drawn = recording.calls.filter((c) => c.name === 'drawImage').length
    expect(drawn).toBeGreaterThan(0)
    await frames(5)
    expect(recording.calls.filter((c) => c.name === 'drawImage').length).toBe(drawn)
  })

  it('hands a click on free space to the host as the proposed hour', async () => {
    const onGapClick = vi.fn()
    render(<DayTimeline day={DAY} entries={[]} onGapClick={onGapClick} />, { wrapper: layer!.wrapper })
    await frames()
    const canvas = screen.getByTestId('day-timeline-canvas')
    // 05:30–22:00 on 990 px: 60 px an hour, so x 280 is 10:10.
    fireEvent.pointerMove(canvas, { clientX: 280, clientY: 20, pointerId: 1 })
    await frames(1)
    expect(screen.getByTestId('day-timeline-label').textContent).toBe('09:40 – 10:40 · 1h')
    fireEvent.pointerDown(canvas, { clientX: 280, clientY: 20, pointerId: 1, button: 0, buttons: 1 })
    fireEvent.pointerUp(canvas, { clientX: 280, clientY: 20, pointerId: 1, button: 0 })
    expect(onGapClick).toHaveBeenCalledExactlyOnceWith(at(9, 40), at(10, 40))
  })
})

describe('the overlap tooltip', () => {
  const members = sortByStart([worklogEntry('w1', at(9), 3600, 'KV-7'), draftEntry('d1', at(9, 30), 3600)])
  const cluster = clusterEntries(members)[0]!
  const hover = { kind: 'cluster' as const, cluster, leftPx: 0, widthPx: 90 }

  it('lists the members, a draft as "Tracking"', () => {
    renderWithTheme(<OverlapTooltipContent hover={hover} shiftHeld={false} />)
    expect(screen.getByText('2 overlapping entries')).toBeTruthy()
    expect(screen.getByText('KV-7 · 09:00–10:00 · 1h')).toBeTruthy()
    expect(screen.getByText('Tracking · 09:30–10:30 · 1h')).toBeTruthy()
  })

  it('with Shift shows what the fix makes of each', () => {
    renderWithTheme(<OverlapTooltipContent hover={hover} shiftHeld />)
    expect(screen.getByText('Fix 2 overlapping entries')).toBeTruthy()
    expect(screen.getByText('KV-7 · 09:00–10:00 · 1h → 09:00–09:45 · 45m')).toBeTruthy()
    expect(screen.getByText('Tracking · 09:30–10:30 · 1h → 09:45–10:30 · 45m')).toBeTruthy()
  })
})
