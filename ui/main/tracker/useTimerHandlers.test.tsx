import { act, renderHook, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useQuery } from '@tanstack/react-query'
import { useNativeCacheEvents } from '../../shared/query/nativeEvents'
import { worklogRangeQuery } from '../../shared/query/useWorklogEntries'
import { resetKeptRuns } from '../drafts/keepDrafts'
import { useUnclaimedDrafts } from '../drafts/useUnclaimedDrafts'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { useStopSettlesMirror } from './useStopSettlesMirror'
import { useTimerHandlers, type TimerHandlers } from './useTimerHandlers'

const ONE = { issueKey: 'ABC-1', issueId: '10001', summary: 'One' }
const TWO = { issueKey: 'ABC-2', issueId: '10002', summary: 'Two' }
let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  resetKeptRuns()
})

/**
 * The handlers as the shell holds them, with the shell's subscribers of the native events that carry
 * a stop's after-effects (the cache, the timer row, the draft keeper) and a month's worklog list in
 * the cache.
 */
function useShellHandlers(userId: string, select: (ticket: unknown) => void): TimerHandlers {
  useNativeCacheEvents()
  useStopSettlesMirror(userId)
  useUnclaimedDrafts(userId)
  useQuery(worklogRangeQuery('2026-03-01', '2026-03-31', null, null))
  return useTimerHandlers({ userId, setSelectedTicket: select })
}

async function mountHandlers() {
  layer = await setUpDataLayer({ native: { issues: [ONE, TWO] } })
  const select = vi.fn()
  const { result } = renderHook(() => useShellHandlers(layer!.userId, select), { wrapper: layer.wrapper })
  // The list has been read once.
  await waitFor(() => expect(layer!.native.callsOf('get_worklog_range')).toHaveLength(1))
  return { handlers: () => result.current, select, layer }
}

const toast = () => screen.queryByTestId('toast')?.textContent ?? ''
const mirror = () => layer!.hosted.tableRows('active_timer')

describe('the timer handlers', () => {
  it('start: the command, then the mirror with the key and the start', async () => {
    const { handlers } = await mountHandlers()
    const start = Date.now() - 30_000
    await act(() => handlers().onStart(ONE, start))
    expect(layer!.native.callsOf('start_timer')[0]?.args).toEqual({
      issueKey: 'ABC-1',
      issueId: '10001',
      startedAtMs: start,
      comment: null,
    })
    expect(mirror()).toEqual([
      expect.objectContaining({ is_running: true, jira_issue_key: 'ABC-1', start_time: new Date(start).toISOString() }),
    ])
  })

  it('a failing command ends the handler there: no mirror, no message', async () => {
    const { handlers } = await mountHandlers()
    const invoke = layer!.bridge.invoke
    layer!.bridge.invoke = ((cmd, args) =>
      cmd === 'start_timer' || cmd === 'stop_timer'
        ? Promise.reject('disk is full')
        : invoke(cmd, args)) as typeof invoke
    await expect(handlers().onStart(ONE, Date.now())).rejects.toBe('disk is full')
    await expect(handlers().onStop()).rejects.toBe('disk is full')
    expect(mirror()).toEqual([])
    expect(toast()).toBe('')
  })

  it('quick start over a timer on another issue books it and says "Worklog saved"', async () => {
    const { handlers, select } = await mountHandlers()
    await layer!.bridge.invoke('start_timer', {
      issueKey: 'ABC-1',
      issueId: '10001',
      startedAtMs: Date.now() - 300_000,
      comment: null,
    })
    await act(() => handlers().onQuickStart(TWO))
    expect(select).toHaveBeenCalledWith(TWO)
    expect(layer!.native.callsOf('create_worklog')).toHaveLength(0)
    expect((await layer!.bridge.invoke('get_pending_writes_summary', {})).count).toBe(1)
    expect(toast()).toBe('✓Worklog saved')
    expect((await layer!.bridge.invoke('get_timer_state', {})).issueKey).toBe('ABC-2')
    expect(mirror()).toEqual([expect.objectContaining({ is_running: true, jira_issue_key: 'ABC-2' })])
  })

  it('quick start over a ticketless timer keeps its draft and never says "Worklog saved"', async () => {
    const { handlers } = await mountHandlers()
    await layer!.bridge.invoke('start_timer', {
      issueKey: null,
      issueId: null,
      startedAtMs: Date.now() - 100_000,
      comment: null,
    })
    await act(() => handlers().onQuickStart(TWO))
    await waitFor(() => expect(layer!.hosted.tableRows('draft_worklogs')).toHaveLength(1))
    expect(toast()).toContain('Draft saved')
    expect(layer!.native.unclaimedDrafts).toEqual([])
  })

  it('quick start over a short run says nothing', async () => {
    const { handlers } = await mountHandlers()
    await layer!.bridge.invoke('start_timer', {
      issueKey: 'ABC-1',
      issueId: '10001',
      startedAtMs: Date.now() - 10_000,
      comment: null,
    })
    await act(() => handlers().onQuickStart(TWO))
    expect(toast()).toBe('')
  })

  it("assign: the command, the mirror with the timer's start, and the message", async () => {
    const { handlers } = await mountHandlers()
    const start = Date.now() - 60_000
    await layer!.bridge.invoke('start_timer', { issueKey: null, issueId: null, startedAtMs: start, comment: null })
    await act(() => handlers().onAssignTicket(ONE))
    expect(toast()).toBe('✓Timer assigned to ABC-1')
    expect(mirror()).toEqual([
      expect.objectContaining({ jira_issue_key: 'ABC-1', start_time: new Date(start).toISOString() }),
    ])
  })

  it('discard: nothing booked, "Record discarded", the mirror not running', async () => {
    const { handlers, select } = await mountHandlers()
    await layer!.bridge.invoke('start_timer', {
      issueKey: 'ABC-1',
      issueId: '10001',
      startedAtMs: Date.now() - 600_000,
      comment: null,
    })
    await act(() => handlers().onDiscard())
    expect(select).toHaveBeenCalledWith(null)
    expect(toast()).toContain('Record discarded')
    expect((await layer!.bridge.invoke('get_pending_writes_summary', {})).count).toBe(0)
    await waitFor(() => expect(mirror()).toEqual([expect.objectContaining({ is_running: false })]))
  })
})

describe("a tracker stop's after-effects happen once each", () => {
  const upserts = () => layer!.hosted.log.filter((op) => op === 'activeTimer.upsert').length
  const rangeReads = () => layer!.native.callsOf('get_worklog_range').length

  /** Starts a run of two minutes in the tracker, stops it there, and waits for the row to be settled. */
  async function startAndStop(ticket: typeof ONE | null) {
    const { handlers } = await mountHandlers()
    await act(() => handlers().onStart(ticket, Date.now() - 120_000))
    const before = { upserts: upserts(), rangeReads: rangeReads() }
    await act(() => handlers().onStop())
    // The subscriber tells the native side last, once the row is settled.
    await waitFor(() => expect(layer!.native.callsOf('timer_mirror_settled')).toHaveLength(1))
    return before
  }

  it('a run on an issue: the row written stopped once, the list read again once, "Worklog saved"', async () => {
    const before = await startAndStop(ONE)
    await waitFor(() => expect(rangeReads()).toBeGreaterThan(before.rangeReads))
    await waitFor(() => expect(layer!.cache.isFetching()).toBe(0))
    expect(mirror()).toEqual([expect.objectContaining({ is_running: false, jira_issue_key: 'ABC-1' })])
    expect(upserts() - before.upserts).toBe(1)
    expect(rangeReads() - before.rangeReads).toBe(1)
    expect(toast()).toBe('✓Worklog saved')
  })

  it('a ticketless run: the row written stopped once, one hosted draft, claimed once', async () => {
    const before = await startAndStop(null)
    await waitFor(() => expect(layer!.native.unclaimedDrafts).toEqual([]))
    await waitFor(() => expect(toast()).toContain('Draft saved'))
    expect(mirror()).toEqual([expect.objectContaining({ is_running: false, jira_issue_key: null })])
    expect(upserts() - before.upserts).toBe(1)
    expect(layer!.hosted.log.filter((op) => op === 'drafts.insert')).toHaveLength(1)
    expect(layer!.native.callsOf('claim_unclaimed_draft')).toHaveLength(1)
  })
})
