import { useState, type CSSProperties } from 'react'
import { LogoMark } from './Logo'

// The fallbacks draw with fixed colours behind every theme variable and the system font stack,
// so that they still render when the theme itself is what failed.
const SYSTEM_FONT = '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif'

function reloadPage(): void {
  window.location.reload()
}

const fullStyles: Record<string, CSSProperties> = {
  root: {
    position: 'fixed',
    inset: 0,
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'center',
    justifyContent: 'center',
    gap: 12,
    padding: 24,
    background: 'var(--kv-bg-body, #f2f6f5)',
    color: 'var(--kv-text-primary, #0d1312)',
    fontFamily: SYSTEM_FONT,
    borderRadius: 20,
    textAlign: 'center',
  },
  heading: { margin: 0, fontSize: 20, fontWeight: 650 },
  text: { margin: 0, fontSize: 14, lineHeight: 1.5, color: 'var(--kv-text-secondary, #484f4d)' },
  button: {
    border: 'none',
    borderRadius: 8,
    padding: '0 16px',
    minHeight: 36,
    fontSize: 14,
    fontWeight: 500,
    cursor: 'pointer',
    background: 'var(--kv-primary-solidBg, #00c0aa)',
    color: 'var(--kv-primary-solidColor, #08100f)',
    fontFamily: 'inherit',
    transition: 'opacity 150ms, transform 150ms',
  },
  details: { maxWidth: 520, width: '100%', fontSize: 13, color: 'var(--kv-text-secondary, #484f4d)' },
  pre: {
    maxHeight: 160,
    overflow: 'auto',
    textAlign: 'left',
    whiteSpace: 'pre-wrap',
    wordBreak: 'break-word',
    margin: '8px 0 0',
    padding: 10,
    borderRadius: 8,
    background: 'var(--kv-bg-level1, #eaf0ee)',
    fontFamily: 'SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 12,
  },
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}

function stackOf(error: unknown): string {
  return error instanceof Error && error.stack ? error.stack : ''
}

/** The whole-window fallback after a render error: what happened, a reload, and the details. */
export function FullFallback({ error }: { error: unknown }) {
  const [hover, setHover] = useState(false)
  const [pressed, setPressed] = useState(false)
  return (
    <div role="alert" style={fullStyles.root} data-testid="full-fallback">
      <div style={{ opacity: 0.9 }}>
        <LogoMark size={48} />
      </div>
      <h1 style={fullStyles.heading}>Something went wrong</h1>
      <p style={fullStyles.text}>
        The app ran into an unexpected error.
        <br />
        Reloading will safely restart it.
      </p>
      <button
        type="button"
        style={{ ...fullStyles.button, opacity: hover ? 0.88 : 1, transform: pressed ? 'scale(0.97)' : 'none' }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => {
          setHover(false)
          setPressed(false)
        }}
        onMouseDown={() => setPressed(true)}
        onMouseUp={() => setPressed(false)}
        onClick={reloadPage}
      >
        Reload App
      </button>
      <details style={fullStyles.details}>
        <summary style={{ cursor: 'pointer' }}>Show error details</summary>
        <pre style={fullStyles.pre}>{`${messageOf(error)}\n\n${stackOf(error)}`}</pre>
      </details>
    </div>
  )
}

/** The small fallback for narrow places such as the popover. */
export function CompactFallback({ error }: { error: unknown }) {
  const message = messageOf(error) || 'An unexpected error occurred.'
  return (
    <div
      role="alert"
      data-testid="compact-fallback"
      style={{ ...fullStyles.root, position: 'absolute', gap: 8, borderRadius: 14, padding: 16 }}
    >
      <LogoMark size={28} />
      <p style={{ ...fullStyles.heading, fontSize: 15 }}>Something went wrong</p>
      <p style={{ ...fullStyles.text, fontSize: 13 }}>{message}</p>
      <button type="button" style={{ ...fullStyles.button, minHeight: 30, fontSize: 13 }} onClick={reloadPage}>
        Reload
      </button>
    </div>
  )
}
