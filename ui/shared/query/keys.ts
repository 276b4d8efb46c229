// The query keys of the pages' query cache: arrays whose first element names the answer.

export const queryKeys = {
  timerState: ['timer-state'] as const,
  currentUser: ['current-user'] as const,
  cachedIssues: (query: string) => ['cached-issues', query] as const,
  cachedIssuesAll: ['cached-issues'] as const,
  jiraSearch: (query: string | null | undefined) => ['jira-search', query ?? ''] as const,
  myOpenIssues: ['my-open-issues'] as const,
  favorites: ['favorites'] as const,
  draftWorklogs: ['draft-worklogs'] as const,
  worklogRange: (startDate: string, endDate: string) => ['worklog-range', startDate, endDate] as const,
  worklogRangeAll: ['worklog-range'] as const,
}

/** How long answers stay fresh or are kept, in ms. */
export const CACHE_TIMES = {
  timerPollMs: 1_000,
  myOpenIssuesFreshMs: 60_000,
  favoritesFreshMs: 60_000,
  jiraSearchFreshMs: 30_000,
  draftsFreshMs: 300_000,
  rangeFreshMs: 30_000,
  /** Ranges and drafts no component uses any more are dropped after 30 min. */
  keepMs: 1_800_000,
  /** Range polling while the last answer came from the local store or a revalidation runs. */
  rangePollFromCacheMs: 5_000,
  /** Range polling after an answer fetched from Jira. */
  rangePollMs: 60_000,
}
