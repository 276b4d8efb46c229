export { SettingsPage, type SettingsPageProps } from './SettingsPage'
export { SETTINGS_SECTIONS, type SettingsSectionId, type SettingsSectionProps } from './sections'
