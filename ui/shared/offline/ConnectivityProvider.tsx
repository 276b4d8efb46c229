// The page's one view of being offline: the web view's network flag and the native side's
// connectivity, debounced so that short blips never reach the screens, and the counts of what waits
// to be sent (the native worklog queue and the pending-drafts queue).
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import type { PendingCountDto } from '../bridge'
import { useNativeEvent } from '../bridge/useNativeEvent'
import { getConnectivity, getPendingWritesSummary } from '../commands/client'
import { emitWindowEvent, onWindowEvent } from '../windowEvents'
import { OFFLINE_DEBOUNCE_MS, ONLINE_DEBOUNCE_MS } from './constants'
import { getPendingDraftCount } from './draftQueue'

export interface Connectivity {
  /** The debounced offline state the screens show and polling pauses by. */
  isOffline: boolean
  /** Offline right now: the web view has no network, or the native side reports offline. */
  rawIsOffline: boolean
  /** jiraPendingCount plus draftPendingCount. */
  pendingCount: number
  /** Native queue entries waiting or being sent. */
  jiraPendingCount: number
  /** Native queue entries that failed (not in pendingCount). */
  failedCount: number
  /** Length of the pending-drafts queue. */
  draftPendingCount: number
}

export const DEFAULT_CONNECTIVITY: Connectivity = Object.freeze({
  isOffline: false,
  rawIsOffline: false,
  pendingCount: 0,
  jiraPendingCount: 0,
  failedCount: 0,
  draftPendingCount: 0,
})

const ConnectivityContext = createContext<Connectivity>(DEFAULT_CONNECTIVITY)

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false
}

export function ConnectivityProvider({ children }: { children: ReactNode }) {
  const [nativeOnline, setNativeOnline] = useState(true)
  const [webOnline, setWebOnline] = useState(browserOnline)
  const [counts, setCounts] = useState<PendingCountDto>({ count: 0, failed: 0, otherSites: 0 })
  const [draftCount, setDraftCount] = useState(() => getPendingDraftCount())
  const rawIsOffline = !webOnline || !nativeOnline
  const [isOffline, setIsOffline] = useState(rawIsOffline)
  const wasOffline = useRef(isOffline)

  useEffect(() => {
    let live = true
    getConnectivity().then(
      (dto) => {
        if (live) setNativeOnline(dto.online)
      },
      () => {},
    )
    getPendingWritesSummary().then(
      (dto) => {
        if (live) setCounts(dto)
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [])

  useNativeEvent('connectivity-changed', (dto) => setNativeOnline(dto.online))
  useNativeEvent('pending-writes-changed', (dto) => setCounts(dto))

  useEffect(() => {
    const online = () => setWebOnline(true)
    const offline = () => setWebOnline(false)
    const stopCountingDrafts = onWindowEvent('pending-drafts-changed', (length) =>
      setDraftCount(typeof length === 'number' ? length : 0),
    )
    window.addEventListener('online', online)
    window.addEventListener('offline', offline)
    return () => {
      window.removeEventListener('online', online)
      window.removeEventListener('offline', offline)
      stopCountingDrafts()
    }
  }, [])

  // A change of the raw state reaches the screens only once it has lasted: 800 ms to go offline,
  // 3 s to come back. Each change restarts the wait.
  useEffect(() => {
    const timer = setTimeout(() => setIsOffline(rawIsOffline), rawIsOffline ? OFFLINE_DEBOUNCE_MS : ONLINE_DEBOUNCE_MS)
    return () => clearTimeout(timer)
  }, [rawIsOffline])

  useEffect(() => {
    if (wasOffline.current && !isOffline) emitWindowEvent('kolvex:online')
    wasOffline.current = isOffline
  }, [isOffline])

  const value = useMemo<Connectivity>(
    () => ({
      isOffline,
      rawIsOffline,
      pendingCount: counts.count + draftCount,
      jiraPendingCount: counts.count,
      failedCount: counts.failed,
      draftPendingCount: draftCount,
    }),
    [isOffline, rawIsOffline, counts, draftCount],
  )
  return <ConnectivityContext.Provider value={value}>{children}</ConnectivityContext.Provider>
}

/** The page's connectivity; outside a provider every flag is false and every count 0. */
export function useConnectivity(): Connectivity {
  return useContext(ConnectivityContext)
}
