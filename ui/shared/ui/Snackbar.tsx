// Messages at the bottom right of the window (at most 340 px wide) that hide themselves after a while;
// hiding hands the message back to its owner to clear. The first-run screens show their errors and
// confirmations this way, apart from the main shell's toasts.
import { useEffect, type CSSProperties, type ReactNode } from 'react'

export const SNACKBAR_MAX_WIDTH = 340

const area: CSSProperties = {
  position: 'fixed',
  right: 16,
  bottom: 16,
  maxWidth: SNACKBAR_MAX_WIDTH,
  zIndex: 400,
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'flex-end',
  gap: 8,
  pointerEvents: 'none',
}

const bar: CSSProperties = {
  padding: '10px 14px',
  borderRadius: 10,
  fontSize: 13,
  fontWeight: 500,
  lineHeight: 1.4,
  boxShadow: '0 6px 24px rgba(0, 0, 0, 0.18)',
  color: '#fff',
}

const BACKGROUND = {
  danger: 'var(--kv-danger-solidBg, #c41c1c)',
  success: 'var(--kv-success-solidBg, #1f7a1f)',
} as const

/** The corner the snackbars stack in. */
export function SnackbarArea({ children }: { children: ReactNode }) {
  return <div style={area}>{children}</div>
}

export interface SnackbarProps {
  message: string | null
  colour: keyof typeof BACKGROUND
  /** How long the message shows, ms. */
  hideAfterMs: number
  /** Called when the message's time is up; the owner clears it. Keep it stable (a changed one restarts the time). */
  onHide: () => void
}

export function Snackbar({ message, colour, hideAfterMs, onHide }: SnackbarProps) {
  useEffect(() => {
    if (message === null) return
    const timer = setTimeout(onHide, hideAfterMs)
    return () => clearTimeout(timer)
  }, [message, hideAfterMs, onHide])
  if (message === null) return null
  return (
    <div
      role={colour === 'danger' ? 'alert' : 'status'}
      data-testid={`snackbar-${colour}`}
      style={{ ...bar, background: BACKGROUND[colour] }}
    >
      {message}
    </div>
  )
}
