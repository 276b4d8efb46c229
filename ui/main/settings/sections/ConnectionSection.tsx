// The Jira connection as a settings section: the connection page, which calls onForgotten after the
// connection was forgotten there.
import { ConnectionsPage } from '../../connections/ConnectionsPage'
import type { SettingsSectionProps } from '../sections'

export function ConnectionSection({ onForgotten }: SettingsSectionProps) {
  return <ConnectionsPage onForgotten={onForgotten} />
}
