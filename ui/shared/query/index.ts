// The query cache's rules for the pages: keys, hooks, the time log's entry list, worklog writes,
// favourites, the issue re-index, the running timer's note, and what native events make stale.
export { queryKeys, CACHE_TIMES } from './keys'
export { MAIN_PAGE_FRESH_MS, POPOVER_FRESH_MS, createPageQueryClient } from './client'
export { invalidateWorklogsForEntry, refetchShownRanges, invalidateDrafts } from './invalidate'
export {
  EMPTY_ISSUES,
  buildWorklogEntries,
  entryComment,
  entryDurationSec,
  entryId,
  isIssueClosed,
  issuesByKeyOf,
  stableEntryId,
  type TimeLogEntry,
} from './entries'
export {
  sameTimerState,
  useCachedIssues,
  useCurrentUser,
  useDraftWorklogs,
  useLiveJiraSearch,
  useMyOpenIssues,
  useTimerState,
} from './hooks'
export {
  addFavorite,
  listFavorites,
  removeFavorite,
  toIssueDto,
  useFavorites,
  useToggleFavorite,
  type FavoriteIssue,
} from './favorites'
export { rangePollInterval, useWorklogEntries, useWorklogRange, type WorklogEntries } from './useWorklogEntries'
export {
  useCreateWorklog,
  useDeleteWorklog,
  useMoveWorklog,
  useUpdateWorklog,
  useUpdateWorklogDynamic,
  type CreateWorklogInput,
  type DeleteWorklogInput,
  type MoveWorklogInput,
  type UpdateWorklogInput,
} from './worklogMutations'
export {
  REINDEX_INTERVAL_MS,
  REINDEX_INTERVAL_STORAGE_KEY,
  reindexIntervalMs,
  useSyncProgress,
  type SyncProgress,
} from './useSyncProgress'
export { NOTE_DEBOUNCE_MS, useRunningTimerNote, type RunningTimerNote } from './useRunningTimerNote'
export { usePendingDraftVersion } from './usePendingDraftVersion'
export { useNativeCacheEvents, type NativeCacheEventOptions } from './nativeEvents'
export { requireUserId } from '../hosted/service'
