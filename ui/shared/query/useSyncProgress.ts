// The issue re-index: its progress over the command's channel, started at mount when the cache is
// empty, again every hour, never twice at once.
import { useQueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useRef, useState } from 'react'
import { getSyncStatus, refreshCache } from '../commands/client'
import { errorMessage } from '../offline/isNetworkError'
import { queryKeys } from './keys'

export const REINDEX_INTERVAL_MS = 3_600_000

export interface SyncProgress {
  /** Issues stored so far; null before the first answer. */
  liveCount: number | null
  isSyncing: boolean
  /** ms, or null. */
  lastSyncedAt: number | null
  error: string | null
  /** Starts a re-index unless one runs. */
  trigger: () => void
  clearError: () => void
  resetCount: () => void
}

export function useSyncProgress(issueLimit: number | null = null): SyncProgress {
  const cache = useQueryClient()
  const [liveCount, setLiveCount] = useState<number | null>(null)
  const [isSyncing, setIsSyncing] = useState(false)
  const [lastSyncedAt, setLastSyncedAt] = useState<number | null>(null)
  const [error, setError] = useState<string | null>(null)
  const running = useRef(false)
  const mounted = useRef(true)

  const trigger = useCallback(() => {
    if (running.current) return
    running.current = true
    setIsSyncing(true)
    setError(null)
    refreshCache((event) => {
      if (!mounted.current) return
      setLiveCount(event.synced)
      if (event.done) {
        setIsSyncing(false)
        setLastSyncedAt(Date.now())
        if (event.error) setError(event.error)
        void cache.invalidateQueries({ queryKey: queryKeys.cachedIssuesAll })
      }
    }, issueLimit).catch((failure: unknown) => {
      if (!mounted.current) return
      setIsSyncing(false)
      setError(errorMessage(failure))
    }).finally(() => {
      running.current = false
    })
  }, [cache, issueLimit])

  // The latest trigger for the timers, so that a new issue limit does not restart the hour.
  const latestTrigger = useRef(trigger)
  useEffect(() => {
    latestTrigger.current = trigger
  }, [trigger])

  useEffect(() => {
    mounted.current = true
    let live = true
    getSyncStatus().then((status) => {
      if (!live) return
      setLiveCount(status.cachedCount)
      setLastSyncedAt(status.lastSyncedAt)
      setError(status.error)
      if (status.cachedCount === 0 && !status.isSyncing) latestTrigger.current()
    }, () => {
      if (live) latestTrigger.current()
    })
    const hourly = setInterval(() => latestTrigger.current(), REINDEX_INTERVAL_MS)
    return () => {
      live = false
      mounted.current = false
      clearInterval(hourly)
    }
  }, [])

  const clearError = useCallback(() => setError(null), [])
  const resetCount = useCallback(() => {
    setLiveCount(0)
    setIsSyncing(false)
    setLastSyncedAt(null)
    setError(null)
  }, [])

  return { liveCount, isSyncing, lastSyncedAt, error, trigger, clearError, resetCount }
}
