import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { useEffect } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { IssueDto } from '../../shared/bridge'
import { setBridge } from '../../shared/bridge'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { TrackerActionButton } from './TrackerActionButton'
import { TrackerProvider, useTracker, type TrackerProviderProps, type TrackerValue } from './TrackerProvider'

const AT_0010 = new Date(2026, 2, 2, 0, 10, 0).getTime()
const YESTERDAY_2350 = new Date(2026, 2, 1, 23, 50, 0, 0).getTime()
const OPEN: IssueDto = { issueKey: 'ABC-1', issueId: '10001', summary: 'Open one', statusCategory: 'indeterminate' }

let bridge: FakeBridge
let tracker: TrackerValue

function Probe() {
  const value = useTracker()
  useEffect(() => {
    tracker = value
  })
  tracker = value
  return null
}

const handlers = () => ({
  onStart: vi.fn(async () => {}),
  onStop: vi.fn(async () => {}),
  onDiscard: vi.fn(async () => {}),
  onAssignTicket: vi.fn(async () => {}),
})

function mount(props: Partial<TrackerProviderProps> = {}) {
  const all: TrackerProviderProps = { isRunning: false, comment: null, ...handlers(), children: null, ...props }
  const ui = (p: TrackerProviderProps) => (
    <MantineProvider env="test">
      <TrackerProvider {...p}>
        <Probe />
        <TrackerActionButton />
      </TrackerProvider>
    </MantineProvider>
  )
  const view = render(ui(all))
  return { props: all, rerender: (next: Partial<TrackerProviderProps>) => view.rerender(ui({ ...all, ...next })) }
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })

beforeEach(() => {
  vi.useFakeTimers({ now: AT_0010 })
  bridge = createFakeBridge({
    now: () => Date.now(),
    issues: [
      { ...OPEN, statusCategory: 'done' },
      { issueKey: 'ABC-2', issueId: '10002', summary: 'Two', statusCategory: 'new' },
    ],
  })
  setBridge(bridge)
})

afterEach(() => {
  vi.useRealTimers()
  setBridge(null)
})

describe('the start time', () => {
  it('follows the clock while idle, and a start typed as 23:50 at 00:10 starts yesterday', async () => {
    const { props } = mount()
    expect(tracker.startTimeInput).toBe('00:10')
    await advance(2 * 60_000)
    expect(tracker.startTimeInput).toBe('00:12')
    act(() => tracker.handleStartTimeChange('23:50'))
    await advance(60_000)
    expect(tracker.startTimeInput).toBe('23:50')
    await act(() => tracker.handleStart())
    expect(props.onStart).toHaveBeenCalledWith(null, YESTERDAY_2350)
  })

  it('keeps only digits and the first colon; a start that does not parse starts now', async () => {
    const { props } = mount()
    act(() => tracker.handleStartTimeChange('1a2:3:4'))
    expect(tracker.startTimeInput).toBe('12:34')
    act(() => tracker.handleStartTimeChange('12:3'))
    await act(() => tracker.handleStart())
    expect(props.onStart).toHaveBeenCalledWith(null, Date.now())
  })

  it('stops following the clock once focused and left, and leaving unreadable text puts the current time', async () => {
    mount()
    act(() => tracker.handleStartTimeBlur())
    await advance(3 * 60_000)
    expect(tracker.startTimeInput).toBe('00:10')
    act(() => tracker.handleStartTimeChange('24:00'))
    act(() => tracker.handleStartTimeBlur())
    expect(tracker.startTimeInput).toBe('00:13')
    act(() => tracker.handleStartTimeChange('9:05'))
    act(() => tracker.handleStartTimeBlur())
    expect(tracker.startTimeInput).toBe('09:05')
  })

  it('while running, typing moves the start at once and sends it once, 400 ms after the last key', async () => {
    const started = AT_0010 - 5 * 60_000
    mount({ isRunning: true, startedAt: started, runningIssueKey: 'ABC-2' })
    expect(tracker.startedAtMs).toBe(started)
    expect(tracker.startTimeInput).toBe('00:05')
    act(() => tracker.handleStartTimeChange('23:5'))
    act(() => tracker.handleStartTimeChange('23:50'))
    expect(tracker.startedAtMs).toBe(YESTERDAY_2350)
    await advance(399)
    expect(bridge.native.callsOf('update_timer_start')).toHaveLength(0)
    await advance(1)
    expect(bridge.native.callsOf('update_timer_start').map((call) => call.args)).toEqual([
      { startedAtMs: YESTERDAY_2350 },
    ])
  })
})

describe('stop, discard and the button', () => {
  it('a stop clears the selection and runs once; isStopping lasts until the shell is done, failure or not', async () => {
    let finish: (() => void) | null = null
    const onStop = vi.fn(
      () =>
        new Promise<void>((_, reject) => {
          finish = () => reject(new Error('store'))
        }),
    )
    mount({ isRunning: true, startedAt: AT_0010 - 90_000, runningIssueKey: null, onStop, selectedTicket: null })
    act(() => {
      void tracker.handleStop()
    })
    act(() => {
      void tracker.handleStop()
    })
    expect(tracker.isStopping).toBe(true)
    expect(screen.getByTestId('tracker-action').getAttribute('data-state')).toBe('stopping')
    expect(onStop).toHaveBeenCalledTimes(1)
    await act(async () => {
      finish!()
    })
    expect(tracker.isStopping).toBe(false)
  })

  it('Shift over the running button turns Stop into Discard, and back when released or the window loses focus', async () => {
    const { props } = mount({ isRunning: true, startedAt: AT_0010 - 90_000, runningIssueKey: 'ABC-2' })
    const button = () => screen.getByTestId('tracker-action')
    fireEvent.mouseEnter(button())
    expect(button().getAttribute('data-state')).toBe('stop')
    fireEvent.keyDown(window, { key: 'Shift' })
    expect(button().getAttribute('data-state')).toBe('discard')
    expect(button().textContent).toContain('Discard')
    fireEvent.keyUp(window, { key: 'Shift' })
    expect(button().getAttribute('data-state')).toBe('stop')
    fireEvent.keyDown(window, { key: 'Shift' })
    fireEvent.blur(window)
    expect(button().getAttribute('data-state')).toBe('stop')
    fireEvent.keyDown(window, { key: 'Shift' })
    fireEvent.click(button())
    await advance(0)
    expect(props.onDiscard).toHaveBeenCalledTimes(1)
    expect(props.onStop).not.toHaveBeenCalled()
  })
})

describe("the running button's tooltip", () => {
  const tip = () => screen.queryByText('Hold ⇧ + click to discard')

  it('is not left up by a timer started elsewhere or by a pointer leaving with the window; the next move over the button brings it back', async () => {
    const { rerender } = mount({ isRunning: false })
    const button = () => screen.getByTestId('tracker-action')
    fireEvent.mouseEnter(button())
    // A timer started from the tray: Start turns into Stop, under a pointer that may be anywhere.
    rerender({ isRunning: true, startedAt: AT_0010, runningIssueKey: 'ABC-2' })
    expect(button().getAttribute('data-state')).toBe('stop')
    expect(tip()).toBeNull()
    fireEvent.mouseMove(button())
    expect(tip()).not.toBeNull()
    // The pointer leaves the window straight from the button: the page hears only that it left.
    fireEvent.mouseLeave(document.documentElement)
    expect(tip()).toBeNull()
    fireEvent.mouseEnter(button())
    expect(tip()).not.toBeNull()
    fireEvent.mouseLeave(button())
    expect(tip()).toBeNull()
  })
})

describe('the selected ticket', () => {
  it('a live status of "done" locks Start after the check; while checking the button says so', async () => {
    mount()
    act(() => tracker.setSelectedTicket(OPEN))
    expect(tracker.isCheckingStatus).toBe(true)
    expect(screen.getByTestId('tracker-action').getAttribute('data-state')).toBe('checking')
    await advance(0)
    expect(tracker.isCheckingStatus).toBe(false)
    expect(tracker.selectedTicket?.statusCategory).toBe('done')
    expect(screen.getByTestId('tracker-action').getAttribute('data-state')).toBe('locked')
  })

  it('a check overtaken by another selection changes nothing', async () => {
    let release: (() => void) | null = null
    const invoke = bridge.invoke
    bridge.invoke = ((cmd, args) =>
      cmd === 'search_jira_issues' && (args as { query: string }).query === 'ABC-1'
        ? new Promise((resolve) => {
            release = () => resolve(invoke(cmd, args))
          })
        : invoke(cmd, args)) as typeof invoke
    mount()
    act(() => tracker.setSelectedTicket(OPEN))
    const other: IssueDto = { issueKey: 'ABC-2', issueId: '10002', summary: 'Two', statusCategory: 'new' }
    act(() => tracker.setSelectedTicket(other))
    await advance(0)
    await act(async () => {
      release!()
    })
    await advance(0)
    expect(tracker.selectedTicket).toEqual(other)
    expect(tracker.isCheckingStatus).toBe(false)
  })

  it('shows the running issue found in the cache, and nothing once the timer stops', async () => {
    const { rerender } = mount({ isRunning: true, startedAt: AT_0010 - 60_000, runningIssueKey: 'ABC-2' })
    await advance(0)
    expect(tracker.selectedTicket?.issueKey).toBe('ABC-2')
    rerender({ isRunning: false, startedAt: null, runningIssueKey: null })
    await advance(0)
    expect(tracker.selectedTicket).toBeNull()
  })

  it('the note opens with a timer that has one, and closes when it stops', async () => {
    const { rerender } = mount()
    expect(tracker.noteOpen).toBe(false)
    rerender({ isRunning: true, startedAt: AT_0010, comment: 'call with Ann', runningIssueKey: 'ABC-2' })
    await advance(0)
    expect(tracker.noteOpen).toBe(true)
    rerender({ isRunning: false, startedAt: null, comment: null })
    await advance(0)
    expect(tracker.noteOpen).toBe(false)
  })

  it('useTracker outside a provider throws', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => render(<Probe />)).toThrow('Must be inside TrackerProvider')
    spy.mockRestore()
  })
})
