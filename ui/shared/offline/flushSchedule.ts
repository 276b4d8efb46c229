// When the pages' offline queues are replayed: at mount, on every reconnect, and every 45 s while
// the web view has a network and something is queued. The main shell mounts this once.
import { useQueryClient } from '@tanstack/react-query'
import { useContext, useEffect, useRef } from 'react'
import { invalidateDrafts } from '../query/invalidate'
import { ToastContext } from '../ui/Toast'
import { onWindowEvent } from '../windowEvents'
import { FLUSH_INTERVAL_MS } from './constants'
import { flushDraftQueue, getPendingDraftCount, takeUnreportedDraftRejections } from './draftQueue'

/** Another queue flushed on the same schedule (the goals and free days). */
export interface ScheduledQueue {
  hasQueued: () => boolean
  flush: () => Promise<unknown>
}

function webOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false
}

export function rejectionToastText(count: number, firstError: string): string {
  return count === 1
    ? `A queued draft change was refused and set aside: ${firstError}`
    : `${count} queued draft changes were refused and set aside: ${firstError}`
}

export function useFlushSchedule(other?: ScheduledQueue): void {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
  const latest = useRef({ other, toast })
  useEffect(() => {
    latest.current = { other, toast }
  })

  useEffect(() => {
    const flush = () => {
      void flushDraftQueue().then((flushed) => {
        if (flushed) void invalidateDrafts(cache)
        const refused = takeUnreportedDraftRejections()
        if (refused.length > 0)
          latest.current.toast?.showToast(rejectionToastText(refused.length, refused[0]!.error), 'danger')
      })
      const config = latest.current.other
      if (config) config.flush().catch((error: unknown) => console.warn('[config] flush failed:', error))
    }
    flush()
    const stopFlushingOnReconnect = onWindowEvent('kolvex:online', () => flush())
    const timer = setInterval(() => {
      if (webOnline() && (getPendingDraftCount() > 0 || latest.current.other?.hasQueued())) flush()
    }, FLUSH_INTERVAL_MS)
    return () => {
      stopFlushingOnReconnect()
      clearInterval(timer)
    }
  }, [cache])
}
