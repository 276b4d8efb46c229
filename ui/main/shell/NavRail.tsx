// The rail at the window's left edge: the product mark, one button per view (or the connection set-up
// while no Jira connection is stored), and at the bottom the settings and the re-index ring. The rail
// around the buttons drags the window.
import { Tooltip, UnstyledButton } from '@mantine/core'
import { IconSettings, IconWifi, type Icon } from '@tabler/icons-react'
import type { ReactNode } from 'react'
import { dragFromPress } from '../../shared/ui/TitleBar'
import { LogoMark } from '../../shared/ui/Logo'
import { NAV_ITEMS, type ViewId } from '../toolkit/views'

export const NAV_RAIL_WIDTH = 72

export interface NavRailProps {
  view: ViewId
  onViewChange: (view: ViewId) => void
  syncWidget?: ReactNode
  jiraConnected?: boolean
}

function RailButton({
  label,
  icon: Glyph,
  active,
  onClick,
}: {
  label: string
  icon: Icon
  active: boolean
  onClick: () => void
}) {
  return (
    <Tooltip label={label} position="right">
      <UnstyledButton
        data-no-drag
        aria-label={label}
        aria-current={active ? 'page' : undefined}
        onClick={onClick}
        style={{
          // The rail is a dark panel in both modes: its glyphs are light.
          width: 40,
          height: 40,
          borderRadius: 10,
          display: 'grid',
          placeItems: 'center',
          color: active ? 'var(--kv-primary-solidColor, #fff)' : 'rgba(255, 255, 255, 0.72)',
          background: active ? 'var(--kv-primary-500)' : 'transparent',
          transition: 'background 150ms, color 150ms',
        }}
      >
        <Glyph size={20} stroke={1.8} />
      </UnstyledButton>
    </Tooltip>
  )
}

export function NavRail({ view, onViewChange, syncWidget, jiraConnected = true }: NavRailProps) {
  return (
    <nav
      aria-label="Views"
      data-testid="nav-rail"
      style={{ width: NAV_RAIL_WIDTH, flex: 'none', height: '100%', padding: '36px 8px 8px', boxSizing: 'border-box' }}
      onMouseDown={dragFromPress}
    >
      <div
        style={{
          height: '100%',
          borderRadius: 16,
          background: 'var(--kv-rail-bg, #1c1f26)',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          padding: '14px 0 10px',
          gap: 6,
        }}
      >
        <div style={{ marginBottom: 10 }}>
          <LogoMark size={22} />
        </div>
        {jiraConnected ? (
          NAV_ITEMS.map((item) => (
            <RailButton
              key={item.view}
              label={item.label}
              icon={item.icon}
              active={view === item.view}
              onClick={() => onViewChange(item.view)}
            />
          ))
        ) : (
          <RailButton
            label="Connection Setup"
            icon={IconWifi}
            active={view === 'connection'}
            onClick={() => onViewChange('connection')}
          />
        )}
        <div style={{ flex: 1 }} />
        <RailButton
          label="Settings"
          icon={IconSettings}
          active={view === 'settings'}
          onClick={() => onViewChange('settings')}
        />
        <div data-no-drag style={{ marginTop: 4 }}>
          {syncWidget}
        </div>
      </div>
    </nav>
  )
}
