// The eight sections of the settings page, in list order. Every section is mounted with the page and
// stays mounted, so its start-up work runs when the main shell starts.
import { Stack, Text, Title } from '@mantine/core'
import type { ComponentType } from 'react'
import { AppearanceSection } from './sections/AppearanceSection'
import { ConnectionSection } from './sections/ConnectionSection'
import { GeneralSection } from './sections/GeneralSection'
import { ProfileSection } from './sections/ProfileSection'

export type SettingsSectionId = 'profile' | 'general' | 'reporting' | 'goals' | 'theme' | 'extensions' | 'updates' | 'jira'

/** What the page hands every section. */
export interface SettingsSectionProps {
  /** Called after the Jira connection was forgotten in the Connection Setup section. */
  onForgotten: () => void
}

export interface SettingsSection {
  id: SettingsSectionId
  label: string
  Component: ComponentType<SettingsSectionProps>
}

/** A section that is not built yet: its heading and nothing else. */
function standIn(label: string): ComponentType<SettingsSectionProps> {
  function SectionStandIn() {
    return (
      <Stack gap="xs" data-stand-in="true">
        <Title order={3}>{label}</Title>
        <Text size="sm" c="dimmed">Coming soon</Text>
      </Stack>
    )
  }
  return SectionStandIn
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: 'profile', label: 'Profile', Component: ProfileSection },
  { id: 'general', label: 'General', Component: GeneralSection },
  { id: 'reporting', label: 'Reporting', Component: standIn('Reporting') }, // stand-in until sections/ReportingSection
  { id: 'goals', label: 'Goals', Component: standIn('Goals') }, // stand-in until sections/GoalsSection
  { id: 'theme', label: 'Appearance', Component: AppearanceSection },
  { id: 'extensions', label: 'Extensions', Component: standIn('Extensions') }, // stand-in until sections/ExtensionsSection
  { id: 'updates', label: 'Updates', Component: standIn('Updates') }, // stand-in until sections/UpdatesSection
  { id: 'jira', label: 'Connection Setup', Component: ConnectionSection },
]

export const SETTINGS_SECTION_ORDER: readonly SettingsSectionId[] = SETTINGS_SECTIONS.map((section) => section.id)
