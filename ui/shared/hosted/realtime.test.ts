import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryHosted } from '../../test-support/memoryHosted'
import type { ActiveTimerRow } from './port'
import { RealtimeChannels } from './realtime'

let hosted: MemoryHosted
let me: string
let warn: ReturnType<typeof vi.spyOn>

beforeEach(async () => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  hosted = new MemoryHosted()
  me = hosted.addUser('ada@example.com', 'secret-1')
  await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
})

afterEach(() => vi.restoreAllMocks())

const tick = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('realtime channels', () => {
  it('opens a name once, and unsubscribeAll closes everything', async () => {
    const channels = new RealtimeChannels(() => hosted)
    const first = vi.fn()
    const second = vi.fn()
    channels.subscribeToDrafts(me, first)
    channels.subscribeToDrafts(me, second)
    channels.subscribeToFavorites(me, vi.fn())
    expect(channels.names).toEqual([`drafts-${me}`, `favorites-${me}`])
    await hosted.tables.drafts.insert(me, { started_at: '2026-03-02T09:00:00Z', duration_sec: 60, comment: null })
    await tick()
    expect(first).toHaveBeenCalledTimes(1)
    expect(second).not.toHaveBeenCalled()
    channels.unsubscribeAll()
    expect(channels.names).toEqual([])
    await tick()
    expect(hosted.openChannels()).toEqual([])
  })

  it.each([
    ['an issue key that is not a Jira key', { jira_issue_key: 'ABC-1/../../rest' }],
    ['a key with a query', { jira_issue_key: 'ABC-1?x=1' }],
    ['a start that does not parse', { start_time: 'soon' }],
  ])('ignores and logs a timer row with %s; a sound row comes through', async (_name, bad) => {
    const channels = new RealtimeChannels(() => hosted)
    const rows: ActiveTimerRow[] = []
    channels.subscribeToTimer(me, (row) => rows.push(row))
    await tick()
    await hosted.tables.activeTimer.upsert({
      id: me,
      is_running: true,
      jira_issue_key: 'ABC-1',
      start_time: '2026-03-02T09:00:00Z',
      ...bad,
    })
    await tick()
    expect(rows).toEqual([])
    expect(String(warn.mock.calls.at(-1)?.[0])).toMatch(/^\[hosted\] ignored an invalid timer row/)
    await hosted.tables.activeTimer.upsert({
      id: me,
      is_running: true,
      jira_issue_key: 'ABC-2',
      start_time: '2026-03-02T09:00:00Z',
    })
    await tick()
    expect(rows).toEqual([expect.objectContaining({ jira_issue_key: 'ABC-2', is_running: true })])
  })

  it('opens the config channel for updates only and closes it alone', async () => {
    const channels = new RealtimeChannels(() => hosted)
    const rows: unknown[] = []
    channels.subscribeToConfig(me, (row) => rows.push(row))
    channels.subscribeToTimer(me, vi.fn())
    await hosted.tables.appConfiguration.upsert({ id: me, share_theme: true })
    await tick()
    expect(rows).toEqual([])
    await hosted.tables.appConfiguration.upsert({ id: me, theme_payload: { palette: 'love' } })
    await tick()
    expect(rows).toEqual([expect.objectContaining({ share_theme: true, theme_payload: { palette: 'love' } })])
    channels.unsubscribeFromConfig(me)
    expect(channels.names).toEqual([`timer-${me}`])
  })
})
