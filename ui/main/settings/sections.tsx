// The eight sections of the settings page, in list order. Every section is mounted with the page and
// stays mounted, so its start-up work runs when the main shell starts.
import type { ComponentType } from 'react'
import { AppearanceSection } from './sections/AppearanceSection'
import { ConnectionSection } from './sections/ConnectionSection'
import { ExtensionsSection } from './sections/ExtensionsSection'
import { GeneralSection } from './sections/GeneralSection'
import { GoalsSection } from './sections/GoalsSection'
import { ProfileSection } from './sections/ProfileSection'
import { ReportingSection } from './sections/ReportingSection'
import { UpdatesSection } from './sections/UpdatesSection'

export type SettingsSectionId =
  'profile' | 'general' | 'reporting' | 'goals' | 'theme' | 'extensions' | 'updates' | 'jira'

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

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: 'profile', label: 'Profile', Component: ProfileSection },
  { id: 'general', label: 'General', Component: GeneralSection },
  { id: 'reporting', label: 'Reporting', Component: ReportingSection },
  { id: 'goals', label: 'Goals', Component: GoalsSection },
  { id: 'theme', label: 'Appearance', Component: AppearanceSection },
  { id: 'extensions', label: 'Extensions', Component: ExtensionsSection },
  { id: 'updates', label: 'Updates', Component: UpdatesSection },
  { id: 'jira', label: 'Connection Setup', Component: ConnectionSection },
]

export const SETTINGS_SECTION_ORDER: readonly SettingsSectionId[] = SETTINGS_SECTIONS.map((section) => section.id)
