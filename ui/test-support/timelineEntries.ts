// Time-log entries for tests of the day timeline and its hosts: a Jira worklog or a draft from a
// start instant and a length.
import type { IssueDto } from '../shared/bridge'
import type { TimeLogEntry } from '../shared/query/entries'

export function issueOf(issueKey: string, summary = `Summary of ${issueKey}`): IssueDto {
  return { issueKey, issueId: `id-${issueKey}`, summary }
}

/** A worklog on `issueKey` (default "KV-1") from startMs lasting durationSec. */
export function worklogEntry(id: string, startMs: number, durationSec: number, issueKey = 'KV-1'): TimeLogEntry {
  const issue = issueOf(issueKey)
  return {
    kind: 'jira',
    issue,
    started: new Date(startMs),
    entry: {
      id,
      issueId: issue.issueId,
      authorAccountId: 'me',
      started: new Date(startMs).toISOString(),
      timeSpentSeconds: durationSec,
      comment: null,
    },
  }
}

/** A hosted draft from startMs lasting durationSec. */
export function draftEntry(id: string, startMs: number, durationSec: number): TimeLogEntry {
  return {
    kind: 'draft',
    started: new Date(startMs),
    syncState: 'synced',
    draft: { id, startedAtMs: startMs, durationSec, comment: null, createdAt: startMs },
  }
}
