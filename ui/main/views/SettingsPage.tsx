// The settings. Empty stand-in until the view is built; the shell already passes what it will use.
import { ViewPlaceholder } from './ViewPlaceholder'

export interface SettingsPageProps {
  /** Called after the Jira connection was forgotten from the settings. */
  onForgotten: () => void
}

export function SettingsPage(_props: SettingsPageProps) {
  return <ViewPlaceholder id="settings" title="Settings" />
}
