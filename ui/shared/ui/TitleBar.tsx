// The windows' own title bar (the main window has no system one). On Linux and every system but the
// Mac: a 32 px strip that drags the window, with minimise, maximise and close at its right end and,
// where asked for (the main shell), the menu button before them, which pops up the program's native
// application menu (About, Settings, updates, Hide, Quit, Edit, Window). On a Mac user agent: a 28 px
// drag strip with the three traffic lights at the top left (the Mac shows the application menu in
// its own menu bar). Both follow the window's focus: an inactive window's buttons are drawn muted.
import { UnstyledButton } from '@mantine/core'
import { IconMenu2, IconMinus, IconSquare, IconX } from '@tabler/icons-react'
import { useEffect, useState, type CSSProperties, type MouseEvent, type ReactNode } from 'react'
import { addons } from '../bridge'
import { minimizeMain } from '../commands/client'

export const TITLE_BAR_HEIGHT = 32
export const MAC_TITLE_STRIP_HEIGHT = 28

type WindowAction = 'close' | 'minimize' | 'maximize'

/** The Mac title bar's buttons, left to right; `glyph` is a path in a 6 by 6 box. */
export const TRAFFIC_LIGHTS = [
  {
    label: 'Close',
    colour: '#FF5F57',
    glyph: 'M1.2 1.2 L4.8 4.8 M4.8 1.2 L1.2 4.8',
    glyphColour: '#4D0000',
    action: 'close',
  },
  { label: 'Minimize', colour: '#FFBD2E', glyph: 'M1 3 H5', glyphColour: '#5C3900', action: 'minimize' },
  {
    label: 'Maximize',
    colour: '#28C840',
    glyph: 'M1.4 3.6 V1.4 H3.6 M4.6 2.4 V4.6 H2.4',
    glyphColour: '#003D00',
    action: 'maximize',
  },
] as const satisfies readonly {
  label: string
  colour: string
  glyph: string
  glyphColour: string
  action: WindowAction
}[]

/** The colour of every traffic light while the window does not have focus. */
export const INACTIVE_LIGHT = '#CDCBCA'

/** Whether the page runs on a Mac (its user agent names one); WebKitGTK on Linux does not. */
export function isMacUserAgent(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): boolean {
  return userAgent.toLowerCase().includes('mac')
}

/**
 * Whether the window has focus: true at first, then each focus change of the window. The web view
 * passes the toplevel window's focus to the page as the window's own focus and blur events.
 */
export function useWindowFocus(): boolean {
  const [focused, setFocused] = useState(true)
  useEffect(() => {
    const gained = () => setFocused(true)
    const lost = () => setFocused(false)
    window.addEventListener('focus', gained)
    window.addEventListener('blur', lost)
    return () => {
      window.removeEventListener('focus', gained)
      window.removeEventListener('blur', lost)
    }
  }, [])
  return focused
}

/** Minimises the main window: the program's own command first, the window's own minimise if it fails. */
export async function minimizeWindow(): Promise<void> {
  try {
    await minimizeMain()
  } catch {
    await addons.minimizeWindow().catch(() => {})
  }
}

/** Runs a button's window operation; failures of close and maximise change nothing and are dropped. */
function runAction(action: WindowAction): void {
  if (action === 'minimize') void minimizeWindow()
  else if (action === 'maximize') void addons.toggleMaximize().catch(() => {})
  else void addons.closeWindow().catch(() => {})
}

/** Pops the native application menu up under the button, right-aligned with it; a failure changes nothing. */
export function popupAppMenu(button: HTMLElement): void {
  const box = button.getBoundingClientRect()
  void addons
    .popupAppMenu({
      x: Math.round(box.left),
      y: Math.round(box.top),
      width: Math.round(box.width),
      height: Math.round(box.height),
    })
    .catch((error: unknown) => console.warn('[title bar] the application menu did not open:', error))
}

/** Starts a window drag from a press on the bar itself (not on its buttons). */
export function dragFromPress(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return
  if ((event.target as HTMLElement).closest('[data-no-drag]')) return
  void addons.startDragging().catch(() => {})
}

function BarButton({
  label,
  onClick,
  danger = false,
  keepFocus = false,
  focused,
  children,
}: {
  label: string
  onClick: (button: HTMLElement) => void
  danger?: boolean
  keepFocus?: boolean
  focused: boolean
  children: ReactNode
}) {
  const [hover, setHover] = useState(false)
  return (
    <UnstyledButton
      aria-label={label}
      title={label}
      data-no-drag
      // A press that must leave the page's focus (and its text selection) where it is.
      onMouseDown={keepFocus ? (event: MouseEvent) => event.preventDefault() : undefined}
      onClick={(event: MouseEvent<HTMLButtonElement>) => onClick(event.currentTarget)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 28,
        height: 28,
        borderRadius: 6,
        display: 'grid',
        placeItems: 'center',
        color: hover && danger ? '#fff' : focused ? 'var(--kv-text-secondary)' : 'var(--kv-text-tertiary)',
        opacity: focused || hover ? 1 : 0.6,
        background: hover ? (danger ? '#e5484d' : 'var(--kv-neutral-plainHoverBg)') : 'transparent',
      }}
    >
      {children}
    </UnstyledButton>
  )
}

function TrafficLight({ light, focused }: { light: (typeof TRAFFIC_LIGHTS)[number]; focused: boolean }) {
  const [hover, setHover] = useState(false)
  const [pressed, setPressed] = useState(false)
  const showGlyph = hover && focused
  return (
    <button
      type="button"
      aria-label={light.label}
      data-no-drag
      data-glyph={showGlyph || undefined}
      onClick={() => runAction(light.action)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => {
        setHover(false)
        setPressed(false)
      }}
      onMouseDown={() => setPressed(true)}
      onMouseUp={() => setPressed(false)}
      style={{
        width: 12,
        height: 12,
        padding: 0,
        border: 'none',
        borderRadius: '50%',
        display: 'grid',
        placeItems: 'center',
        background: focused ? light.colour : INACTIVE_LIGHT,
        boxShadow: 'inset 0 0 0 0.5px rgba(0, 0, 0, 0.18)',
        filter: pressed ? 'brightness(0.82)' : undefined,
        cursor: 'default',
      }}
    >
      {showGlyph && (
        <svg width={6} height={6} viewBox="0 0 6 6" aria-hidden>
          <path d={light.glyph} stroke={light.glyphColour} strokeWidth={1.1} strokeLinecap="round" fill="none" />
        </svg>
      )}
    </button>
  )
}

const lightsRow: CSSProperties = {
  position: 'fixed',
  top: 3,
  left: 13,
  height: 28,
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  zIndex: 300,
}

function MacTitleStrip({ hideMaximize, focused }: { hideMaximize: boolean; focused: boolean }) {
  const lights = TRAFFIC_LIGHTS.filter((light) => !(hideMaximize && light.action === 'maximize'))
  return (
    <>
      <div
        style={{ height: MAC_TITLE_STRIP_HEIGHT, width: '100%', flex: 'none' }}
        data-testid="title-bar"
        data-focused={focused}
        onMouseDown={dragFromPress}
      />
      <div style={lightsRow} data-testid="traffic-lights">
        {lights.map((light) => (
          <TrafficLight key={light.label} light={light} focused={focused} />
        ))}
      </div>
    </>
  )
}

const bar: CSSProperties = {
  height: TITLE_BAR_HEIGHT,
  flex: 'none',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'flex-end',
  gap: 2,
  paddingRight: 4,
  userSelect: 'none',
}

/**
 * `appMenu` adds the menu button; its Edit items act on the field that had the focus, so a press on
 * the button leaves the focus there.
 */
export function TitleBar({ hideMaximize = false, appMenu = false }: { hideMaximize?: boolean; appMenu?: boolean }) {
  const focused = useWindowFocus()
  if (isMacUserAgent()) return <MacTitleStrip hideMaximize={hideMaximize} focused={focused} />
  return (
    <div
      style={bar}
      data-testid="title-bar"
      data-focused={focused}
      onMouseDown={dragFromPress}
      onDoubleClick={(event) => {
        if (!hideMaximize && !(event.target as HTMLElement).closest('[data-no-drag]')) runAction('maximize')
      }}
    >
      {appMenu && (
        <div style={{ marginRight: 6 }}>
          <BarButton label="Application menu" keepFocus focused={focused} onClick={popupAppMenu}>
            <IconMenu2 size={15} />
          </BarButton>
        </div>
      )}
      <BarButton label="Minimize" focused={focused} onClick={() => runAction('minimize')}>
        <IconMinus size={14} />
      </BarButton>
      {!hideMaximize && (
        <BarButton label="Maximize" focused={focused} onClick={() => runAction('maximize')}>
          <IconSquare size={12} />
        </BarButton>
      )}
      <BarButton label="Close" danger focused={focused} onClick={() => runAction('close')}>
        <IconX size={14} />
      </BarButton>
    </div>
  )
}
