// A drawer at the window's right edge (318 px, 36 px below the top) that slides in and out; its
// content is told when the drawer has come to rest (see PanelInPlace).
import { useEffect, useState, type ReactNode } from 'react'
import { PanelInPlace } from '../../shared/ui/panelInPlace'

export const DRAWER_WIDTH = 318
/** What the main column gives up while a drawer is open. */
export const DRAWER_ROOM = 326
export const DRAWER_MS = 280
export const DRAWER_EASING = 'cubic-bezier(0.16, 1, 0.3, 1)'

export function EntryDrawer({
  open,
  label,
  layer,
  children,
}: {
  open: boolean
  label: string
  layer: number
  children: ReactNode
}) {
  // In place once the slide in has ended; a page that runs no transition (or lost its end event)
  // counts the drawer in place after twice the slide's time.
  const [arrived, setArrived] = useState(false)
  useEffect(() => {
    if (!open) {
      setArrived(false)
      return undefined
    }
    const timer = setTimeout(() => setArrived(true), 2 * DRAWER_MS)
    return () => clearTimeout(timer)
  }, [open])
  return (
    <aside
      aria-label={label}
      aria-hidden={!open}
      data-testid={`drawer-${label.toLowerCase().replace(/\s+/g, '-')}`}
      data-open={open ? 'true' : 'false'}
      data-in-place={open && arrived ? 'true' : 'false'}
      style={{
        position: 'fixed',
        top: 36,
        right: 0,
        bottom: 0,
        width: DRAWER_WIDTH,
        zIndex: layer,
        boxSizing: 'border-box',
        padding: '0 8px 8px 0',
        transform: open ? 'none' : `translateX(${DRAWER_WIDTH + 16}px)`,
        // Hidden once it has slid out, so that its shadow does not show at the window's edge.
        visibility: open ? 'visible' : 'hidden',
        transition: `transform ${DRAWER_MS}ms ${DRAWER_EASING}, visibility 0s linear ${open ? 0 : DRAWER_MS}ms`,
        pointerEvents: open ? 'auto' : 'none',
      }}
      onTransitionEnd={(event) => {
        if (open && event.target === event.currentTarget && event.propertyName === 'transform') setArrived(true)
      }}
    >
      <div
        style={{
          height: '100%',
          borderRadius: 16,
          background: 'var(--kv-bg-surface)',
          border: '1px solid var(--kv-divider)',
          boxShadow: '0 10px 40px rgba(0,0,0,0.18)',
          overflowY: 'auto',
        }}
      >
        <PanelInPlace.Provider value={open && arrived}>{children}</PanelInPlace.Provider>
      </div>
    </aside>
  )
}
