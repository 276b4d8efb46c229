// The windows' own title bar (the main window has no system one): a 32 px strip that drags the
// window, with minimise, maximise and close at its right end. On a Mac build the same strip carries
// the traffic lights instead; this Linux program draws the bar of every other system.
import { UnstyledButton } from '@mantine/core'
import { IconMinus, IconSquare, IconX } from '@tabler/icons-react'
import { useState, type CSSProperties, type MouseEvent, type ReactNode } from 'react'
import { addons } from '../bridge'
import { minimizeMain } from '../commands/client'

export const TITLE_BAR_HEIGHT = 32

const bar: CSSProperties = {
  height: TITLE_BAR_HEIGHT, flex: 'none', display: 'flex', alignItems: 'center', justifyContent: 'flex-end',
  gap: 2, paddingRight: 4, userSelect: 'none',
}

function BarButton({ label, onClick, danger = false, children }: {
  label: string; onClick: () => void; danger?: boolean; children: ReactNode
}) {
  const [hover, setHover] = useState(false)
  return (
    <UnstyledButton
      aria-label={label}
      title={label}
      data-no-drag
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        width: 28, height: 28, borderRadius: 6, display: 'grid', placeItems: 'center',
        color: hover && danger ? '#fff' : 'var(--kv-text-secondary)',
        background: hover ? (danger ? '#e5484d' : 'var(--kv-neutral-plainHoverBg)') : 'transparent',
      }}
    >
      {children}
    </UnstyledButton>
  )
}

/** Minimises the main window: the program's own command first, the window's own minimise if it fails. */
export async function minimizeWindow(): Promise<void> {
  try {
    await minimizeMain()
  } catch {
    await addons.minimizeWindow().catch(() => {})
  }
}

/** Starts a window drag from a press on the bar itself (not on its buttons). */
export function dragFromPress(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return
  if ((event.target as HTMLElement).closest('[data-no-drag]')) return
  void addons.startDragging().catch(() => {})
}

export function TitleBar({ hideMaximize = false }: { hideMaximize?: boolean }) {
  return (
    <div style={bar} data-testid="title-bar" onMouseDown={dragFromPress} onDoubleClick={(event) => {
      if (!hideMaximize && !(event.target as HTMLElement).closest('[data-no-drag]')) void addons.toggleMaximize().catch(() => {})
    }}>
      <BarButton label="Minimize" onClick={() => { void minimizeWindow() }}><IconMinus size={14} /></BarButton>
      {!hideMaximize && (
        <BarButton label="Maximize" onClick={() => { void addons.toggleMaximize().catch(() => {}) }}><IconSquare size={12} /></BarButton>
      )}
      <BarButton label="Close" danger onClick={() => { void addons.closeWindow().catch(() => {}) }}><IconX size={14} /></BarButton>
    </div>
  )
}
