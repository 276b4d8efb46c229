// Records that cross from the native side to the pages, in their JSON (camelCase) form.
// They come from our own process and are taken as they come; only outside input is validated.

/** The running-timer state; without a timer every field but isRunning is null. */
export interface TimerStateDto {
  isRunning: boolean
  issueKey: string | null
  issueId: string | null
  startedAt: number | null
  comment: string | null
}

/** An issue as the native side answers it; the four times are in seconds. */
export interface IssueDto {
  issueKey: string
  issueId: string
  summary: string
  statusCategory?: string
  initiativeKey?: string
  initiativeSummary?: string
  issueType?: string
  timeSpent?: number
  aggregateTimeSpent?: number
  timeOriginalEstimate?: number
  timeEstimate?: number
  epicKey?: string
  epicSummary?: string
}

export interface WorklogDto {
  id: string
  issueId: string
  authorAccountId: string
  /** Jira's date-time text, e.g. "2026-03-02T09:00:00.000+0000". */
  started: string
  timeSpentSeconds: number
  comment: string | null
  /**
   * Stored worklogs only: "synced", "pending_create", "pending_update", "pending_delete", or, when
   * Jira refused the last write for good, "failed" (a refused create never reached Jira) or "gone"
   * (Jira no longer has the worklog).
   */
  syncState?: string
  clientId?: string
  /** With "failed" and "gone": the error Jira answered. */
  syncError?: string
}

export interface RangeWorklogDto extends WorklogDto {
  issueKey: string
}

export interface WorklogsResult {
  worklogs: WorklogDto[]
  fromCache: boolean
  offlineUncached: boolean
}

export interface WorklogRangeResult {
  issues: IssueDto[]
  entries: RangeWorklogDto[]
  partial: boolean
  fromCache: boolean
  offlineUncached: boolean
  revalidating: boolean
}

export interface WorklogIssuesResult {
  issues: IssueDto[]
  fromCache: boolean
  offlineUncached: boolean
}

export interface MoveWorklogResult {
  newId: string
  warning?: string
}

/**
 * What a stop produced: a queued worklog, nothing, or a ticketless run. A ticketless run is kept
 * natively among the unclaimed drafts (under `draftId`) until a page has made it a hosted draft and
 * claimed it.
 */
export type StopTimerResult =
  | { kind: 'jira'; worklogId: string }
  | { kind: 'noOp' }
  | { kind: 'draft'; draftId: number; startedAtMs: number; durationSec: number; comment: string | null }

/** A ticketless run that a stop anywhere kept, waiting for the main page to make it a hosted draft. */
export interface UnclaimedDraftDto {
  id: number
  startedAtMs: number
  durationSec: number
  comment: string | null
  /** When the stop kept it, ms. */
  createdAtMs: number
}

export interface SyncStatusDto {
  isSyncing: boolean
  lastSyncedAt: number | null
  cachedCount: number
  error: string | null
}

/** One message of the issue re-index's progress channel. */
export interface SyncProgressEvent {
  synced: number
  done: boolean
  error: string | null
}

export interface CurrentUserDto {
  accountId: string
  displayName: string
  avatarDataUrl: string | null
}

export interface ConfigDto {
  baseUrl: string
  email: string
  apiToken: string
  hourlyRate?: number
  currency?: string
}

export interface BrowserContextDto {
  active: IssueDto | null
  others: IssueDto[]
}

/** One issue of `upsert_issues_batch`. */
export interface IssueCacheRow {
  issueKey: string
  issueId: string
  summary: string
  statusCategory?: string | null
  priorityOrder?: number | null
  assigneeEmail?: string | null
  assigneeAccountId?: string | null
  parentKey?: string | null
  parentSummary?: string | null
  issueType?: string | null
  timeSpent?: number | null
  aggregateTimeSpent?: number | null
  timeOriginalEstimate?: number | null
  timeEstimate?: number | null
  epicKey?: string | null
  epicSummary?: string | null
}

export interface ConnectivityDto {
  online: boolean
  since: number
}

export interface PendingCountDto {
  count: number
  failed: number
  /** Writes queued for another Jira site or account: kept, sent when that connection is saved again. */
  otherSites: number
}

export interface ReconciledDto {
  tempId: string
  realId: string
}

export interface SyncWarningDto {
  message: string
  issueKey: string
}

/** Any JSON value. */
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json }
