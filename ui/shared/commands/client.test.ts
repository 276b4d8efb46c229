// The command client against the strict model of the native dispatcher: every wrapper's call must
// decode there (keys, nulls, integer kinds), and the ones with optional arguments send exactly the
// object the native side expects.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../bridge'
import type { SyncProgressEvent } from '../bridge'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import * as client from './client'

const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const ISSUES = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'One' },
  { issueKey: 'ABC-12', issueId: '10012', summary: 'Twelve' },
]

let bridge: FakeBridge

beforeEach(() => {
  bridge = createFakeBridge({ config: CONFIG, issues: ISSUES, now: () => 1_750_000_000_000 })
  setBridge(bridge)
})

afterEach(() => {
  setBridge(null)
  vi.useRealTimers()
})

function lastCall(cmd: string) {
  const calls = bridge.native.callsOf(cmd)
  return calls[calls.length - 1]
}

/** Every wrapper with arguments a caller would pass; each must get past the dispatcher's decoding. */
const EVERY_WRAPPER: [string, string, () => Promise<unknown>][] = [
  ['getTimerState', 'get_timer_state', () => client.getTimerState()],
  ['startTimer', 'start_timer', () => client.startTimer('ABC-1', '10001', 1_750_000_000_000 - 120_000)],
  ['updateTimerStart', 'update_timer_start', () => client.updateTimerStart(1_750_000_000_000 - 90_000)],
  ['updateTimerComment', 'update_timer_comment', () => client.updateTimerComment('note')],
  [
    'assignTicketToActiveTimer',
    'assign_ticket_to_active_timer',
    () => client.assignTicketToActiveTimer('ABC-12', '10012'),
  ],
  ['switchTimerToIssue', 'switch_timer_to_issue', () => client.switchTimerToIssue('ABC-1', '10001')],
  ['stopTimer', 'stop_timer', () => client.stopTimer()],
  ['discardTimer', 'discard_timer', () => client.discardTimer()],
  ['stopTimerNoSave', 'stop_timer_no_save', () => client.stopTimerNoSave()],
  ['createWorklog', 'create_worklog', () => client.createWorklog('10001', 1_749_990_000_000, 3_600, 'work')],
  // The switch above booked the assigned timer's 90 s as tmp_1; this create is tmp_2, its move tmp_3.
  ['updateWorklog', 'update_worklog', () => client.updateWorklog('10001', 'tmp_2', 1_800, 1_749_990_000_000, 'edited')],
  [
    'moveWorklog',
    'move_worklog',
    () => client.moveWorklog('10001', 'tmp_2', 'ABC-1', '10012', 1_749_990_000_000, 1_800, null),
  ],
  ['deleteWorklog', 'delete_worklog', () => client.deleteWorklog('10012', 'tmp_3')],
  [
    'getWorklogRange',
    'get_worklog_range',
    () => client.getWorklogRange('2025-06-14', '2025-06-15', 1_749_900_000_000, 1_749_999_999_999),
  ],
  ['searchIssuesCache', 'search_issues_cache', () => client.searchIssuesCache('abc')],
  ['searchJiraIssues', 'search_jira_issues', () => client.searchJiraIssues('abc')],
  ['getMyOpenIssues', 'get_my_open_issues', () => client.getMyOpenIssues()],
  ['resolveIssueIdByKey', 'resolve_issue_id_by_key', () => client.resolveIssueIdByKey('ABC-1')],
  ['getRecentIssues', 'get_recent_issues', () => client.getRecentIssues(3)],
  ['getBrowserContext', 'get_browser_context', () => client.getBrowserContext()],
  ['getExtensionLastHeartbeat', 'get_extension_last_heartbeat', () => client.getExtensionLastHeartbeat()],
  ['getCurrentUser', 'get_current_user', () => client.getCurrentUser()],
  ['refreshCache', 'refresh_cache', () => client.refreshCache(() => {}, 50)],
  ['getSyncStatus', 'get_sync_status', () => client.getSyncStatus()],
  ['getConnectivity', 'get_connectivity', () => client.getConnectivity()],
  ['getPendingWritesSummary', 'get_pending_writes_summary', () => client.getPendingWritesSummary()],
  ['hasConfig', 'has_config', () => client.hasConfig()],
  ['getConfig', 'get_config', () => client.getConfig()],
  ['testConnection', 'test_connection', () => client.testConnection(CONFIG.baseUrl, CONFIG.email, CONFIG.apiToken)],
  ['saveConfig', 'save_config', () => client.saveConfig(CONFIG.baseUrl, CONFIG.email, CONFIG.apiToken, 42.5, 'EUR')],
  ['enterMainApp', 'enter_main_app', () => client.enterMainApp()],
  ['setTrayAvailable', 'set_tray_available', () => client.setTrayAvailable(true)],
  ['setWidgetFormat', 'set_widget_format', () => client.setWidgetFormat('hm_long')],
  ['setAppIcon', 'set_app_icon', () => client.setAppIcon('kolvex', true, 'dark')],
  ['getDailyGoal', 'get_daily_goal', () => client.getDailyGoal()],
  ['setDailyGoal', 'set_daily_goal', () => client.setDailyGoal(7)],
  ['getRegionCode', 'get_region_code', () => client.getRegionCode()],
  ['hapticFeedback', 'haptic_feedback', () => client.hapticFeedback('levelChange')],
  ['openJiraIssue', 'open_jira_issue', () => client.openJiraIssue('ABC-1')],
  ['openUrl', 'open_url', () => client.openUrl('https://kv.example/help')],
  ['openMainWindow', 'open_main_window', () => client.openMainWindow('timelog')],
  ['hideTrayPopover', 'hide_tray_popover', () => client.hideTrayPopover()],
  ['forgetConfig', 'forget_config', () => client.forgetConfig()],
  ['quitApp', 'quit_app', () => client.quitApp()],
]

describe('the command client', () => {
  it('has one wrapper for each of the 44 commands the pages call', () => {
    expect(new Set(EVERY_WRAPPER.map(([, cmd]) => cmd)).size).toBe(44)
  })

  it('gets every call past the strict dispatcher, in a session that uses them all in turn', async () => {
    for (const [name, cmd, call] of EVERY_WRAPPER) {
      await expect(call(), name).resolves.not.toBeUndefined()
      expect(lastCall(cmd)?.ok, name).toBe(true)
    }
  })

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      'startTimer without a start',
      () => client.startTimer('ABC-1', '10001'),
      'start_timer',
      { issueKey: 'ABC-1', issueId: '10001', startedAtMs: null, comment: null },
    ],
    [
      'startTimer without an issue',
      () => client.startTimer(null, null, 1_749_999_000_000),
      'start_timer',
      { issueKey: null, issueId: null, startedAtMs: 1_749_999_000_000, comment: null },
    ],
    ['updateTimerComment with null', () => client.updateTimerComment(null), 'update_timer_comment', { comment: null }],
    [
      'createWorklog without a comment',
      () => client.createWorklog('10001', 1_749_990_000_000, 60),
      'create_worklog',
      { issueId: '10001', startedAtMs: 1_749_990_000_000, durationSec: 60, comment: null },
    ],
    [
      'updateWorklog with duration only',
      async () => {
        await client.createWorklog('10001', 1_749_990_000_000, 60)
        return client.updateWorklog('10001', 'tmp_1', 120)
      },
      'update_worklog',
      { issueId: '10001', worklogId: 'tmp_1', durationSec: 120, startedAtMs: null, comment: null },
    ],
    [
      'moveWorklog without a comment',
      async () => {
        await client.createWorklog('10001', 1_749_990_000_000, 60)
        return client.moveWorklog('10001', 'tmp_1', 'ABC-1', '10012', 1_749_990_000_000, 60)
      },
      'move_worklog',
      {
        oldIssueId: '10001',
        oldWorklogId: 'tmp_1',
        oldIssueKey: 'ABC-1',
        newIssueId: '10012',
        startedAtMs: 1_749_990_000_000,
        durationSec: 60,
        comment: null,
      },
    ],
    ['getRecentIssues without a limit', () => client.getRecentIssues(), 'get_recent_issues', { limit: null }],
    [
      'refreshCache without a limit',
      () => client.refreshCache(() => {}),
      'refresh_cache',
      { onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), issueLimit: null },
    ],
    [
      'saveConfig without rate and currency',
      () => client.saveConfig('https://a.example', 'e@x', 't'),
      'save_config',
      { baseUrl: 'https://a.example', email: 'e@x', apiToken: 't', hourlyRate: null, currency: null },
    ],
    [
      'setAppIcon with palette and dark only',
      () => client.setAppIcon('love', false),
      'set_app_icon',
      { palette: 'love', dark: false, mode: null },
    ],
    ['openMainWindow without a view', () => client.openMainWindow(), 'open_main_window', { view: null }],
    [
      'getWorklogRange',
      () => client.getWorklogRange('2025-06-01', '2025-06-30', 1, 2),
      'get_worklog_range',
      { startDate: '2025-06-01', endDate: '2025-06-30', startMs: 1, endMs: 2, forceFresh: false },
    ],
  ])('%s sends exactly the native keys, null for what was left out', async (_name, call, cmd, args) => {
    await call()
    const record = lastCall(cmd)
    expect(record?.args).toEqual(args)
    expect(record?.ok).toBe(true)
  })

  it('passes the native error texts through: a decimal where an integer is due fails as the dispatcher fails it', async () => {
    await expect(client.createWorklog('10001', 1_749_990_000_000, 90.5)).rejects.toBe(
      'invalid args `durationSec` for command `create_worklog`: invalid type: floating point, expected u64',
    )
    await expect(client.updateTimerStart(1.5)).rejects.toMatch(/^invalid args `startedAtMs`/)
    await expect(client.setDailyGoal(15)).rejects.toBe('daily goal must be between 1 and 14 hours')
  })

  it('startTimer sends comment null whatever the timer held before', async () => {
    await client.startTimer('ABC-1', '10001', 1_750_000_000_000 - 120_000)
    await client.updateTimerComment('old note')
    await client.startTimer('ABC-12', '10012')
    expect(lastCall('start_timer')?.args).toMatchObject({ comment: null })
    expect((await client.getTimerState()).comment).toBeNull()
  })

  it('fetchIssueByKey answers only the exact key', async () => {
    expect(await client.fetchIssueByKey('ABC-1')).toEqual(ISSUES[0])
    bridge.native.call('upsert_issues_batch', { issues: [{ issueKey: 'XYZ-12', issueId: '3', summary: 'x' }] })
    expect(await client.fetchIssueByKey('XYZ-1')).toBeNull()
  })

  it('asks for fresh ranges until 5 s after the last refresh by the user', async () => {
    vi.useFakeTimers({ now: 1_750_000_000_000 })
    const forceFresh = async () => {
      await client.getWorklogRange('2025-06-01', '2025-06-02', 0, 1)
      return (lastCall('get_worklog_range')?.args as { forceFresh: boolean }).forceFresh
    }
    expect(await forceFresh()).toBe(false)
    client.markWorklogRangeForceFresh()
    vi.advanceTimersByTime(3_000)
    client.markWorklogRangeForceFresh()
    vi.advanceTimersByTime(4_999)
    expect(await forceFresh()).toBe(true)
    vi.advanceTimersByTime(1)
    expect(await forceFresh()).toBe(false)
  })

  it('refreshCache hands each progress message over and releases its channel after the last one', async () => {
    const many = Array.from({ length: 230 }, (_, i) => ({
      issueKey: `KV-${i}`,
      issueId: String(i),
      summary: `Issue ${i}`,
    }))
    setBridge((bridge = createFakeBridge({ config: CONFIG, issues: many })))
    const release = vi.spyOn(bridge, 'releaseChannel')
    const seen: SyncProgressEvent[] = []
    await client.refreshCache((event) => seen.push(event))
    expect(seen.map((e) => [e.synced, e.done])).toEqual([
      [100, false],
      [200, false],
      [230, false],
      [230, true],
    ])
    expect(release).toHaveBeenCalledTimes(1)
  })

  it('refreshCache waits a moment for a last message that comes after the answer, then releases anyway', async () => {
    vi.useFakeTimers()
    const release = vi.spyOn(bridge, 'releaseChannel')
    const invoke = vi.spyOn(bridge, 'invoke').mockResolvedValueOnce(null as never)
    const seen: SyncProgressEvent[] = []
    await client.refreshCache((event) => seen.push(event))
    expect(release).not.toHaveBeenCalled()
    vi.advanceTimersByTime(2_000)
    expect(release).toHaveBeenCalledTimes(1)
    invoke.mockRestore()
  })
})
