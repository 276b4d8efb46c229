// Time-log entries for the reports' tests and benchmarks.
import type { IssueDto } from '../../shared/bridge'
import type { TimeLogEntry } from '../../shared/query/entries'

let serial = 0

export function issue(issueKey: string, summary = `Summary of ${issueKey}`, extra: Partial<IssueDto> = {}): IssueDto {
  return { issueKey, issueId: `id-${issueKey}`, summary, ...extra }
}

/** A Jira entry starting at a local time. */
export function jiraEntry(started: Date, seconds: number, of: IssueDto = issue('KV-1')): TimeLogEntry {
  serial += 1
  return {
    kind: 'jira',
    issue: of,
    started,
    entry: {
      id: `w${serial}`,
      issueId: of.issueId,
      authorAccountId: 'me',
      started: started.toISOString(),
      timeSpentSeconds: seconds,
      comment: null,
    },
  }
}

export function draftEntry(started: Date, seconds: number): TimeLogEntry {
  serial += 1
  return {
    kind: 'draft',
    started,
    syncState: 'synced',
    draft: {
      id: `d${serial}`,
      startedAtMs: started.getTime(),
      durationSec: seconds,
      comment: null,
      createdAt: started.getTime(),
    },
  }
}
