import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { createWorklog } from '../../shared/commands/client'
import { queryKeys } from '../../shared/query/keys'
import { toJqlDates } from '../../shared/time/jira'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../test-support/configHarness'
import { HOLIDAY_DATA_VERSION, resetHolidayState, yearEndMs } from '../calendar/holidays'
import { CalendarView } from './CalendarView'
import type { FillGap } from '../timeline/records'
import { PATIENCE_MS } from '../../test-support/patience'

// Sunday 15 March 2026, 10:00.
const NOW = new Date(2026, 2, 15, 10)
const ISSUES = [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }]
const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const HOLIDAYS = {
  2026: {
    region: 'CZ',
    year: 2026,
    entries: [
      { date: '2026-03-03', name: 'Founders Day' },
      { date: '2026-03-04', name: '' },
    ],
    expiresAt: yearEndMs(2026),
    dataVersion: HOLIDAY_DATA_VERSION,
  },
}

let h: ConfigHarness | null = null
let props: {
  onDrawerOpenChange: Mock<(open: boolean) => void>
  onNavigateToTimelog: Mock<() => void>
  onFillGapChange: Mock<(gap: FillGap | null) => void>
}

beforeEach(() => {
  // jsdom does not scroll; the select's option list asks it to.
  Element.prototype.scrollIntoView ??= function scrollIntoView() {}
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
  resetHolidayState()
  window.matchMedia = ((query: string) => ({
    matches: query.includes('reduced-motion'),
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  })) as typeof window.matchMedia
  props = {
    onDrawerOpenChange: vi.fn<(open: boolean) => void>(),
    onNavigateToTimelog: vi.fn<() => void>(),
    onFillGapChange: vi.fn<(gap: FillGap | null) => void>(),
  }
})

afterEach(() => {
  vi.useRealTimers()
  tearDownConfig(h)
  h = null
})

async function mount(freeDays: string[] = []) {
  h = await setUpConfig({
    native: { config: CONFIG, issues: ISSUES },
    uds: { 'public-holidays-cache': HOLIDAYS, 'supabase-free-days': freeDays },
    hosted: (hosted, userId) => {
      for (const day of freeDays) hosted.seed('free_days', { user_id: userId, day })
    },
  })
  await createWorklog('10001', new Date(2026, 2, 2, 9).getTime(), 4 * 3600)
  await createWorklog('10001', new Date(2026, 2, 10, 9).getTime(), 8 * 3600 + 1800)
  await createWorklog('10001', new Date(2025, 10, 3, 9).getTime(), 3600)
  const Wrapper = h.wrapper
  render(
    <Wrapper>
      <CalendarView {...props} />
    </Wrapper>,
  )
  await waitFor(() => expect(card('2026-03-10').textContent).toContain('8.5h'))
}

const card = (key: string) => document.querySelector(`[data-day-card="${key}"]`) as HTMLElement

describe('the calendar', () => {
  it('shows each day against the goal, with holidays, free days, weekends and future days marked', async () => {
    await mount(['2026-03-05'])
    expect(document.querySelectorAll('[data-day-card]')).toHaveLength(31)
    expect(document.querySelectorAll('[data-empty-cell]')).toHaveLength(6 + 5)
    expect(card('2026-03-02').textContent).toBe('024h')
    expect(card('2026-03-02').style.background).toContain('54.0%')
    expect(card('2026-03-02').getAttribute('data-colour')).toBe('primary')
    await waitFor(() => expect(card('2026-03-03').textContent).toContain('Founders Day'))
    expect(card('2026-03-04').textContent).toContain('Holiday')
    expect(card('2026-03-05').textContent).toContain('Free')
    expect(card('2026-03-05').getAttribute('data-colour')).toBe('secondary')
    expect(card('2026-03-07').getAttribute('data-colour')).toBe('secondary')
    expect(card('2026-03-16').getAttribute('data-future')).toBe('true')
    expect(within(card('2026-03-16')).getByTestId('day-hours').textContent).toBe('–')
    await waitFor(() => expect(screen.getByTestId('calendar-total').textContent).toBe('12h 30m'), {
      timeout: PATIENCE_MS,
    })
  })

  it('toggles a free day from the context menu and the change reaches the hosted service', async () => {
    await mount()
    fireEvent.contextMenu(card('2026-03-09'), { clientX: 40, clientY: 50 })
    fireEvent.click(screen.getByRole('menuitem', { name: 'Mark as free day' }))
    expect(screen.queryByRole('menu')).toBeNull()
    await waitFor(() => expect(card('2026-03-09').textContent).toContain('Free'))
    await waitFor(async () => expect(await h!.hosted.tables.freeDays.listDays(h!.userId)).toEqual(['2026-03-09']))
    fireEvent.contextMenu(card('2026-03-09'), { clientX: 40, clientY: 50 })
    fireEvent.click(screen.getByRole('menuitem', { name: 'Mark as working day' }))
    await waitFor(() => expect(card('2026-03-09').textContent).not.toContain('Free'))
    await waitFor(async () => expect(await h!.hosted.tables.freeDays.listDays(h!.userId)).toEqual([]))
  })

  it('a pressure click toggles the day, and the click right after it does not open the drawer', async () => {
    await mount(['2026-03-11'])
    const force = new Event('webkitmouseforcedown', { bubbles: true, cancelable: true })
    act(() => {
      card('2026-03-11').dispatchEvent(force)
    })
    expect(force.defaultPrevented).toBe(true)
    expect(card('2026-03-11').textContent).not.toContain('Free')
    fireEvent.click(card('2026-03-11'))
    expect(screen.getByTestId('day-detail-drawer').getAttribute('data-open')).toBe('false')
    expect(h!.bridge.native.callsOf('haptic_feedback').map((c) => c.args)).toEqual([{ pattern: 'levelChange' }])
    vi.setSystemTime(NOW.getTime() + 701)
    fireEvent.click(card('2026-03-11'))
    expect(screen.getByTestId('day-detail-drawer').getAttribute('data-open')).toBe('true')
  })

  it('opens the drawer on a day; presses in it, in a dropdown or the fill-gap form keep it, a press elsewhere closes it', async () => {
    await mount()
    fireEvent.click(card('2026-03-10'))
    const drawer = screen.getByTestId('day-detail-drawer')
    expect(drawer.getAttribute('data-open')).toBe('true')
    expect(props.onDrawerOpenChange).toHaveBeenLastCalledWith(true)
    await waitFor(() => expect(within(drawer).getAllByTestId('day-entry')).toHaveLength(1))
    expect(within(drawer).getByTestId('day-total').textContent).toBe('8h 30m')
    const outside = (element: Element) => fireEvent.pointerDown(element)
    outside(within(drawer).getByText('Tuesday'))
    const portal = document.createElement('div')
    portal.setAttribute('data-portal', 'true')
    portal.innerHTML = '<div class="mantine-Popover-dropdown"><div role="option">x</div></div>'
    document.body.appendChild(portal)
    outside(portal.querySelector('.mantine-Popover-dropdown')!)
    const fill = document.createElement('div')
    fill.setAttribute('data-fill-gap-drawer', 'true')
    fill.innerHTML = '<input />'
    document.body.appendChild(fill)
    outside(fill.querySelector('input')!)
    outside(card('2026-03-02'))
    expect(drawer.getAttribute('data-open')).toBe('true')
    outside(screen.getByText('Calendar overview'))
    expect(drawer.getAttribute('data-open')).toBe('false')
    expect(props.onDrawerOpenChange).toHaveBeenLastCalledWith(false)
    expect(props.onFillGapChange).not.toHaveBeenCalled()
    portal.remove()
    fill.remove()
  })

  it('"Open in Time Log" loads the day into the cache, announces it and moves to the time log', async () => {
    await mount()
    const days: unknown[] = []
    const listener = (event: Event) => days.push((event as CustomEvent).detail)
    window.addEventListener('timelog:open-day', listener)
    fireEvent.contextMenu(card('2026-03-10'), { clientX: 10, clientY: 10 })
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open in Time Log' }))
    await waitFor(() => expect(props.onNavigateToTimelog).toHaveBeenCalledTimes(1))
    window.removeEventListener('timelog:open-day', listener)
    expect(days).toEqual(['2026-03-10'])
    const day = new Date(2026, 2, 10)
    const { startDate, endDate } = toJqlDates(day, day)
    expect(h!.cache.getQueryData(queryKeys.worklogRange(startDate, endDate))).toBeDefined()
    expect(props.onFillGapChange).toHaveBeenCalledWith(null)
    expect(screen.queryByRole('menu')).toBeNull()
  })

  it("switches periods: last year's November, back to this year resets the month to January; the year grid shows months to date", async () => {
    await mount()
    const select = (label: string, option: string) => {
      fireEvent.click(document.querySelector(`input[aria-label="${label}"]`)!)
      const choice = [...document.querySelectorAll('[role="option"]')].find((element) => element.textContent === option)
      fireEvent.click(choice!)
    }
    select('Year', '2025')
    select('Month', 'November')
    await waitFor(() => expect(card('2025-11-03').textContent).toContain('1h'))
    expect(screen.getByTestId('calendar-total').textContent).toBeDefined()
    select('Year', '2026')
    await waitFor(() => expect(card('2026-01-01')).toBeTruthy())
    expect((document.querySelector('input[aria-label="Month"]') as HTMLInputElement).value).toBe('January')
    fireEvent.click(screen.getByRole('button', { name: 'Yearly' }))
    await waitFor(() => expect(document.querySelectorAll('[data-month-card]')).toHaveLength(3))
    expect(screen.getByText('Year total')).toBeTruthy()
    await waitFor(() =>
      expect(document.querySelector('[data-month-card="2"] [data-testid="month-hours"]')?.textContent).toBe('12.5h'),
    )
  })
})
