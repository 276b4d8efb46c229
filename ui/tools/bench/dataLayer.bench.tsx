// Benchmarks of the data layer's per-answer work (run: `npm run bench`; not part of the test run).
//  - useWorklogEntries over a month: 5,000 worklogs of 40 issues (one in ten by another author or out
//    of the period) and 200 stored drafts with 50 queued changes; timed as the pure join the hook
//    runs on each new answer, and as the mounted hook taking a new answer;
//  - mergeDrafts over 1,000 queued entries (creates, edits and deletes) against 200 stored drafts.
// Target: each under 10 ms.
import { QueryClient, QueryClientProvider, notifyManager } from '@tanstack/react-query'
import { act, renderHook } from '@testing-library/react'
import type { ReactNode } from 'react'
import { bench, describe } from 'vitest'
import type { IssueDto, RangeWorklogDto, WorklogRangeResult } from '../../shared/bridge'
import { mergeDrafts } from '../../shared/offline/mergeDrafts'
import type { DraftWorklog, PendingDraftOp } from '../../shared/offline/types'
import { buildWorklogEntries, issuesByKeyOf } from '../../shared/query/entries'
import { queryKeys } from '../../shared/query/keys'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { toJqlDates } from '../../shared/time/jira'

const MONTH_START = new Date(2025, 5, 1)
const MONTH_END = new Date(2025, 6, 1, 0, 0, 0, -1)
const SPAN = MONTH_END.getTime() - MONTH_START.getTime()
const { startDate, endDate } = toJqlDates(MONTH_START, new Date(2025, 5, 30))

// A fixed pseudo-random sequence, so every run measures the same data.
let seed = 42
const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31

const issues: IssueDto[] = Array.from({ length: 40 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Issue ${i + 1}`,
}))

function worklogs(count: number): RangeWorklogDto[] {
  return Array.from({ length: count }, (_, i) => {
    const issue = issues[i % issues.length]!
    const start = MONTH_START.getTime() + Math.floor(random() * SPAN * 1.05) - SPAN * 0.025
    return {
      id: String(100_000 + i),
      issueId: issue.issueId,
      issueKey: issue.issueKey,
      authorAccountId: i % 10 === 0 ? 'someone-else' : 'me',
      started: new Date(start).toISOString().replace('Z', '+0000'),
      timeSpentSeconds: 900 + (i % 16) * 300,
      comment: i % 3 ? `work ${i}` : null,
    }
  })
}

const hosted: DraftWorklog[] = Array.from({ length: 200 }, (_, i) => ({
  id: `draft-${i}`,
  startedAtMs: MONTH_START.getTime() + Math.floor(random() * SPAN),
  durationSec: 600 + i,
  comment: i % 2 ? 'd' : null,
  createdAt: 0,
})).sort((a, b) => b.startedAtMs - a.startedAtMs)

function queue(count: number): PendingDraftOp[] {
  return Array.from({ length: count }, (_, i): PendingDraftOp => {
    const at = MONTH_START.getTime() + Math.floor(random() * SPAN)
    if (i % 4 === 1)
      return {
        kind: 'update',
        targetId: `draft-${i % 200}`,
        startedAtMs: at,
        durationSec: 1_200,
        comment: 'edited',
        queuedAt: i,
      }
    if (i % 10 === 3) return { kind: 'delete', targetId: `draft-${(i * 7) % 200}`, queuedAt: i }
    return { kind: 'create', clientId: `c-${i}`, startedAtMs: at, durationSec: 300 + i, comment: null, queuedAt: i }
  })
}

const answer: WorklogRangeResult = {
  issues,
  entries: worklogs(5_000),
  partial: false,
  fromCache: true,
  offlineUncached: false,
  revalidating: false,
}
const smallQueue = queue(50)
const bigQueue = queue(1_000)
const user = { accountId: 'me' }

describe('useWorklogEntries over a month of 5,000 worklogs and 200 drafts', () => {
  bench('the join on a new answer', () => {
    const drafts = mergeDrafts(hosted, smallQueue)
    buildWorklogEntries(answer, issuesByKeyOf(answer.issues), drafts, user, MONTH_START.getTime(), MONTH_END.getTime())
  })

  // Cache notifications reach the hook at once, so that each round measures the hook's whole update.
  notifyManager.setScheduler((callback) => callback())
  const cache = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } })
  cache.setQueryData(queryKeys.currentUser, { accountId: 'me', displayName: 'Me', avatarDataUrl: null })
  cache.setQueryData(queryKeys.draftWorklogs, hosted)
  cache.setQueryData(queryKeys.worklogRange(startDate, endDate), answer)
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={cache}>{children}</QueryClientProvider>
  )
  const { result } = renderHook(() => useWorklogEntries(startDate, endDate, MONTH_START, MONTH_END), { wrapper })
  let flip = 0
  bench('the mounted hook taking a new answer', () => {
    act(() => {
      cache.setQueryData(queryKeys.worklogRange(startDate, endDate), {
        ...answer,
        entries: [...answer.entries],
        revalidating: (flip++ & 1) === 1,
      })
    })
    if (result.current.entries.length < 4_000) throw new Error('the list is short')
  })
})

describe('mergeDrafts', () => {
  bench('1,000 queued entries against 200 stored drafts', () => {
    mergeDrafts(hosted, bigQueue)
  })
})
