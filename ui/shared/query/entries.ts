// The entries of the time log: the user's Jira worklogs of a period joined with the drafts.
import type { CurrentUserDto, IssueDto, RangeWorklogDto, WorklogDto, WorklogRangeResult } from '../bridge'
import type { DraftSyncState, DraftWorklog, MergedDraft } from '../offline/types'
import { parseJiraDateMs, shownSeconds } from '../time/jira'

/** One entry of the time log: a Jira worklog with its issue, or a draft with its sync state. */
export type TimeLogEntry =
  | { kind: 'jira'; issue: IssueDto; entry: WorklogDto; started: Date }
  | { kind: 'draft'; draft: DraftWorklog; started: Date; syncState: DraftSyncState }

/** One shared empty issue list, so that an empty answer keeps its identity between renders. */
export const EMPTY_ISSUES: readonly IssueDto[] = Object.freeze([])

/** The worklog id of a Jira entry, the draft id of a draft. */
export function entryId(entry: TimeLogEntry): string {
  return entry.kind === 'jira' ? entry.entry.id : entry.draft.id
}

/** An id that survives the replacement of a worklog's local id by Jira's: its client id when it has one. */
export function stableEntryId(entry: TimeLogEntry): string {
  return entry.kind === 'jira' ? entry.entry.clientId || entry.entry.id : entry.draft.id
}

export function entryDurationSec(entry: TimeLogEntry): number {
  return entry.kind === 'jira' ? entry.entry.timeSpentSeconds : entry.draft.durationSec
}

/**
 * The total of entries shown each in its own row: the sum of what the rows show (whole minutes), not
 * the sum of their seconds, whose leftover seconds would add a minute no row shows.
 */
export function shownTotalSec(entries: readonly TimeLogEntry[]): number {
  let total = 0
  for (const entry of entries) total += shownSeconds(entryDurationSec(entry))
  return total
}

export function entryComment(entry: TimeLogEntry): string | null {
  return entry.kind === 'jira' ? entry.entry.comment : entry.draft.comment
}

export function isIssueClosed(issue: Pick<IssueDto, 'statusCategory'>): boolean {
  return issue.statusCategory === 'done'
}

/** The issues of a range answer by key (a later duplicate replaces an earlier one). */
export function issuesByKeyOf(issues: readonly IssueDto[]): Map<string, IssueDto> {
  const map = new Map<string, IssueDto>()
  for (const issue of issues) map.set(issue.issueKey, issue)
  return map
}

function withoutIssueKey(entry: RangeWorklogDto): WorklogDto {
  const worklog: WorklogDto = {
    id: entry.id,
    issueId: entry.issueId,
    authorAccountId: entry.authorAccountId,
    started: entry.started,
    timeSpentSeconds: entry.timeSpentSeconds,
    comment: entry.comment,
  }
  if (entry.syncState !== undefined) worklog.syncState = entry.syncState
  if (entry.clientId !== undefined) worklog.clientId = entry.clientId
  return worklog
}

/**
 * The entries of a period [startMs, endMs] (both bounds belong to it), newest first: the user's
 * worklogs whose issue the answer lists, then the drafts within the bounds; equal starts keep that
 * order. Nothing while the Jira user is unknown.
 */
export function buildWorklogEntries(
  range: Pick<WorklogRangeResult, 'entries'> | undefined,
  issuesByKey: ReadonlyMap<string, IssueDto>,
  drafts: readonly MergedDraft[],
  user: Pick<CurrentUserDto, 'accountId'> | null | undefined,
  startMs: number,
  endMs: number,
): TimeLogEntry[] {
  if (!user) return []
  const list: { entry: TimeLogEntry; at: number }[] = []
  for (const worklog of range?.entries ?? []) {
    if (worklog.authorAccountId !== user.accountId) continue
    const at = parseJiraDateMs(worklog.started)
    if (!(at >= startMs && at <= endMs)) continue
    const issue = issuesByKey.get(worklog.issueKey)
    if (!issue) continue
    list.push({ entry: { kind: 'jira', issue, entry: withoutIssueKey(worklog), started: new Date(at) }, at })
  }
  for (const { draft, syncState } of drafts) {
    const at = draft.startedAtMs
    if (!(at >= startMs && at <= endMs)) continue
    list.push({ entry: { kind: 'draft', draft, started: new Date(at), syncState }, at })
  }
  // Array sort is stable: equal starts keep worklogs before drafts.
  list.sort((a, b) => b.at - a.at)
  return list.map((item) => item.entry)
}
