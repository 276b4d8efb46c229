// The panel of keyboard shortcuts, shown while Ctrl (⌘ on a Mac) has been held for 800 ms.
import { useEffect, useState } from 'react'
import { SHORTCUTS, shortcutText } from '../toolkit/views'

export const SHORTCUT_HINT_DELAY_MS = 800

const MODIFIERS = new Set(['Meta', 'Control'])

export function ShortcutHint() {
  const [shown, setShown] = useState(false)
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null
    const cancel = () => {
      if (timer !== null) clearTimeout(timer)
      timer = null
      setShown(false)
    }
    const down = (event: KeyboardEvent) => {
      if (!MODIFIERS.has(event.key) || event.repeat || timer !== null) return
      timer = setTimeout(() => {
        timer = null
        setShown(true)
      }, SHORTCUT_HINT_DELAY_MS)
    }
    const up = (event: KeyboardEvent) => {
      if (MODIFIERS.has(event.key)) cancel()
    }
    window.addEventListener('keydown', down)
    window.addEventListener('keyup', up)
    window.addEventListener('blur', cancel)
    return () => {
      if (timer !== null) clearTimeout(timer)
      window.removeEventListener('keydown', down)
      window.removeEventListener('keyup', up)
      window.removeEventListener('blur', cancel)
    }
  }, [])
  if (!shown) return null
  return (
    <div
      data-testid="shortcut-hint"
      style={{
        position: 'fixed',
        left: '50%',
        bottom: 20,
        transform: 'translateX(-50%)',
        zIndex: 500,
        display: 'flex',
        gap: 16,
        padding: '8px 16px',
        borderRadius: 12,
        background: 'var(--kv-bg-popup)',
        border: '1px solid var(--kv-divider)',
        boxShadow: '0 8px 28px rgba(0,0,0,0.2)',
        fontSize: 12,
        color: 'var(--kv-text-secondary)',
        pointerEvents: 'none',
        animation: 'tt-fadein 180ms ease-out both',
      }}
    >
      {SHORTCUTS.map((shortcut) => (
        <span key={shortcut.key}>
          <kbd style={{ fontFamily: 'inherit', fontWeight: 600, color: 'var(--kv-text-primary)' }}>
            {shortcutText(shortcut.key)}
          </kbd>{' '}
          {shortcut.label}
        </span>
      ))}
    </div>
  )
}
