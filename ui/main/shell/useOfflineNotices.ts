// The toasts that tell the user the page went offline or came back (nothing at mount).
import { useEffect, useRef } from 'react'
import { useConnectivity } from '../../shared/offline/ConnectivityProvider'
import type { ToastApi } from '../../shared/ui/Toast'

export function backOnlineText(pending: number): string {
  if (pending <= 0) return 'Back online'
  return `Back online — syncing ${pending} ${pending === 1 ? 'change' : 'changes'}…`
}

export function useOfflineNotices(toast: ToastApi | null): void {
  const { isOffline, pendingCount } = useConnectivity()
  const previous = useRef(isOffline)
  const pending = useRef(pendingCount)
  useEffect(() => {
    pending.current = pendingCount
  })
  useEffect(() => {
    if (previous.current === isOffline) return
    previous.current = isOffline
    if (isOffline) toast?.showToast("You're offline — changes will sync later", 'warning')
    else toast?.showToast(backOnlineText(pending.current), 'success')
  }, [isOffline, toast])
}
