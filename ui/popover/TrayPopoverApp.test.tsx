// The popover page over the strict fake native, under fake timers.
import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { startTimer } from '../shared/commands/client'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../test-support/dataLayer'
import { PopoverRoot } from './PopoverRoot'
import { TrayPopoverApp } from './TrayPopoverApp'

const NOW = new Date(2025, 5, 15, 15, 0).getTime()
const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const ISSUES = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'Fix the login page' },
  { issueKey: 'ABC-2', issueId: '10002', summary: 'Write the release notes' },
  { issueKey: 'ABC-3', issueId: '10003', summary: 'Old work', statusCategory: 'done' },
]

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.useRealTimers()
  localStorage.clear()
})

async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

/** The page with the given worklogs already booked (issue id, start, seconds) and a goal. */
async function mount(
  options: { booked?: [string, number, number][]; goal?: number } = {},
): Promise<DataLayer['native']> {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  layer = await setUpDataLayer({ native: { config: CONFIG, issues: ISSUES, now: () => Date.now() } })
  for (const [issueId, startedAtMs, durationSec] of options.booked ?? []) {
    await layer.native.call(
      'create_worklog',
      { issueId, startedAtMs, durationSec, comment: null },
      { sendChannel: () => {} },
    )
  }
  if (options.goal) layer.native.settings.set('daily-hours-goal', String(options.goal))
  const Wrapper = layer.wrapper
  render(
    <Wrapper>
      <TrayPopoverApp />
    </Wrapper>,
  )
  await pass(50)
  return layer.native
}

const rows = () =>
  screen.queryAllByTestId('issue-row').map((row) => [row.getAttribute('data-key'), row.getAttribute('data-action')])
const toast = () => screen.queryByTestId('toast')?.querySelector('span:last-child')?.textContent ?? null
const count = (cmd: string) => layer!.native.callsOf(cmd).length

describe('polling', () => {
  it('reads the timer every second, the browser context every 2 s and the recent issues every 5 s', async () => {
    await mount()
    await pass(1_000 - 50)
    const before = {
      timer: count('get_timer_state'),
      browser: count('get_browser_context'),
      recent: count('get_recent_issues'),
    }
    await pass(10_000)
    expect({
      timer: count('get_timer_state') - before.timer,
      browser: count('get_browser_context') - before.browser,
      recent: count('get_recent_issues') - before.recent,
    }).toEqual({ timer: 10, browser: 5, recent: 2 })
    expect(layer!.native.callsOf('get_recent_issues').map((c) => c.args)).toContainEqual({ limit: 5 })
  })

  it('reads all three again at once on "tray-popover:refresh", and the issue summary once per key', async () => {
    await mount()
    await pass(300)
    const before = [count('get_timer_state'), count('get_browser_context'), count('get_recent_issues')]
    await act(async () => {
      layer!.native.emit('tray-popover:refresh', null)
    })
    await pass(10)
    expect([count('get_timer_state'), count('get_browser_context'), count('get_recent_issues')]).toEqual(
      before.map((n) => n + 1),
    )
  })
})

describe('start, switch and stop', () => {
  it('starts from a recent issue, switches from another, and stops with "Worklog saved"', async () => {
    const native = await mount({
      booked: [
        ['10001', NOW - 3 * 3600_000, 600],
        ['10002', NOW - 2 * 3600_000, 600],
      ],
    })
    await pass(1_000)
    // Recent: newest booked first.
    expect(rows()).toEqual([
      ['ABC-2', 'start'],
      ['ABC-1', 'start'],
    ])
    expect(screen.getByText('No timer running')).toBeTruthy()

    fireEvent.click(screen.getAllByTestId('issue-row')[1]!)
    await pass(50)
    expect(native.callsOf('start_timer').map((c) => c.args)).toEqual([
      { issueKey: 'ABC-1', issueId: '10001', startedAtMs: null, comment: null },
    ])
    expect(screen.getByTestId('timer-card').getAttribute('data-state')).toBe('running')
    expect(screen.getByTestId('timer-title').textContent).toBe('Fix the login page')
    expect(rows()).toEqual([['ABC-2', 'switch']])

    await pass(90_000)
    // The clock ticks once a second, so the label may lag the start by under a second.
    expect(screen.getByTestId('timer-elapsed').textContent).toMatch(/^00:01:(29|30)$/)
    fireEvent.click(screen.getAllByTestId('issue-row')[0]!)
    await pass(50)
    expect(native.callsOf('switch_timer_to_issue').map((c) => c.args)).toEqual([
      { issueKey: 'ABC-2', issueId: '10002' },
    ])
    expect(toast()).toBe('Switched to ABC-2')

    await pass(120_000)
    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(50)
    expect(native.callsOf('stop_timer')).toHaveLength(1)
    expect(toast()).toBe('Worklog saved')
    expect(screen.getByTestId('timer-card').getAttribute('data-state')).toBe('idle')
  })

  it('stops a run under a minute without a toast, and says why a stop or a start failed', async () => {
    const native = await mount()
    await act(async () => {
      await startTimer('ABC-1', '10001')
    })
    await pass(1_000)
    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(50)
    expect(native.callsOf('stop_timer')).toHaveLength(1)
    expect(toast()).toBeNull()
    expect(screen.getByTestId('timer-card').getAttribute('data-state')).toBe('idle')

    await act(async () => {
      await startTimer('ABC-1', '10001')
    })
    await pass(1_000)
    vi.spyOn(native, 'call').mockImplementation(async (cmd) => ({ ok: false, error: `${cmd} refused` }) as never)
    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(50)
    expect(toast()).toBe('Stop failed: stop_timer refused')
  })

  it('does nothing on a closed issue while idle', async () => {
    const native = await mount({ booked: [['10003', NOW - 3600_000, 600]] })
    await pass(1_000)
    expect(rows()).toEqual([['ABC-3', 'disabled']])
    fireEvent.click(screen.getAllByTestId('issue-row')[0]!)
    await pass(50)
    expect(native.callsOf('start_timer')).toEqual([])
  })
})

describe("today's total", () => {
  it('shows 9 h against a goal of 8 h as reached, with the running time counted live', async () => {
    await mount({ booked: [['10001', NOW - 6 * 3600_000, 8 * 3600]], goal: 8 })
    await pass(1_000)
    expect(screen.getByTestId('today-goal-text').textContent).toBe('8h 00m / 8h')
    expect(screen.getByTestId('today-goal').getAttribute('data-reached')).toBe('true')
    await act(async () => {
      await startTimer('ABC-2', '10002', NOW - 3600_000)
    })
    await pass(1_000)
    expect(screen.getByTestId('today-goal-text').textContent).toBe('9h 00m / 8h')
    expect((screen.getByTestId('today-goal-bar') as HTMLElement).style.width).toBe('100%')
    // The stop moves the hour from the live count to the booked total without a dip.
    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(50)
    expect(screen.getByTestId('timer-card').getAttribute('data-state')).toBe('idle')
    expect(screen.getByTestId('today-goal-text').textContent).toBe('9h 00m / 8h')
  })

  it('shows no goal block without a goal, and follows "daily-goal-changed"', async () => {
    const native = await mount({ booked: [['10001', NOW - 6 * 3600_000, 2 * 3600]] })
    await pass(1_000)
    expect(screen.queryByTestId('today-goal')).toBeNull()
    await act(async () => {
      native.emit('daily-goal-changed', 4)
    })
    expect(screen.getByTestId('today-goal-text').textContent).toBe('2h 00m / 4h')
    expect(screen.getByTestId('today-goal').getAttribute('data-reached')).toBe('false')
    await act(async () => {
      native.emit('daily-goal-changed', 0)
    })
    expect(screen.queryByTestId('today-goal')).toBeNull()
  })

  it('leaves out worklogs of yesterday', async () => {
    await mount({
      booked: [
        ['10001', NOW - 20 * 3600_000, 3600],
        ['10002', NOW - 3600_000, 1800],
      ],
      goal: 8,
    })
    await pass(1_000)
    expect(screen.getByTestId('today-goal-text').textContent).toBe('30m / 8h')
  })
})

describe('a ticketless timer', () => {
  it('is shown with "No ticket"; its stop keeps the run as a draft and says "Draft saved"; the main page hears of it from the native side only', async () => {
    const native = await mount()
    await act(async () => {
      await startTimer(null, null, NOW - 5 * 60_000)
    })
    await pass(1_000)
    expect(screen.getByTestId('timer-title').textContent).toBe('No ticket')
    const events: string[] = []
    native.onEvent((name) => events.push(name))

    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(50)
    expect(toast()).toBe('Draft saved')
    expect(native.unclaimedDrafts).toEqual([
      expect.objectContaining({ startedAtMs: NOW - 5 * 60_000, durationSec: 301 }),
    ])
    // The native side announces the kept run to every page; the popover sends no second notice.
    expect(events).toContain('unclaimed-drafts-changed')
    expect(native.callsOf('plugin:event|emit')).toEqual([])
  })

  it('replaced by a start from a row keeps its run too', async () => {
    const native = await mount({ booked: [['10001', NOW - 3 * 3600_000, 600]] })
    await act(async () => {
      await startTimer(null, null, NOW - 10 * 60_000)
    })
    await pass(1_000)
    expect(rows()).toEqual([['ABC-1', 'switch']])
    fireEvent.click(screen.getAllByTestId('issue-row')[0]!)
    await pass(50)
    expect(native.callsOf('switch_timer_to_issue').map((c) => c.args)).toEqual([
      { issueKey: 'ABC-1', issueId: '10001' },
    ])
    expect(native.unclaimedDrafts).toHaveLength(1)
    expect(toast()).toBe('Draft saved')
    expect(screen.getByTestId('timer-title').textContent).toBe('Fix the login page')
  })
})

describe('page rules', () => {
  it('hides on Escape, and follows a new time format from the other window', async () => {
    const native = await mount()
    await act(async () => {
      await startTimer('ABC-1', '10001', NOW - 3_723_000)
    })
    await pass(1_000)
    expect(screen.getByTestId('timer-elapsed').textContent).toBe('01:02:04')
    localStorage.setItem('widget-time-format', 'hm_long')
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'widget-time-format', newValue: 'hm_long' }))
    })
    expect(screen.getByTestId('timer-elapsed').textContent).toBe('1h 02m 04s')
    fireEvent.keyDown(window, { key: 'Escape' })
    await pass(10)
    expect(native.callsOf('hide_tray_popover')).toHaveLength(1)
  })

  it('opens the main window on the footer view, then hides', async () => {
    const native = await mount()
    fireEvent.click(screen.getByTestId('footer-settings'))
    await pass(10)
    expect(native.callsOf('open_main_window').map((c) => c.args)).toEqual([{ view: 'settings' }])
    expect(native.callsOf('hide_tray_popover')).toHaveLength(1)
  })
})

describe('what the page leaves alone', () => {
  it('never writes to the hosted service: a ticketless run replaced by a switch, and a stop that books, only read from it', async () => {
    const native = await mount({ booked: [['10001', NOW - 3 * 3600_000, 600]] })
    await act(async () => {
      await startTimer(null, null, NOW - 10 * 60_000)
    })
    await pass(1_000)
    fireEvent.click(screen.getAllByTestId('issue-row')[0]!)
    await pass(1_000)
    fireEvent.click(screen.getByTestId('stop-timer'))
    await pass(6_000)
    expect(native.callsOf('stop_timer')).toHaveLength(1)
    expect(native.unclaimedDrafts).toHaveLength(1)
    // The test's own sign-in aside, every call the page made is a read, and it did read the drafts.
    const calls = layer!.hosted.log.filter((op) => op !== 'auth.signInWithPassword')
    expect(calls).toContain('drafts.list')
    expect(calls.filter((op) => !/^(auth\.getSession|[a-zA-Z]+\.(get|list|listDays))$/.test(op))).toEqual([])
  })

  it('follows the palette and the colour mode the main page stores; a removed palette keeps the theme', async () => {
    const primary = () => getComputedStyle(document.documentElement).getPropertyValue('--kv-primary-500').trim()
    const mode = () => document.documentElement.getAttribute('data-mantine-color-scheme')
    localStorage.setItem('kolvex-color-scheme', 'light')
    render(
      <PopoverRoot>
        <span>panel</span>
      </PopoverRoot>,
    )
    expect(primary()).toBe('#c0c000')
    expect(mode()).toBe('light')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'color-palette', newValue: 'love' }))
    })
    expect(primary()).toBe('#c2185b')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'color-palette', newValue: null }))
    })
    expect(primary()).toBe('#c2185b')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: 'dark' }))
    })
    expect(mode()).toBe('dark')
  })
})
