import { QueryClient } from '@tanstack/react-query'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../../shared/bridge'
import type { ActiveTimerRow } from '../../shared/hosted/port'
import { setHosted } from '../../shared/hosted/service'
import { queryKeys } from '../../shared/query/keys'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { MemoryHosted } from '../../test-support/memoryHosted'
import { applyRemoteTimer, pushTimerMirror } from './timerMirror'

const NOW = Date.UTC(2026, 2, 2, 10)
const ISSUES = [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }, { issueKey: 'ABC-2', issueId: '10002', summary: 'Two' }]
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
  id: 'u1', is_running: true, jira_issue_key: null, start_time: null, updated_at: null, ...fields,
})
const commands = () => bridge.native.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'get_timer_state')

async function localTimer(issueKey: string | null, issueId: string | null, startedAtMs = NOW - 600_000) {
  await bridge.invoke('start_timer', { issueKey, issueId, startedAtMs, comment: null })
  bridge.native.calls.length = 0
  await cache.fetchQuery({ queryKey: queryKeys.timerState, queryFn: () => bridge.invoke('get_timer_state', {}) })
}

describe('applyRemoteTimer', () => {
  it('a stopped row ends a running local timer (started in the popover) without saving', async () => {
    await localTimer('ABC-1', '10001')
    await applyRemoteTimer(row({ is_running: false }), cache)
    expect(commands()).toEqual(['stop_timer_no_save'])
    expect((await bridge.invoke('get_timer_state', {})).isRunning).toBe(false)
    expect(bridge.native.callsOf('create_worklog')).toHaveLength(0)
  })

  it('a stopped row while nothing runs does nothing', async () => {
    await cache.fetchQuery({ queryKey: queryKeys.timerState, queryFn: () => bridge.invoke('get_timer_state', {}) })
    await applyRemoteTimer(row({ is_running: false }), cache)
    expect(commands()).toEqual([])
  })

  it('a row running on another issue resolves its id and starts there at the row\'s start', async () => {
    await localTimer('ABC-1', '10001')
    const start = '2026-03-02T09:15:00.123456+00:00'
    await applyRemoteTimer(row({ jira_issue_key: 'ABC-2', start_time: start }), cache)
    expect(commands()).toEqual(['resolve_issue_id_by_key', 'start_timer'])
    expect(bridge.native.callsOf('start_timer')[0]?.args).toEqual({ issueKey: 'ABC-2', issueId: '10002', startedAtMs: Date.parse('2026-03-02T09:15:00.123Z'), comment: null })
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
    expect(commands()).toEqual(['resolve_issue_id_by_key'])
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
    expect(bridge.native.unclaimedDrafts).toEqual([expect.objectContaining({ startedAtMs: NOW - 120_000, durationSec: 120 })])
  })
})

describe('pushTimerMirror', () => {
  it('writes the user\'s row with the fields and the time; nothing without a user; a failure is only logged', async () => {
    const hosted = new MemoryHosted()
    setHosted(hosted)
    const id = hosted.addUser('ada@example.com', 'pw')
    await hosted.auth.signInWithPassword('ada@example.com', 'pw')
    await pushTimerMirror(null, { is_running: true })
    expect(hosted.tableRows('active_timer')).toEqual([])
    await pushTimerMirror(id, { is_running: true, jira_issue_key: 'ABC-1', start_time: '2026-03-02T09:00:00.000Z' })
    expect(hosted.tableRows('active_timer')).toEqual([expect.objectContaining({ id, is_running: true, jira_issue_key: 'ABC-1' })])
    hosted.offline = true
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await expect(pushTimerMirror(id, { is_running: false })).resolves.toBeUndefined()
    expect(warn).toHaveBeenCalledWith('[timer-sync] upsert failed:', 'Failed to fetch')
    warn.mockRestore()
  })
})
