import { act, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createWorklog, startTimer } from '../../shared/commands/client'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../test-support/configHarness'
import { HOLIDAY_DATA_VERSION, resetHolidayState, yearEndMs } from '../calendar/holidays'
import { GoalsView } from './GoalsView'
import { PATIENCE_MS } from '../../test-support/patience'

// Monday 16 March 2026, 10:00: the 10th working day of a month of 21 (Friday the 6th is a holiday).
const NOW = new Date(2026, 2, 16, 10)
const ISSUES = [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }]
const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const HOLIDAYS = {
  2026: {
    region: 'CZ',
    year: 2026,
    entries: [{ date: '2026-03-06', name: 'Founders Day' }],
    expiresAt: yearEndMs(2026),
    dataVersion: HOLIDAY_DATA_VERSION,
  },
}

let h: ConfigHarness | null = null

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
  resetHolidayState()
})

afterEach(() => {
  vi.useRealTimers()
  tearDownConfig(h)
  h = null
})

async function mount(freeDays: string[] = [], holidays: object = HOLIDAYS, beforeRender?: () => Promise<unknown>) {
  h = await setUpConfig({
    native: { config: CONFIG, issues: ISSUES },
    uds: { 'public-holidays-cache': holidays, 'supabase-free-days': freeDays },
    hosted: (hosted, userId) => {
      for (const day of freeDays) hosted.seed('free_days', { user_id: userId, day })
    },
  })
  // 72 h: eight hours on each of nine working days before today.
  for (const day of [2, 3, 4, 5, 9, 10, 11, 12, 13])
    await createWorklog('10001', new Date(2026, 2, day, 8).getTime(), 8 * 3600)
  await beforeRender?.()
  const Wrapper = h.wrapper
  render(
    <Wrapper>
      <GoalsView />
    </Wrapper>,
  )
}

const text = (id: string) => screen.getByTestId(id).textContent

describe('the goals screen', () => {
  it('matches a hand-computed month; a running timer counts on the cards but not in the pace figures', async () => {
    // Running before the screen opens: its first read of the timer has it (a timer started later
    // shows at the next poll, a second on, which a busy machine may take longer than a wait here).
    await mount([], HOLIDAYS, () => startTimer('ABC-1', '10001', new Date(2026, 2, 16, 9).getTime()))
    await waitFor(() => expect(text('figure-logged')).toBe('72h 0m'))
    await waitFor(() => expect(text('goals-pill')).toBe('10 / 21 work days elapsed'))
    expect(text('goals-subtitle')).toBe('March 2026 · 8h daily goal')
    expect(text('figure-expected')).toBe('80h 0m')
    expect(text('figure-difference')).toBe('\u22128h 0m')
    expect(screen.getByTestId('figure-difference').style.color).toBe('var(--kv-danger-500)')
    expect(text('figure-remaining')).toBe('11')
    const month = screen.getByTestId('goal-card-this-month')
    expect(month.textContent).toContain('21 working days · 8h each = 168h total')
    // The running timer's state arrives after the worklogs: on a busy machine well past waitFor's usual second.
    await waitFor(
      () => expect(within(screen.getByTestId('goal-card-today')).getByTestId('goal-total').textContent).toBe('1h 0m'),
      { timeout: PATIENCE_MS },
    )
    expect(within(month).getByTestId('goal-total').textContent).toBe('73h 0m')
    expect(text('figure-logged')).toBe('72h 0m')
    expect(within(month).getByTestId('goal-status').textContent).toBe('43%')
  })

  it('follows "daily-goal-changed"', async () => {
    await mount()
    await waitFor(() => expect(text('figure-expected')).toBe('80h 0m'))
    act(() => h!.bridge.native.emit('daily-goal-changed', 6))
    await waitFor(() => expect(text('goals-subtitle')).toBe('March 2026 · 6h daily goal'))
    expect(text('figure-expected')).toBe('60h 0m')
    expect(text('figure-difference')).toBe('+12h 0m')
  })

  it.each<[string, string[], object, string, string]>([
    [
      'a free day',
      ['2026-03-16'],
      HOLIDAYS,
      "Monday, 16 March — you've marked today as a free day.",
      '9 / 20 work days elapsed',
    ],
    [
      'a holiday',
      [],
      { 2026: { ...HOLIDAYS[2026], entries: [{ date: '2026-03-16', name: 'Spring Day' }] } },
      'Monday, 16 March — Spring Day — enjoy your day off!',
      '10 / 21 work days elapsed',
    ],
  ])('today as %s shows the note instead of progress', async (_what, freeDays, holidays, note, pill) => {
    await mount(freeDays, holidays)
    await waitFor(() => expect(text('today-note')).toBe(note))
    await waitFor(() => expect(text('goals-pill')).toBe(pill))
  })
})
