// The pointer context menu of the time-log rows and the calendar: opened at the pointer, kept inside
// the window, closed by a press outside, the window losing the focus, a scroll or Escape.
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import { placeAtPointer } from './floating'

export interface ContextMenuItem {
  label: string
  icon?: ReactNode
  onClick: () => void
  variant?: 'danger' | 'default'
  disabled?: boolean
  /** Close the menu before running the action (default). */
  closeOnClick?: boolean
}

export interface ContextMenuProps {
  /** The pointer, in window coordinates. */
  position: { x: number; y: number }
  items: ContextMenuItem[]
  onClose: () => void
}

export const CONTEXT_MENU_STYLE_ID = 'ctx-menu-global-styles'

const CSS = `
.ctx-menu { position: fixed; z-index: 2100; min-width: 180px; padding: 4px; border-radius: 10px;
  background: var(--kv-bg-popup, #fff); color: var(--kv-text-primary, #222);
  border: 1px solid var(--kv-divider, rgba(0,0,0,0.12)); box-shadow: 0 10px 32px rgba(0,0,0,0.22);
  animation: ctx-menu-in 110ms ease-out; transform-origin: top left; }
.ctx-menu-item { display: flex; align-items: center; gap: 8px; width: 100%; border: none; background: transparent;
  color: inherit; font: inherit; font-size: 13px; padding: 7px 10px; border-radius: 6px; cursor: pointer; text-align: left; }
.ctx-menu-item:hover:not(:disabled), .ctx-menu-item:focus-visible { background: var(--kv-neutral-plainHoverBg, rgba(0,0,0,0.06)); outline: none; }
.ctx-menu-item:disabled { opacity: 0.4; cursor: default; }
.ctx-menu-item[data-variant="danger"] { color: var(--kv-danger-plainColor, #c92a2a); }
.ctx-menu-separator { height: 1px; margin: 4px 6px; background: var(--kv-divider, rgba(0,0,0,0.12)); }
@keyframes ctx-menu-in { from { opacity: 0; transform: scale(0.96) translateY(-4px); } to { opacity: 1; transform: none; } }
`

function addStyles(): void {
  if (document.getElementById(CONTEXT_MENU_STYLE_ID)) return
  const style = document.createElement('style')
  style.id = CONTEXT_MENU_STYLE_ID
  style.textContent = CSS
  document.head.appendChild(style)
}

export function ContextMenu({ position, items, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null)
  const [place, setPlace] = useState<{ left: number; top: number }>({ left: position.x, top: position.y })
  const latestClose = useRef(onClose)
  useEffect(() => {
    latestClose.current = onClose
  })

  useLayoutEffect(() => {
    addStyles()
    const box = menu.current?.getBoundingClientRect()
    if (!box) return
    setPlace(
      placeAtPointer(
        position,
        { width: box.width, height: box.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    )
  }, [position])

  // From the next turn on, so that the press or click that opened the menu does not close it.
  useEffect(() => {
    const close = () => latestClose.current()
    const onPress = (event: Event) => {
      if (!(event.target instanceof Node && menu.current?.contains(event.target))) close()
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close()
    }
    const timer = setTimeout(() => {
      document.addEventListener('mousedown', onPress, true)
      document.addEventListener('touchstart', onPress, true)
      document.addEventListener('keydown', onKey)
      window.addEventListener('blur', close)
      window.addEventListener('scroll', close, true)
    }, 0)
    return () => {
      clearTimeout(timer)
      document.removeEventListener('mousedown', onPress, true)
      document.removeEventListener('touchstart', onPress, true)
      document.removeEventListener('keydown', onKey)
      window.removeEventListener('blur', close)
      window.removeEventListener('scroll', close, true)
    }
  }, [])

  const hasDanger = items.some((item) => item.variant === 'danger')
  return createPortal(
    <div
      ref={menu}
      className="ctx-menu"
      role="menu"
      aria-label="Context menu"
      style={{ left: place.left, top: place.top }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item, index) => {
        const previous = items[index - 1]
        const separated =
          hasDanger && item.variant === 'danger' && previous !== undefined && previous.variant !== 'danger'
        return (
          <Fragment key={item.label}>
            {separated && <div className="ctx-menu-separator" role="separator" />}
            <button
              type="button"
              role="menuitem"
              className="ctx-menu-item"
              data-variant={item.variant ?? 'default'}
              disabled={item.disabled}
              tabIndex={item.disabled ? -1 : 0}
              onClick={() => {
                if (item.disabled) return
                if (item.closeOnClick !== false) latestClose.current()
                item.onClick()
              }}
            >
              {item.icon && (
                <span aria-hidden style={{ display: 'inline-flex' }}>
                  {item.icon}
                </span>
              )}
              <span>{item.label}</span>
            </button>
          </Fragment>
        )
      })}
    </div>,
    document.body,
  )
}
