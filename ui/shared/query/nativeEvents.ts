// What the native side's events do to the query cache, for the main shell to mount once.
import { useQueryClient } from '@tanstack/react-query'
import { useContext } from 'react'
import { useNativeEvent } from '../bridge/useNativeEvent'
import { hasConfig } from '../commands/client'
import { ToastContext } from '../ui/Toast'
import { invalidateWorklogsForEntry, refetchShownRanges } from './invalidate'
import { queryKeys } from './keys'

export interface NativeCacheEventOptions {
  /** Called when "config-changed" finds no Jira connection stored (after the cache was cleared). */
  onConfigGone?: () => void
}

/**
 * - "worklog-saved": every cached range is read again, and the timer state;
 * - "worklogs-refreshed" with an issue key, and "worklog-range-progress": the shown ranges are read again;
 * - "sync-warning": a warning toast with its message;
 * - "config-changed": when no Jira connection is stored any more, the whole cache is cleared; when one
 *   is (a first connection, another site or account), what was read from Jira is read again, since it
 *   was read without it or from elsewhere.
 */
export function useNativeCacheEvents({ onConfigGone }: NativeCacheEventOptions = {}): void {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)

  useNativeEvent('worklog-saved', (startedMs) => {
    void invalidateWorklogsForEntry(cache, startedMs)
    void cache.invalidateQueries({ queryKey: queryKeys.timerState })
  })
  useNativeEvent('worklogs-refreshed', (issueKey) => {
    if (issueKey) void refetchShownRanges(cache)
  })
  useNativeEvent('worklog-range-progress', () => {
    void refetchShownRanges(cache)
  })
  useNativeEvent('sync-warning', (warning) => {
    if (warning?.message) toast?.showToast(warning.message, 'warning')
  })
  useNativeEvent('config-changed', () => {
    hasConfig().then(
      (configured) => {
        if (configured) {
          for (const queryKey of [
            queryKeys.worklogRangeAll,
            queryKeys.currentUser,
            queryKeys.cachedIssuesAll,
            queryKeys.myOpenIssues,
            ['jira-search'],
          ]) {
            void cache.invalidateQueries({ queryKey })
          }
          return
        }
        cache.clear()
        onConfigGone?.()
      },
      (error: unknown) => console.warn('[config] has_config failed:', error),
    )
  })
}
