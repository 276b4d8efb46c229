// The entry list of a period, in three time zones: the local day's bounds decide, both included.
import { describe, expect, it } from 'vitest'
import type { IssueDto, RangeWorklogDto } from '../bridge'
import type { MergedDraft } from '../offline/types'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import { formatDuration } from '../time/jira'
import {
  buildWorklogEntries,
  entryComment,
  entryDurationSec,
  entryId,
  issuesByKeyOf,
  shownTotalSec,
  stableEntryId,
  isIssueClosed,
  type TimeLogEntry,
} from './entries'

const ME = { accountId: 'me' }
const ISSUE: IssueDto = { issueKey: 'ABC-1', issueId: '1', summary: 'One' }

/** Jira's text for an instant, in UTC as the native side answers it. */
const jira = (ms: number) => new Date(ms).toISOString().replace('Z', '+0000')

function worklog(id: string, startMs: number, extra: Partial<RangeWorklogDto> = {}): RangeWorklogDto {
  return {
    id,
    issueId: '1',
    issueKey: 'ABC-1',
    authorAccountId: 'me',
    started: jira(startMs),
    timeSpentSeconds: 600,
    comment: null,
    ...extra,
  }
}

function draft(id: string, startMs: number): MergedDraft {
  return { draft: { id, startedAtMs: startMs, durationSec: 300, comment: 'd', createdAt: 0 }, syncState: 'synced' }
}

describe.each(THREE_ZONES)('the entries of a local day in %s', (zone) => {
  it("keeps the user's worklogs and drafts within the day, both bounds included, newest first", () => {
    useTimeZone(zone)
    const start = new Date(2025, 5, 15).getTime()
    const end = new Date(2025, 5, 16).getTime() - 1
    const noon = new Date(2025, 5, 15, 12).getTime()
    const range = {
      entries: [
        worklog('at-start', start),
        worklog('at-end', end),
        worklog('before', start - 1),
        worklog('after', end + 1),
        worklog('noon', noon),
        worklog('other-author', noon + 1, { authorAccountId: 'someone-else' }),
        worklog('missing-issue', noon + 2, { issueKey: 'GONE-1' }),
        worklog('same-start-as-draft', noon - 60_000),
      ],
    }
    const drafts = [draft('d-noon', noon - 60_000), draft('d-outside', end + 1), draft('d-start', start)]
    const list = buildWorklogEntries(range, issuesByKeyOf([ISSUE]), drafts, ME, start, end)
    expect(list.map(entryId)).toEqual(['at-end', 'noon', 'same-start-as-draft', 'd-noon', 'at-start', 'd-start'])
    const first = list[0]!
    expect(first.kind === 'jira' && first.issue).toEqual(ISSUE)
    expect(first.kind === 'jira' && 'issueKey' in first.entry).toBe(false)
    expect(first.started.getTime()).toBe(end)
  })
})

describe('the entry list', () => {
  it('is empty, drafts too, while the Jira user is unknown', () => {
    const list = buildWorklogEntries(
      { entries: [worklog('w', 5)] },
      issuesByKeyOf([ISSUE]),
      [draft('d', 5)],
      null,
      0,
      10,
    )
    expect(list).toEqual([])
  })

  it('maps issues by key, a later duplicate replacing an earlier one', () => {
    const later = { ...ISSUE, summary: 'Renamed' }
    expect(issuesByKeyOf([ISSUE, later]).get('ABC-1')).toBe(later)
  })

  it('reads ids, durations and comments of both kinds', () => {
    const [jiraEntry, draftEntry] = buildWorklogEntries(
      { entries: [worklog('10500', 9, { clientId: 'tmp_3', comment: 'c', timeSpentSeconds: 60 })] },
      issuesByKeyOf([ISSUE]),
      [draft('pending:x', 5)],
      ME,
      0,
      10,
    )
    expect([
      entryId(jiraEntry!),
      stableEntryId(jiraEntry!),
      entryDurationSec(jiraEntry!),
      entryComment(jiraEntry!),
    ]).toEqual(['10500', 'tmp_3', 60, 'c'])
    expect([
      entryId(draftEntry!),
      stableEntryId(draftEntry!),
      entryDurationSec(draftEntry!),
      entryComment(draftEntry!),
    ]).toEqual(['pending:x', 'pending:x', 300, 'd'])
    expect(isIssueClosed({ statusCategory: 'done' })).toBe(true)
    expect(isIssueClosed({ statusCategory: 'indeterminate' })).toBe(false)
  })
})

describe('a total over rows', () => {
  // Worklogs and drafts in turn.
  const entriesOf = (seconds: readonly number[]): TimeLogEntry[] =>
    seconds.map((sec, i): TimeLogEntry =>
      i % 2
        ? {
            kind: 'draft',
            started: new Date(0),
            syncState: 'synced',
            draft: { id: `d${i}`, startedAtMs: 0, durationSec: sec, comment: null, createdAt: 0 },
          }
        : {
            kind: 'jira',
            issue: ISSUE,
            started: new Date(0),
            entry: {
              id: `w${i}`,
              issueId: '1',
              authorAccountId: 'me',
              started: jira(0),
              timeSpentSeconds: sec,
              comment: null,
            },
          },
    )

  it.each([
    // Timer runs keep their seconds: 1h 15m 40s, 1h 0m 30s and 15m 30s add up to 2h 31m 40s, yet the
    // rows read 2h 30m.
    [[4_540, 3_630, 930], ['1h 15m', '1h 0m', '15m'], '2h 30m'],
    [[59, 59, 59], ['0m', '0m', '0m'], '0m'],
    [[3_599, 1], ['59m', '0m'], '59m'],
    [[3_600, 1_800, 900], ['1h 0m', '30m', '15m'], '1h 45m'],
    [[], [], '0m'],
  ] as const)('%j: rows %j read %s in total', (seconds, rows, total) => {
    const entries = entriesOf(seconds)
    expect(entries.map((entry) => formatDuration(entryDurationSec(entry)))).toEqual(rows)
    expect(formatDuration(shownTotalSec(entries))).toBe(total)
  })
})
