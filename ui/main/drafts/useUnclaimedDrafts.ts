// The main shell keeps the runs on the native list of unclaimed drafts. A stop anywhere (the
// tracker, a quick start, the popover, the tray menu, the browser extension, a start over a
// ticketless timer) is heard only through the native "unclaimed-drafts-changed"; the page also
// drains the list at mount (runs kept while no page listened: Quit, a stop before sign-in) and when
// it comes back online (a drain that could not list or claim its runs tries again).
import { useQueryClient } from '@tanstack/react-query'
import { useContext, useEffect, useRef } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { mayFlushFor } from '../../shared/hosted/localWork'
import { useConnectivity } from '../../shared/offline/ConnectivityProvider'
import { RECONNECT_EVENT } from '../../shared/offline/constants'
import { invalidateDrafts, invalidateWorklogsForEntry } from '../../shared/query/invalidate'
import { ToastContext } from '../../shared/ui/Toast'
import { drainUnclaimedDrafts, type KeepContext } from './keepDrafts'

/** The keep context of this page: its offline flag, its toast, and the lists to read again. */
function useKeepContext(): KeepContext {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
  const { rawIsOffline } = useConnectivity()
  const latest = useRef({ rawIsOffline, toast })
  useEffect(() => {
    latest.current = { rawIsOffline, toast }
  })
  const context = useRef<KeepContext>({
    offline: () => latest.current.rawIsOffline,
    get toast() {
      return latest.current.toast
    },
    changed: () => {
      void invalidateDrafts(cache)
      void invalidateWorklogsForEntry(cache)
    },
  })
  return context.current
}

export function useUnclaimedDrafts(userId: string | null): void {
  const ctx = useKeepContext()
  const user = useRef(userId)
  useEffect(() => {
    user.current = userId
  })

  const drain = useRef(() => {
    const id = user.current
    // Drafts go into the signed-in user's account only, and never into another user's than the
    // one whose unsent work this machine holds.
    if (!id || !mayFlushFor(id)) return
    void drainUnclaimedDrafts(ctx)
  })

  useEffect(() => {
    if (userId) drain.current()
  }, [userId])
  useNativeEvent('unclaimed-drafts-changed', (count) => {
    if (count > 0) drain.current()
  })
  useEffect(() => {
    const onReconnect = () => drain.current()
    window.addEventListener(RECONNECT_EVENT, onReconnect)
    return () => window.removeEventListener(RECONNECT_EVENT, onReconnect)
  }, [])
}
