// The issue re-index: its progress over the command's channel, started at mount when the cache is
// empty, again at the interval chosen in the settings (hourly by default), never twice at once.
import { useQueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useRef, useState } from 'react'
import { getSyncStatus, refreshCache } from '../commands/client'
import { errorMessage } from '../offline/isNetworkError'
import { safeLocalStorage } from '../theme/palettes'
import { queryKeys } from './keys'

/** The background re-index's period when none (or an unknown one) is chosen. */
export const REINDEX_INTERVAL_MS = 3_600_000
/** Local-storage key of the chosen period; the settings announce a change with a "storage" event. */
export const REINDEX_INTERVAL_STORAGE_KEY = 'reindex-interval'

const MINUTE = 60_000
const REINDEX_PERIODS: Readonly<Record<string, number>> = {
  '15m': 15 * MINUTE,
  '30m': 30 * MINUTE,
  '1h': 60 * MINUTE,
  '2h': 120 * MINUTE,
  '12h': 720 * MINUTE,
  '24h': 1440 * MINUTE,
}

/** The period in ms of a stored interval value ("15m" ... "24h"); anything else is the hourly default. */
export function reindexIntervalMs(value: string | null | undefined): number {
  return (
    (value != null && Object.hasOwn(REINDEX_PERIODS, value) ? REINDEX_PERIODS[value] : undefined) ?? REINDEX_INTERVAL_MS
  )
}

function storedReindexIntervalMs(): number {
  try {
    return reindexIntervalMs(safeLocalStorage()?.getItem(REINDEX_INTERVAL_STORAGE_KEY))
  } catch {
    return REINDEX_INTERVAL_MS
  }
}

/** The chosen period, following the settings in this window (synthetic event) and in others. */
function useReindexIntervalMs(): number {
  const [period, setPeriod] = useState(storedReindexIntervalMs)
  useEffect(() => {
    const follow = (event: StorageEvent) => {
      // A cleared storage (key null) falls back to the default with the rest.
      if (event.key === REINDEX_INTERVAL_STORAGE_KEY || event.key === null) setPeriod(reindexIntervalMs(event.newValue))
    }
    window.addEventListener('storage', follow)
    return () => window.removeEventListener('storage', follow)
  }, [])
  return period
}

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
    }, issueLimit)
      .catch((failure: unknown) => {
        if (!mounted.current) return
        setIsSyncing(false)
        setError(errorMessage(failure))
      })
      .finally(() => {
        running.current = false
      })
  }, [cache, issueLimit])

  // The latest trigger for the timers, so that a new issue limit does not restart the period.
  const latestTrigger = useRef(trigger)
  useEffect(() => {
    latestTrigger.current = trigger
  }, [trigger])

  useEffect(() => {
    mounted.current = true
    let live = true
    getSyncStatus().then(
      (status) => {
        if (!live) return
        setLiveCount(status.cachedCount)
        setLastSyncedAt(status.lastSyncedAt)
        setError(status.error)
        if (status.cachedCount === 0 && !status.isSyncing) latestTrigger.current()
      },
      () => {
        if (live) latestTrigger.current()
      },
    )
    return () => {
      live = false
      mounted.current = false
    }
  }, [])

  // A newly chosen period counts from the moment it was chosen.
  const period = useReindexIntervalMs()
  useEffect(() => {
    const every = setInterval(() => latestTrigger.current(), period)
    return () => clearInterval(every)
  }, [period])

  const clearError = useCallback(() => setError(null), [])
  const resetCount = useCallback(() => {
    setLiveCount(0)
    setIsSyncing(false)
    setLastSyncedAt(null)
    setError(null)
  }, [])

  return { liveCount, isSyncing, lastSyncedAt, error, trigger, clearError, resetCount }
}
