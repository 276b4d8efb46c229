// Working without a network: the drafts and their pending queue, the draft hooks, the page's
// connectivity with its counts, and the flush schedule of the pages' queues.
export {
  FLUSH_INTERVAL_MS,
  OFFLINE_DEBOUNCE_MS,
  ONLINE_DEBOUNCE_MS,
  PENDING_PREFIX,
  RECONNECT_EVENT,
} from './constants'
export type { DraftFields, DraftSyncState, DraftWorklog, MergedDraft, PendingDraftOp } from './types'
export { createDraft, deleteDraft, listDrafts, updateDraft } from './drafts'
export {
  enqueueCreate,
  enqueueDelete,
  enqueueUpdate,
  flushDraftQueue,
  getPendingDraftCount,
  hostedIdOf,
  isPermanentRejection,
  mergeWithQueue,
  readDraftQueue,
  readRejectedDraftOps,
  takeUnreportedDraftRejections,
  type RejectedDraftOp,
} from './draftQueue'
export { isTwin, mergeDrafts, TWIN_WINDOW_MS } from './mergeDrafts'
export { errorMessage, isNetworkError } from './isNetworkError'
export {
  DRAFT_NOT_REMOVED_WARNING,
  isPendingDraftId,
  useAssignDraftTicket,
  useCreateDraftWorklog,
  useDeleteDraftWorklog,
  useUpdateDraftWorklog,
  type AssignDraftTicketInput,
  type AssignDraftTicketResult,
  type CreateDraftInput,
  type DeleteDraftInput,
  type UpdateDraftInput,
} from './draftMutations'
export { ConnectivityProvider, DEFAULT_CONNECTIVITY, useConnectivity, type Connectivity } from './ConnectivityProvider'
export { rejectionToastText, useFlushSchedule, type ScheduledQueue } from './flushSchedule'
