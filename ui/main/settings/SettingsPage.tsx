// The settings view: the list of sections on the left, the chosen section on the right. All sections
// are mounted together and stay mounted; changing the section slides vertically, after list order.
import { Divider, Stack, Text, UnstyledButton } from '@mantine/core'
import { useMemo, useState, type ReactNode } from 'react'
import { VerticalTransition } from '../toolkit/PageTransition'
import { SETTINGS_SECTIONS, SETTINGS_SECTION_ORDER, type SettingsSectionId } from './sections'

export interface SettingsPageProps {
  /** Called after the Jira connection was forgotten from the settings. */
  onForgotten: () => void
}

/** The widest a section's content grows. */
export const SECTION_MAX_WIDTH = 460

function SectionButton({ label, selected, onClick }: { label: string; selected: boolean; onClick: () => void }) {
  return (
    <UnstyledButton
      onClick={onClick}
      aria-current={selected ? 'page' : undefined}
      data-selected={selected ? 'true' : undefined}
      fz="sm"
      style={{
        padding: '7px 12px',
        borderRadius: 8,
        fontWeight: selected ? 600 : 500,
        color: selected ? 'var(--kv-primary-softColor, var(--kv-primary-500))' : 'var(--kv-text-secondary)',
        background: selected ? 'var(--kv-primary-softBg, var(--kv-primary-soft))' : 'transparent',
        transition: 'background 150ms, color 150ms',
      }}
    >
      {label}
    </UnstyledButton>
  )
}

export function SettingsPage({ onForgotten }: SettingsPageProps) {
  const [current, setCurrent] = useState<SettingsSectionId>('profile')
  const panes = useMemo(() => {
    const out = {} as Record<SettingsSectionId, ReactNode>
    for (const { id, Component } of SETTINGS_SECTIONS) {
      out[id] = (
        <div style={{ maxWidth: SECTION_MAX_WIDTH }}>
          <Component onForgotten={onForgotten} />
        </div>
      )
    }
    return out
  }, [onForgotten])
  return (
    <div
      data-testid="view-settings"
      style={{ display: 'flex', height: 'calc(100% - 16px)', marginTop: 16, minHeight: 0 }}
    >
      <nav
        aria-label="Settings sections"
        style={{ width: 200, flex: 'none', padding: '0 12px 0 20px', boxSizing: 'border-box' }}
      >
        <Text fw={700} size="lg" mb={12}>
          Settings
        </Text>
        <Stack gap={10}>
          {SETTINGS_SECTIONS.map((section) => (
            <SectionButton
              key={section.id}
              label={section.label}
              selected={section.id === current}
              onClick={() => setCurrent(section.id)}
            />
          ))}
        </Stack>
      </nav>
      <Divider orientation="vertical" />
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
        <VerticalTransition
          current={current}
          order={SETTINGS_SECTION_ORDER}
          pages={panes}
          paneAttributes={(id) => ({ 'data-settings-section': id })}
          paneStyle={{ padding: '8px 24px', boxSizing: 'border-box' }}
        />
      </div>
    </div>
  )
}
