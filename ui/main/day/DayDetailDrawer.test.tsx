// The day drawer: its day's rows in time order, the gap markers on their own rows, the total, and
// the way to the time log.
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { draftEntry, issue, jiraEntry } from '../reports/fixtures'
import { DayDetailDrawer, DRAWER_SETTLE_MS } from './DayDetailDrawer'
import type { DayGap } from './dayRules'
import { PATIENCE_MS } from '../../test-support/patience'

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.useRealTimers()
})

const at = (h: number, m: number, day = 3) => new Date(2025, 1, day, h, m)

describe('DayDetailDrawer', () => {
  it("lists the day's entries once settled, with each gap marker after its own row", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    layer = await setUpDataLayer()
    const entries = [
      jiraEntry(at(11, 0), 10 * 60, issue('KV-3', 'Third')),
      jiraEntry(at(9, 0), 3600, issue('KV-1', 'First')),
      draftEntry(at(10, 20), 20 * 60),
      jiraEntry(at(9, 0, 4), 3600, issue('KV-9', 'Next day')),
      jiraEntry(at(12, 0), 40, issue('KV-4', 'Short')),
    ]
    const gaps: DayGap[] = []
    render(
      <DayDetailDrawer
        dateKey="2025-02-03"
        open
        entries={entries}
        dailyGoalSec={8 * 3600}
        holidayName="Founders Day"
        onClose={() => {}}
        onNavigateToTimelog={() => {}}
        onFillGap={(gap) => gaps.push(gap)}
      />,
      { wrapper: layer.wrapper },
    )
    expect(screen.getByTestId('drawer-date').textContent).toBe('3 February')
    expect(screen.getByText('Monday')).toBeTruthy()
    expect(screen.getByText('🎉 Founders Day')).toBeTruthy()
    expect(screen.queryAllByTestId('day-entry')).toHaveLength(0)
    act(() => {
      vi.advanceTimersByTime(DRAWER_SETTLE_MS)
    })
    const list = screen.getByTestId('day-detail-drawer')
    const sequence = [...list.querySelectorAll('[data-testid="day-entry"], [data-testid="gap-marker"]')].map((node) =>
      node.getAttribute('data-testid') === 'gap-marker' ? `gap ${node.textContent}` : node.textContent,
    )
    expect(sequence).toEqual([
      'KV-1First09:00 → 10:001h',
      'gap 10:00 → 10:20Fill gap',
      'Draft — assign a ticket later10:20 → 10:4020m',
      'gap 10:40 → 11:00Fill gap',
      'KV-3Third11:00 → 11:1010m',
      'gap 11:10 → 12:00Fill gap',
      'KV-4Short12:00 → 12:000m',
    ])
    expect(screen.getByTestId('day-total').textContent).toBe('1h 30m')
    fireEvent.click(within(screen.getAllByTestId('gap-marker')[1]!).getByText('Fill gap'))
    expect(gaps.map((g) => [g.gapStartTime, g.gapEndTime, g.durationMinutes, g.dateStr])).toEqual([
      ['10:40', '11:00', 20, '2025-02-03'],
    ])
  })

  it('totals the day as its rows read: timer seconds left over add no minute', async () => {
    layer = await setUpDataLayer()
    const entries = [
      jiraEntry(at(9, 0), 4_540, issue('KV-1', 'First')),
      jiraEntry(at(11, 0), 3_630, issue('KV-2', 'Second')),
      draftEntry(at(13, 0), 930),
    ]
    render(
      <DayDetailDrawer
        dateKey="2025-02-03"
        open
        entries={entries}
        dailyGoalSec={8 * 3600}
        onClose={() => {}}
        onNavigateToTimelog={() => {}}
        onFillGap={() => {}}
      />,
      { wrapper: layer.wrapper },
    )
    expect(screen.getByTestId('day-total').textContent).toBe('2h 30m')
  })

  it('says when a day has no entries and opens the day in the time log', async () => {
    layer = await setUpDataLayer({
      native: { config: { baseUrl: 'https://kv.example', email: 'a@example.com', apiToken: 't' } },
    })
    const opened: string[] = []
    const onDay = (event: Event) => opened.push(String((event as CustomEvent).detail))
    window.addEventListener('timelog:open-day', onDay)
    let navigated = 0
    render(
      <DayDetailDrawer
        dateKey="2025-02-05"
        open
        entries={[]}
        dailyGoalSec={8 * 3600}
        onClose={() => {}}
        onNavigateToTimelog={() => {
          navigated += 1
        }}
        onFillGap={() => {}}
      />,
      { wrapper: layer.wrapper },
    )
    await vi.waitFor(() => expect(screen.getByText('No entries for this day')).toBeTruthy(), { timeout: PATIENCE_MS })
    expect(screen.getByTestId('day-total').textContent).toBe('0m')
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Open in Time Log' }))
    })
    await vi.waitFor(() => expect(navigated).toBe(1), { timeout: PATIENCE_MS })
    expect(opened).toEqual(['2025-02-05'])
    expect(layer.native.callsOf('get_worklog_range').length).toBeGreaterThan(0)
    window.removeEventListener('timelog:open-day', onDay)
  })
})
