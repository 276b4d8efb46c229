// The realtime channels of the main page: one per name, each following one table's changes of the
// signed-in user's rows. Rows that drive local state (the running timer, the shared configuration)
// are checked before a listener sees them.
import type { ActiveTimerRow, AppConfigurationRow, ChannelHandle, ChannelSpec, HostedService } from './port'
import { activeTimerRowSchema, appConfigurationRowSchema, checked } from './schemas'
import { getHosted } from './service'

export class RealtimeChannels {
  private readonly channels = new Map<string, ChannelHandle>()

  constructor(private readonly service: () => HostedService = getHosted) {}

  /** The names of the open channels. */
  get names(): string[] {
    return [...this.channels.keys()]
  }

  private open(
    name: string,
    spec: ChannelSpec,
    onChange: (row: Record<string, unknown>) => void,
    onSubscribed?: () => void,
  ): void {
    if (this.channels.has(name)) return
    const handle = this.service().realtime.open(
      name,
      spec,
      (change) => onChange(change.new),
      (status) => {
        if (status === 'SUBSCRIBED') onSubscribed?.()
      },
    )
    this.channels.set(name, handle)
  }

  /**
   * The user's running-timer row: each change with a row that passes its check (a Jira issue key, a
   * start that parses) calls onChange; each (re)subscription calls onSubscribed, so the caller can
   * read the row again after a reconnection.
   */
  subscribeToTimer(userId: string, onChange: (row: ActiveTimerRow) => void, onSubscribed?: () => void): void {
    this.open(
      `timer-${userId}`,
      { table: 'active_timer', event: '*', filter: `id=eq.${userId}` },
      (raw) => {
        if (Object.keys(raw).length === 0) return
        const row = checked(activeTimerRowSchema, raw, 'timer row')
        if (row) onChange(row)
      },
      onSubscribed,
    )
  }

  /** Updates of the user's configuration row. */
  subscribeToConfig(userId: string, onChange: (row: AppConfigurationRow) => void): void {
    this.open(`config-${userId}`, { table: 'app_configuration', event: 'UPDATE', filter: `id=eq.${userId}` }, (raw) => {
      if (Object.keys(raw).length === 0) return
      const row = checked(appConfigurationRowSchema, raw, 'configuration row')
      if (row) onChange(row)
    })
  }

  unsubscribeFromConfig(userId: string): void {
    this.close(`config-${userId}`)
  }

  subscribeToDrafts(userId: string, onChange: () => void): void {
    this.open(`drafts-${userId}`, { table: 'draft_worklogs', event: '*', filter: `user_id=eq.${userId}` }, () =>
      onChange(),
    )
  }

  subscribeToFavorites(userId: string, onChange: () => void): void {
    this.open(`favorites-${userId}`, { table: 'favorite_issues', event: '*', filter: `user_id=eq.${userId}` }, () =>
      onChange(),
    )
  }

  unsubscribeAll(): void {
    for (const name of [...this.channels.keys()]) this.close(name)
  }

  private close(name: string): void {
    const handle = this.channels.get(name)
    this.channels.delete(name)
    handle?.close().catch((error: unknown) => console.warn(`[auth] closing channel ${name} failed:`, error))
  }
}

/** The main page's channels. */
export const realtimeChannels = new RealtimeChannels()
