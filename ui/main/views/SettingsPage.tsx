// The settings view lives in its own module.
export { SettingsPage, type SettingsPageProps } from '../settings'
