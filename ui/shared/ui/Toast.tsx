// The page's one snack bar: a short message at the bottom centre, above everything else, gone after
// 1.8 s; a new message replaces the shown one.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react'
import { createPortal } from 'react-dom'

export type ToastColour = 'success' | 'neutral' | 'warning' | 'danger'

export interface ToastApi {
  showToast(message: string, colour?: ToastColour): void
}

/** How long a toast stays. */
export const TOAST_MS = 1_800

export const ToastContext = createContext<ToastApi | null>(null)

interface Shown {
  message: string
  colour: ToastColour
  /** Rises with each call, so that the same message shown again restarts its time. */
  serial: number
}

const layer: CSSProperties = {
  position: 'fixed',
  left: '50%',
  bottom: 24,
  transform: 'translateX(-50%)',
  zIndex: 10_000,
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  maxWidth: 'min(560px, calc(100vw - 32px))',
  padding: '8px 14px',
  borderRadius: 10,
  fontSize: 13,
  fontWeight: 500,
  lineHeight: 1.4,
  boxShadow: '0 6px 24px rgba(0, 0, 0, 0.18)',
  pointerEvents: 'none',
}

function colours(colour: ToastColour): CSSProperties {
  if (colour === 'neutral') {
    return {
      background: 'var(--kv-bg-popup, #222)',
      color: 'var(--kv-text-primary, #fff)',
      border: '1px solid var(--kv-divider, transparent)',
    }
  }
  return { background: `var(--kv-${colour}-solidBg, #333)`, color: '#fff' }
}

const SPIN_STYLE_ID = 'kv-toast-spin'

function Spinner() {
  useEffect(() => {
    if (document.getElementById(SPIN_STYLE_ID)) return
    const style = document.createElement('style')
    style.id = SPIN_STYLE_ID
    style.textContent = '@keyframes kv-toast-spin { to { transform: rotate(360deg) } }'
    document.head.appendChild(style)
  }, [])
  return (
    <span
      data-testid="toast-spinner"
      aria-hidden
      style={{
        width: 14,
        height: 14,
        borderRadius: '50%',
        flex: 'none',
        display: 'inline-block',
        border: '2px solid currentColor',
        borderRightColor: 'transparent',
        animation: 'kv-toast-spin 0.8s linear infinite',
      }}
    />
  )
}

function Mark({ colour }: { colour: ToastColour }) {
  if (colour === 'neutral') return <Spinner />
  return <span aria-hidden>{colour === 'success' ? '✓' : '⚠'}</span>
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState<Shown | null>(null)

  const showToast = useCallback((message: string, colour: ToastColour = 'success') => {
    setShown((previous) => ({ message, colour, serial: (previous?.serial ?? 0) + 1 }))
  }, [])

  useEffect(() => {
    if (!shown) return
    const timer = setTimeout(() => setShown(null), TOAST_MS)
    return () => clearTimeout(timer)
  }, [shown])

  const api = useMemo<ToastApi>(() => ({ showToast }), [showToast])

  return (
    <ToastContext.Provider value={api}>
      {children}
      {shown &&
        typeof document !== 'undefined' &&
        createPortal(
          <div
            role="status"
            aria-live="polite"
            data-testid="toast"
            data-colour={shown.colour}
            style={{ ...layer, ...colours(shown.colour) }}
          >
            <Mark colour={shown.colour} />
            <span>{shown.message}</span>
          </div>,
          document.body,
        )}
    </ToastContext.Provider>
  )
}

/** The page's toast; only inside a ToastProvider. */
export function useToast(): ToastApi {
  const api = useContext(ToastContext)
  if (!api) throw new Error('useToast must be used inside <ToastProvider>')
  return api
}
