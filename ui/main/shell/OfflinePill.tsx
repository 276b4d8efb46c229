// A small badge at the bottom left while the page is offline, with what waits to be sent.
import { IconCloudOff } from '@tabler/icons-react'
import { useConnectivity } from '../../shared/offline/ConnectivityProvider'

export function offlinePillText(pendingCount: number): string {
  return pendingCount > 0 ? `Offline · ${pendingCount} pending` : 'Offline'
}

export function OfflinePill() {
  const { isOffline, pendingCount } = useConnectivity()
  if (!isOffline) return null
  return (
    <div
      data-testid="offline-pill"
      style={{
        position: 'fixed',
        left: 80,
        bottom: 12,
        zIndex: 400,
        pointerEvents: 'none',
        display: 'flex',
        alignItems: 'center',
        gap: 6,
        padding: '4px 10px',
        borderRadius: 99,
        fontSize: 12,
        fontWeight: 500,
        background: 'var(--kv-bg-popup)',
        border: '1px solid var(--kv-divider)',
        color: 'var(--kv-text-secondary)',
        animation: 'tt-fadein 200ms ease-out both',
      }}
    >
      <IconCloudOff size={14} />
      {offlinePillText(pendingCount)}
    </div>
  )
}
