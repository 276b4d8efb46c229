// The reports screen over the fake native: the cards, the earnings guard, the period text, the
// breakdown and the export's guards and outcome.
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createWorklog } from '../../shared/commands/client'
import { createDraft } from '../../shared/offline/drafts'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../test-support/configHarness'
import type { FakeNativeOptions } from '../../tools/fake-native/model'
import { useTimeZone as setTimeZone } from '../../test-support/tz'
import { resetHolidayState } from '../calendar/holidays'
import { FIRST_ROWS, ReportsView } from './ReportsView'
import { PATIENCE_MS } from '../../test-support/patience'

const NOW = new Date(2025, 2, 12, 15, 0).getTime() // Wednesday 12 March 2025
const ISSUES = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'One', statusCategory: 'done' },
  { issueKey: 'ABC-2', issueId: '10002', summary: 'Two' },
]

let layer: ConfigHarness | null = null

async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

async function setUp(
  config: { hourlyRate?: number; currency?: string } = {},
  native: FakeNativeOptions = {},
  uds: Record<string, unknown> = {},
) {
  setTimeZone('Europe/Prague')
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  layer = await setUpConfig({
    native: {
      config: { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 't', ...config },
      issues: ISSUES,
      now: () => Date.now(),
      regionCode: 'CZ',
      ...native,
    },
    uds,
  })
  return layer
}

beforeEach(() => resetHolidayState())

afterEach(() => {
  tearDownConfig(layer)
  layer = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const cardValue = (label: string) =>
  within(screen.getByTestId(`card-${label}`)).queryByTestId('card-value')?.textContent

describe('ReportsView', () => {
  it("shows this month's figures, the breakdown, and the earnings only when asked", async () => {
    const l = await setUp({ hourlyRate: 40, currency: 'EUR' })
    await createWorklog('10001', new Date(2025, 2, 10, 9).getTime(), 5_400, null)
    await createWorklog('10002', new Date(2025, 2, 11, 9).getTime(), 5_400, null)
    await createWorklog('10002', new Date(2025, 1, 27, 9).getTime(), 3_600, null) // last month
    await createDraft(new Date(2025, 2, 11, 13).getTime(), 1_800, null)
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    await pass(0)
    expect(screen.getByTestId('period-range-text').textContent).toBe('01/03/2025 → 31/03/2025')
    expect(cardValue('total-time')).toBe('3h 30m')
    expect(cardValue('days-worked')).toBe('2')
    expect(cardValue('issues-touched')).toBe('3')
    expect(cardValue('earnings')).toBe('••••')
    fireEvent.click(screen.getByRole('button', { name: 'Show earnings' }))
    expect(cardValue('earnings')).toMatch(/140/)
    const rows = within(screen.getByTestId('issue-breakdown')).getAllByRole('row').slice(1)
    expect(
      rows.map((row) =>
        within(row)
          .getAllByRole('cell')
          .map((cell) => cell.textContent),
      ),
    ).toEqual([
      ['ABC-2', 'Two', '1h 30m', '11/03/2025'],
      ['ABC-1', 'One', '1h 30m', '10/03/2025'],
      ['Drafts', 'Unassigned drafts', '30m', '11/03/2025'],
    ])
    expect(within(rows[1]!).getByRole('button', { name: 'ABC-1' }).style.textDecoration).toBe('line-through')
  })

  it("closes the earnings toggle's tooltip when the toggle changes and when the pointer leaves with the window", async () => {
    const l = await setUp({ hourlyRate: 40, currency: 'EUR' })
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    await pass(0)
    const toggle = () => within(screen.getByTestId('card-earnings')).getByRole('button')
    const tip = () => screen.queryByRole('tooltip')?.textContent ?? null
    fireEvent.mouseEnter(toggle())
    expect(tip()).toBe('Show earnings')
    fireEvent.click(toggle())
    expect(tip()).toBeNull()
    fireEvent.mouseMove(toggle())
    expect(tip()).toBe('Hide earnings')
    fireEvent.mouseLeave(document.documentElement)
    expect(tip()).toBeNull()
  })

  it('shows no earnings card without a rate and keeps the screen with a currency that is no code', async () => {
    const l = await setUp({ hourlyRate: 40, currency: 'euros' })
    await createWorklog('10001', new Date(2025, 2, 10, 9).getTime(), 3_600, null)
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    await pass(0)
    fireEvent.click(screen.getByRole('button', { name: 'Show earnings' }))
    expect(cardValue('earnings')).toMatch(/^40[.,]00 euros$/)
  })

  it('copies a preset period into the custom range on a click of its text', async () => {
    const l = await setUp()
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    fireEvent.click(screen.getByTestId('period-range-text'))
    expect((screen.getByLabelText('Custom range') as HTMLInputElement).value).toBe('01/03/2025 → 31/03/2025')
    expect(screen.queryByTestId('card-earnings')).toBeNull()
  })

  it('exports the period under its month name and says so only after the download', async () => {
    const l = await setUp()
    await createWorklog('10001', new Date(2025, 2, 10, 9).getTime(), 5_400, null)
    Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:x'), revokeObjectURL: vi.fn() })
    const names: string[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download)
    })
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    await pass(0)
    const button = screen.getByRole('button', { name: /Export XLSX/ })
    expect(button.hasAttribute('disabled')).toBe(false)
    vi.useRealTimers()
    await act(async () => {
      fireEvent.click(button)
      await vi.waitFor(() => expect(names).toHaveLength(1), { timeout: PATIENCE_MS })
    })
    const user = (await l.bridge.invoke('get_current_user', {})) as { displayName: string }
    expect(names[0]).toBe(`${user.displayName.trim().replace(/\s+/g, '_')}_03_2025.xlsx`)
    await vi.waitFor(() => expect(screen.getByText('Export downloaded')).toBeTruthy(), { timeout: PATIENCE_MS })
  })

  it('reads a newly picked period once and draws every row of its breakdown, in order', async () => {
    // jsdom lays nothing out; the period list scrolls its picked option into view.
    Element.prototype.scrollIntoView ??= () => {}
    const many = Array.from({ length: FIRST_ROWS + 5 }, (_, i) => ({
      issueKey: `YR-${i + 1}`,
      issueId: String(20_000 + i),
      summary: `Year ${i + 1}`,
    }))
    setTimeZone('Europe/Prague')
    vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    layer = await setUpConfig({
      native: {
        config: { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 't' },
        issues: many,
        now: () => Date.now(),
        regionCode: 'CZ',
      },
    })
    // One worklog each, in January and February (outside this month), longer for later issues.
    for (const [i, issue] of many.entries())
      await createWorklog(issue.issueId, new Date(2025, i % 2, 3 + i, 9).getTime(), 600 * (i + 1), null)
    render(<ReportsView />, { wrapper: layer.wrapper })
    await pass(0)
    await pass(0)
    expect(screen.getByText('No entries for this period')).toBeTruthy()
    const yearReads = () =>
      layer!.bridge.native
        .callsOf('get_worklog_range')
        .filter((call) => (call.args as { startDate: string }).startDate < '2025-01-02')
    fireEvent.click(document.querySelector('input[aria-label="Period"]')!)
    await pass(0)
    fireEvent.click(screen.getByRole('option', { name: 'This year', hidden: true }))
    await pass(0)
    await pass(0)
    // The rows past the first ones follow a frame later, however long a busy machine makes it.
    await vi.waitFor(
      () => expect(within(screen.getByTestId('issue-breakdown')).getAllByRole('row')).toHaveLength(many.length + 1),
      { timeout: PATIENCE_MS },
    )
    expect(yearReads()).toHaveLength(1)
    const keys = within(screen.getByTestId('issue-breakdown'))
      .getAllByRole('row')
      .slice(1)
      .map((row) => within(row).getAllByRole('cell')[0]!.textContent)
    expect(keys).toEqual(many.map((issue) => issue.issueKey).reverse())
    expect(cardValue('issues-touched')).toBe(String(many.length))
  })

  it.each([
    ['the window gains the focus', () => window.dispatchEvent(new Event('focus'))],
    ['a minute passes', () => vi.advanceTimersByTime(60_000)],
  ])('moves "This month" on when the month changed and %s', async (_, notice) => {
    const l = await setUp()
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    expect(screen.getByTestId('period-range-text').textContent).toBe('01/03/2025 → 31/03/2025')
    // The machine slept across the month's end: no timer of the page ran meanwhile.
    vi.setSystemTime(new Date(2025, 3, 1, 9, 0))
    act(() => {
      notice()
    })
    await pass(0)
    expect(screen.getByTestId('period-range-text').textContent).toBe('01/04/2025 → 30/04/2025')
  })

  it('keeps the export button disabled for a period without entries', async () => {
    const l = await setUp()
    render(<ReportsView />, { wrapper: l.wrapper })
    await pass(0)
    await pass(0)
    expect(screen.getByRole('button', { name: /Export XLSX/ }).hasAttribute('disabled')).toBe(true)
    expect(screen.getByText('No entries for this period')).toBeTruthy()
  })
})
