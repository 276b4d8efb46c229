import { QueryClient } from '@tanstack/react-query'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../../shared/bridge'
import type { ActiveTimerRow } from '../../shared/hosted/port'
import { setHosted } from '../../shared/hosted/service'
import { queryKeys } from '../../shared/query/keys'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { MemoryHosted } from '../../test-support/memoryHosted'
import type { TimerStateDto } from '../../shared/bridge'
import {
  applyRemoteTimer,
  pushTimerMirror,
  remoteTimerAction,
  rowAfterStop,
  settleMirrorAfterStop,
  type RemoteTimer,
} from './timerMirror'

const NOW = Date.UTC(2026, 2, 2, 10)
const ISSUES = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'One' },
  { issueKey: 'ABC-2', issueId: '10002', summary: 'Two' },
]
let bridge: FakeBridge
let cache: QueryClient

beforeEach(() => {
  bridge = createFakeBridge({ now: () => NOW, issues: ISSUES })
  setBridge(bridge)
  cache = new QueryClient({ defaultOptions: { queries: { retry: false } } })
})

afterEach(() => {
  setBridge(null)
  setHosted(null)
  cache.clear()
})

const row = (fields: Partial<ActiveTimerRow>): ActiveTimerRow => ({
  id: 'u1',
  is_running: true,
  jira_issue_key: null,
  start_time: null,
  updated_at: null,
  ...fields,
})
const commands = () => bridge.native.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'get_timer_state')

async function localTimer(issueKey: string | null, issueId: string | null, startedAtMs = NOW - 600_000) {
  await bridge.invoke('start_timer', { issueKey, issueId, startedAtMs, comment: null })
  bridge.native.calls.length = 0
  await cache.fetchQuery({ queryKey: queryKeys.timerState, queryFn: () => bridge.invoke('get_timer_state', {}) })
}

describe('applyRemoteTimer', () => {
  it('a stopped row of the run going on here ends it without saving', async () => {
    await localTimer('ABC-1', '10001')
    await applyRemoteTimer(
      row({ is_running: false, jira_issue_key: 'ABC-1', start_time: '2026-03-02T09:50:00Z' }),
      cache,
    )
    expect(commands()).toEqual(['stop_timer_no_save'])
    expect((await bridge.invoke('get_timer_state', {})).isRunning).toBe(false)
    expect(bridge.native.callsOf('create_worklog')).toHaveLength(0)
  })

  it.each([
    ['an earlier run on the same issue', { jira_issue_key: 'ABC-1', start_time: '2026-03-02T09:00:00Z' }],
    ['a run on another issue', { jira_issue_key: 'ABC-2', start_time: '2026-03-02T09:50:01Z' }],
    ['no run at all', { jira_issue_key: null, start_time: null }],
  ])('a stopped row of %s leaves a run started here (in the popover) running', async (_what, fields) => {
    await localTimer('ABC-1', '10001')
    await applyRemoteTimer(row({ is_running: false, ...fields }), cache)
    expect(commands()).toEqual([])
    expect((await bridge.invoke('get_timer_state', {})).isRunning).toBe(true)
  })

  it('a stopped row while nothing runs does nothing', async () => {
    await cache.fetchQuery({ queryKey: queryKeys.timerState, queryFn: () => bridge.invoke('get_timer_state', {}) })
    await applyRemoteTimer(row({ is_running: false }), cache)
    expect(commands()).toEqual([])
  })

  it("a row running on another issue resolves its id and starts there at the row's start", async () => {
    await localTimer('ABC-1', '10001')
    const start = '2026-03-02T09:15:00.123456+00:00'
    await applyRemoteTimer(row({ jira_issue_key: 'ABC-2', start_time: start }), cache)
    expect(commands()).toEqual(['timer_run_ended', 'resolve_issue_id_by_key', 'start_timer'])
    expect(bridge.native.callsOf('start_timer')[0]?.args).toEqual({
      issueKey: 'ABC-2',
      issueId: '10002',
      startedAtMs: Date.parse('2026-03-02T09:15:00.123Z'),
      comment: null,
    })
  })

  it('our own row echoed back (same issue) only reads the timer again', async () => {
    await localTimer('ABC-1', '10001')
    await applyRemoteTimer(row({ jira_issue_key: 'ABC-1', start_time: '2026-03-02T09:50:00Z' }), cache)
    expect(commands()).toEqual([])
  })

  it('a running row without a key changes nothing', async () => {
    await localTimer(null, null)
    await applyRemoteTimer(row({ jira_issue_key: null, start_time: '2026-03-02T09:50:00Z' }), cache)
    expect(commands()).toEqual([])
  })

  it('a key the cache cannot resolve starts nothing', async () => {
    await localTimer(null, null)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await applyRemoteTimer(row({ jira_issue_key: 'ZZZ-9', start_time: '2026-03-02T09:50:00Z' }), cache)
    expect(commands()).toEqual(['timer_run_ended', 'resolve_issue_id_by_key'])
    expect(warn).toHaveBeenCalledWith('[timer-sync] could not resolve issueId for', 'ZZZ-9')
    warn.mockRestore()
  })

  it.each([
    ['a key that is not a Jira key', { jira_issue_key: '../../rest/api/3/myself', start_time: '2026-03-02T09:50:00Z' }],
    ['a key with a path in it', { jira_issue_key: 'ABC-1/worklog', start_time: '2026-03-02T09:50:00Z' }],
    ['a start that does not parse', { jira_issue_key: 'ABC-2', start_time: 'yesterday' }],
  ])('a row with %s is ignored and logged, and reaches no command', async (_what, fields) => {
    await localTimer('ABC-1', '10001')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await applyRemoteTimer(row(fields), cache)
    expect(commands()).toEqual([])
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[timer-sync\] ignored a timer row/))
    warn.mockRestore()
  })

  it('a remote run over a ticketless local timer keeps the local run among the unclaimed drafts', async () => {
    await localTimer(null, null, NOW - 120_000)
    await applyRemoteTimer(row({ jira_issue_key: 'ABC-2', start_time: '2026-03-02T09:59:00Z' }), cache)
    expect(bridge.native.unclaimedDrafts).toEqual([
      expect.objectContaining({ startedAtMs: NOW - 120_000, durationSec: 120 }),
    ])
  })
})

describe('remoteTimerAction', () => {
  const T0 = NOW - 3_600_000
  const running = (issueKey: string | null, startedAt: number): TimerStateDto => ({
    isRunning: true,
    issueKey,
    issueId: issueKey ? '1' : null,
    startedAt,
    comment: null,
  })
  const idle: TimerStateDto = { isRunning: false, issueKey: null, issueId: null, startedAt: null, comment: null }
  const remote = (isRunning: boolean, issueKey: string | null = 'ABC-1', startMs: number | null = T0): RemoteTimer => ({
    isRunning,
    issueKey,
    startMs,
  })

  it.each<[string, RemoteTimer, TimerStateDto | null, boolean | undefined, string]>([
    ['the run going on here stopped elsewhere', remote(false), running('ABC-1', T0), undefined, 'stop-local'],
    ['another run stopped elsewhere', remote(false), running('ABC-1', T0 + 60_000), undefined, 'nothing'],
    ['a stopped row without a start', remote(false, null, null), running('ABC-1', T0), undefined, 'nothing'],
    ['stopped elsewhere while idle here', remote(false), idle, undefined, 'nothing'],
    ['running without an issue', remote(true, null), idle, undefined, 'nothing'],
    ['running without a start', remote(true, 'ABC-1', null), idle, undefined, 'nothing'],
    ['the very run runs here (restored after a termination)', remote(true), running('ABC-1', T0), undefined, 'reread'],
    ['not asked yet whether it ended here', remote(true), idle, undefined, 'ask'],
    // The stale row: stopped here by the tray, popover, extension or at Quit, and never written.
    ['a run that ended here, nothing running', remote(true), idle, true, 'clear-stale'],
    [
      'a run that ended here, another run on its issue here',
      remote(true),
      running('ABC-1', T0 + 60_000),
      true,
      'clear-stale',
    ],
    [
      'a run that ended here, another issue running here',
      remote(true),
      running('ABC-2', T0 + 60_000),
      true,
      'clear-stale',
    ],
    // A run genuinely going on another machine.
    ['a run from elsewhere, nothing running', remote(true), idle, false, 'follow'],
    ['a run from elsewhere, nothing known of the local timer', remote(true), null, false, 'follow'],
    ['a run from elsewhere, another issue running here', remote(true), running('ABC-2', T0), false, 'follow'],
    ['a run from elsewhere on the issue running here', remote(true), running('ABC-1', T0 + 60_000), false, 'reread'],
  ])('%s', (_what, row, local, endedHere, action) => {
    expect(remoteTimerAction(row, local, endedHere)).toBe(action)
  })
})

describe('rowAfterStop', () => {
  const S = NOW - 600_000
  const idle: TimerStateDto = { isRunning: false, issueKey: null, issueId: null, startedAt: null, comment: null }
  const runningAt = (startedAt: number): TimerStateDto => ({
    isRunning: true,
    issueKey: 'ABC-2',
    issueId: '10002',
    startedAt,
    comment: null,
  })
  const shown = (isRunning: boolean, issueKey: string | null, startMs: number | null): RemoteTimer => ({
    isRunning,
    issueKey,
    startMs,
  })

  it.each<[string, RemoteTimer | null, TimerStateDto | null, string]>([
    ['no row yet', null, idle, 'write-stopped'],
    ['the stopped run on an issue', shown(true, 'ABC-1', S), idle, 'write-stopped'],
    ['the stopped run without a ticket', shown(true, null, S), idle, 'write-stopped'],
    [
      'the stopped run, another run started here since (a quick start)',
      shown(true, 'ABC-1', S),
      runningAt(NOW),
      'write-stopped',
    ],
    [
      'the stopped run, running here again at its start (followed back)',
      shown(true, 'ABC-1', S),
      runningAt(S),
      'apply',
    ],
    ['an older run', shown(true, 'ABC-1', S - 60_000), idle, 'apply'],
    ['a run of another machine', shown(true, 'ABC-1', S + 60_000), idle, 'apply'],
    ['a row already stopped', shown(false, 'ABC-1', S), idle, 'apply'],
    ['a row without a start', shown(true, null, null), idle, 'apply'],
  ])('%s', (_what, row, local, expected) => {
    expect(rowAfterStop(row, local, S)).toBe(expected)
  })
})

describe('a row still showing a run that ended here', () => {
  let hosted: MemoryHosted
  let userId: string
  const T0 = NOW - 3_600_000
  const T0_TEXT = new Date(T0).toISOString()

  beforeEach(async () => {
    hosted = new MemoryHosted()
    setHosted(hosted)
    userId = hosted.addUser('ada@example.com', 'pw')
    await hosted.auth.signInWithPassword('ada@example.com', 'pw')
  })

  const hostedRow = () => hosted.tableRows('active_timer')[0] as ActiveTimerRow | undefined
  const mirrorRunning = (key: string, start: string) =>
    pushTimerMirror(userId, { is_running: true, jira_issue_key: key, start_time: start })
  const readAndApply = async () => {
    const stored = await hosted.tables.activeTimer.get(userId)
    if (stored) await applyRemoteTimer(stored, cache)
  }
  const fresh = () =>
    cache.fetchQuery({
      queryKey: queryKeys.timerState,
      queryFn: () => bridge.invoke('get_timer_state', {}),
      staleTime: 0,
    })

  it.each([
    ['stopped (tray, popover, extension, Quit)', () => bridge.invoke('stop_timer', {})],
    ['discarded', () => bridge.invoke('discard_timer', {})],
    [
      'moved to another start, then stopped',
      async () => {
        await bridge.invoke('update_timer_start', { startedAtMs: T0 + 60_000 })
        await bridge.invoke('stop_timer', {})
      },
    ],
  ])('is not started again when the run was %s, and is written stopped', async (_how, end) => {
    await mirrorRunning('ABC-1', T0_TEXT)
    await localTimer('ABC-1', '10001', T0)
    await end()
    const booked = bridge.native.callsOf('stop_timer').length
    await fresh()
    bridge.native.calls.length = 0

    // The next start of the program (or the channel coming back) reads the row.
    await readAndApply()
    expect(commands()).toEqual(['timer_run_ended'])
    expect((await bridge.invoke('get_timer_state', {})).isRunning).toBe(false)
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: false }))
    expect(bridge.native.callsOf('stop_timer')).toHaveLength(0)
    expect(booked).toBeLessThanOrEqual(1)
  })

  it('a run from another machine with its own start is still followed', async () => {
    await localTimer('ABC-1', '10001', T0)
    await bridge.invoke('stop_timer', {})
    await fresh()
    bridge.native.calls.length = 0
    const otherStart = '2026-03-02T09:30:00.000Z'
    await mirrorRunning('ABC-2', otherStart)
    await readAndApply()
    expect(commands()).toEqual(['timer_run_ended', 'resolve_issue_id_by_key', 'start_timer'])
    expect((await bridge.invoke('get_timer_state', {})).startedAt).toBe(Date.parse(otherStart))
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: true, jira_issue_key: 'ABC-2' }))
  })

  it('when the native side cannot tell, nothing starts', async () => {
    await mirrorRunning('ABC-2', T0_TEXT)
    await fresh()
    vi.spyOn(bridge.native, 'call').mockImplementation(async (cmd) =>
      cmd === 'timer_run_ended' ? { ok: false, error: 'database is locked' } : { ok: true, value: null },
    )
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await readAndApply()
    expect(warn).toHaveBeenCalledWith('[timer-sync] could not tell whether the run ended here:', 'database is locked')
    vi.restoreAllMocks()
    expect((await bridge.invoke('get_timer_state', {})).isRunning).toBe(false)
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: true }))
  })

  it('a start of this page written while a stop is being settled keeps its running row', async () => {
    await mirrorRunning('ABC-1', T0_TEXT)
    await localTimer('ABC-1', '10001', T0)
    // The tracker starts another issue: the native start stops the run (and tells the page), then
    // the page writes the new run.
    await bridge.invoke('start_timer', { issueKey: 'ABC-2', issueId: '10002', startedAtMs: NOW, comment: null })
    // The page's write comes just after the stop's settling read the row (still the old run).
    const table = hosted.tables.activeTimer
    const read = table.get.bind(table)
    let pushed: Promise<void> = Promise.resolve()
    vi.spyOn(table, 'get').mockImplementationOnce(async (id) => {
      const stale = await read(id)
      pushed = mirrorRunning('ABC-2', new Date(NOW).toISOString())
      return stale
    })
    await settleMirrorAfterStop(userId, cache, T0)
    await pushed
    vi.restoreAllMocks()
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: true, jira_issue_key: 'ABC-2' }))
    // Its echo through the channel leaves the new run running.
    await readAndApply()
    expect((await bridge.invoke('get_timer_state', {})).issueKey).toBe('ABC-2')
  })

  it('a run started in the popover after a tray stop survives the stale row written stopped', async () => {
    await mirrorRunning('ABC-1', T0_TEXT)
    await localTimer('ABC-1', '10001', T0)
    await bridge.invoke('stop_timer', {})
    await bridge.invoke('start_timer', { issueKey: 'ABC-1', issueId: '10001', startedAtMs: NOW, comment: null })
    await settleMirrorAfterStop(userId, cache, T0)
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: false }))
    // The row written stopped comes back through the channel.
    await readAndApply()
    expect((await bridge.invoke('get_timer_state', {})).startedAt).toBe(NOW)
  })

  it('a stop made outside the page settles the row at once; a row already stopped is left alone', async () => {
    await mirrorRunning('ABC-1', T0_TEXT)
    await localTimer('ABC-1', '10001', T0)
    await bridge.invoke('stop_timer', {}) // the tray menu's stop: the page made none
    // The native side hears the run settled once the row is written (an exit waits for that).
    let rowWhenTold: ActiveTimerRow | undefined
    const call = bridge.native.call.bind(bridge.native)
    vi.spyOn(bridge.native, 'call').mockImplementation(async (cmd, args, ctx) => {
      if (cmd === 'timer_mirror_settled') rowWhenTold = hostedRow()
      return call(cmd, args, ctx)
    })
    await settleMirrorAfterStop(userId, cache, T0)
    expect(bridge.native.callsOf('timer_mirror_settled').map((c) => c.args)).toEqual([{ startedAtMs: T0 }])
    expect(rowWhenTold).toEqual(expect.objectContaining({ is_running: false }))
    expect(hostedRow()).toEqual(expect.objectContaining({ is_running: false }))
    const written = hostedRow()?.updated_at

    await settleMirrorAfterStop(userId, cache, T0)
    expect(hostedRow()?.updated_at).toBe(written)
    vi.restoreAllMocks()
  })

  it.each([
    ['a ticketless run', true],
    ['a run the row never showed (no row yet)', false],
  ])('the stop of %s leaves a stopped row', async (_what, rowShowsIt) => {
    if (rowShowsIt) await pushTimerMirror(userId, { is_running: true, jira_issue_key: null, start_time: T0_TEXT })
    await localTimer(null, null, T0)
    await bridge.invoke('stop_timer', {})
    await settleMirrorAfterStop(userId, cache, T0)
    expect(hosted.tableRows('active_timer')).toEqual([expect.objectContaining({ is_running: false })])
  })

  it('the native side hears the run settled also when the service cannot be reached', async () => {
    await mirrorRunning('ABC-1', T0_TEXT)
    await localTimer('ABC-1', '10001', T0)
    await bridge.invoke('stop_timer', {})
    hosted.offline = true
    const warn = vi.spyOn(console, 'debug').mockImplementation(() => {})
    await settleMirrorAfterStop(userId, cache, T0)
    warn.mockRestore()
    expect(bridge.native.callsOf('timer_mirror_settled').map((c) => c.args)).toEqual([{ startedAtMs: T0 }])
  })
})

describe('pushTimerMirror', () => {
  it("writes the user's row with the fields and the time; nothing without a user; a failure is only logged", async () => {
    const hosted = new MemoryHosted()
    setHosted(hosted)
    const id = hosted.addUser('ada@example.com', 'pw')
    await hosted.auth.signInWithPassword('ada@example.com', 'pw')
    await pushTimerMirror(null, { is_running: true })
    expect(hosted.tableRows('active_timer')).toEqual([])
    await pushTimerMirror(id, { is_running: true, jira_issue_key: 'ABC-1', start_time: '2026-03-02T09:00:00.000Z' })
    expect(hosted.tableRows('active_timer')).toEqual([
      expect.objectContaining({ id, is_running: true, jira_issue_key: 'ABC-1' }),
    ])
    hosted.offline = true
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await expect(pushTimerMirror(id, { is_running: false })).resolves.toBeUndefined()
    expect(warn).toHaveBeenCalledWith('[timer-sync] upsert failed:', 'Failed to fetch')
    warn.mockRestore()
  })
})
