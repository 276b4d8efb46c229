// A TypeScript model of the native side as the pages see it: the 59 commands decoded strictly, with the
// dispatcher's texts, over a small in-memory state (timer, worklog queue, issue cache, settings, Jira
// connection, settings-store files), the events the commands send, and the shell add-ons. Vitest uses it
// in-process; the end-to-end harness relays the pages' calls to it. The native test host can replace
// it behind the same `NativeBackend` seam (see e2e/backend.ts).
import { ADDON_COMMANDS, type AddonCommandName, type UpdateInfo } from '../../shared/bridge/addons'
import type { Envelope } from '../../shared/bridge/bridge'
import type { CommandName, CommandResults, DecodedArgs } from '../../shared/bridge/commands'
import { commandNotAllowed, decodeCall } from '../../shared/bridge/decode'
import { MIN_BOOKED_RUN_SECONDS } from '../../shared/fixedNames'
import { formatJiraDateMs } from '../../shared/time/jira'
import type {
  ConfigDto,
  IssueCacheRow,
  IssueDto,
  Json,
  RangeWorklogDto,
  StopTimerResult,
  TimerStateDto,
  UnclaimedDraftDto,
} from '../../shared/bridge/types'

/** One call as the model received it, in arrival order. */
export interface CallRecord {
  seq: number
  cmd: string
  args: unknown
  ok: boolean
}

/** A side effect on the shell (tray, windows, icon, exit, opened URLs), as the test host prints them. */
export interface ShellEffect {
  what: string
  detail?: Json
}

interface ActiveTimer {
  issueKey: string | null
  issueId: string | null
  startedAt: number
  comment: string | null
}

interface StoredWorklog extends RangeWorklogDto {
  pending: boolean
}

export interface FakeNativeOptions {
  /** The clock, ms since the epoch. */
  now?: () => number
  /** Issues in the local cache at start. */
  issues?: IssueDto[]
  /** The Jira account that `test_connection` and `get_current_user` accept. */
  jiraAccount?: { email: string; apiToken: string; accountId: string; displayName: string }
  /** A stored Jira connection at start. */
  config?: ConfigDto | null
  regionCode?: string | null
  /** What the updater finds; null: this version is current. */
  update?: UpdateInfo | null
  /** Add-on commands the capability admits; defaults to all the pages use. */
  admittedAddons?: readonly AddonCommandName[]
}

interface CallContext {
  sendChannel(id: number, message: Json): void
}

/** A failure a command answers as its error text. */
class CommandError {
  constructor(readonly text: string) {}
}

const ISSUE_KEY_CHARS = /^[A-Za-z0-9_-]+$/
const WIDGET_FORMATS: Record<string, number> = { 'hh:mm': 1, hm_long: 2, h_long: 3 }

function utcDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10)
}

export class FakeNative {
  readonly calls: CallRecord[] = []
  readonly shellLog: ShellEffect[] = []
  readonly settings = new Map<string, string>()
  readonly stores = new Map<string, Map<string, Json>>()

  private readonly now: () => number
  private readonly listeners = new Set<(name: string, payload: Json) => void>()
  private readonly admitted: Set<string>
  private readonly jiraAccount: NonNullable<FakeNativeOptions['jiraAccount']>
  private timer: ActiveTimer | null = null
  private config: ConfigDto | null
  private issues: IssueDto[]
  private worklogs: StoredWorklog[] = []
  /** Ticketless runs kept by stops, until a page claims them (the native side keeps them in its store). */
  private unclaimed: UnclaimedDraftDto[] = []
  private nextUnclaimedId = 1
  /** The starts of the last 200 runs that left the timer or were moved to another start. */
  private endedStarts: number[] = []
  private recentKeys: string[] = []
  private nextTmp = 1
  private seq = 0
  private trayAvailable = false
  private wasMinimized = false
  private widgetFormat = 0
  private connectivity = { online: true, since: 0 }
  private sync = { isSyncing: false, lastSyncedAt: null as number | null, cachedCount: 0, error: null as string | null }
  private pendingOauth: Json = null
  private visible = {
    tickets: [] as { issueKey: string; issueId: string; summary: string }[],
    activeKey: null as string | null,
    lastReport: 0,
  }
  private regionCode: string | null
  private update: UpdateInfo | null

  constructor(options: FakeNativeOptions = {}) {
    this.now = options.now ?? Date.now
    this.issues = [...(options.issues ?? [])]
    this.config = options.config ?? null
    this.regionCode = options.regionCode === undefined ? 'CZ' : options.regionCode
    this.update = options.update ?? null
    this.admitted = new Set(options.admittedAddons ?? ADDON_COMMANDS)
    this.jiraAccount = options.jiraAccount ?? {
      email: 'ada@example.com',
      apiToken: 'token-1',
      accountId: 'acc-1',
      displayName: 'Ada Lovelace',
    }
  }

  /** Follows every event the model sends to the windows. */
  onEvent(listener: (name: string, payload: Json) => void): () => void {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }

  /** Sends an event to every window (also used by tests to play the native side). */
  emit(name: string, payload: Json = null): void {
    for (const listener of [...this.listeners]) listener(name, payload)
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): CallRecord[] {
    return this.calls.filter((call) => call.cmd === cmd)
  }

  /** Puts a browser sign-in result in the pending slot, as the loopback relay does. */
  setPendingOauth(value: Json): void {
    this.pendingOauth = value
  }

  /** Records a browser-extension report of visible tickets. */
  reportVisibleTickets(
    tickets: { issueKey: string; issueId: string; summary: string }[],
    activeKey: string | null,
  ): void {
    this.visible = { tickets, activeKey, lastReport: this.now() }
  }

  /** The kept ticketless runs no page has claimed yet. */
  get unclaimedDrafts(): UnclaimedDraftDto[] {
    return this.unclaimed.map((draft) => ({ ...draft }))
  }

  /** The outbox reached Jira: every pending worklog write is sent (as the native flush would). */
  sendPendingWrites(): void {
    if (!this.worklogs.some((w) => w.pending)) return
    for (const worklog of this.worklogs) {
      worklog.pending = false
      worklog.syncState = 'synced'
    }
    this.emit('pending-writes-changed', this.pendingSummary())
  }

  /**
   * Jira accepted a queued create: the worklog takes its Jira id and keeps its client id, and the
   * windows hear "worklog-reconciled" (as from the native flush).
   */
  reconcileWorklog(tempId: string, realId: string): void {
    const row = this.worklogs.find((w) => w.id === tempId)
    if (!row) throw new Error(`no worklog ${tempId}`)
    row.id = realId
    row.pending = false
    row.syncState = 'synced'
    this.emit('worklog-reconciled', { tempId, realId })
  }

  setOnline(online: boolean): void {
    if (this.connectivity.online === online) return
    this.connectivity = { online, since: this.now() }
    this.emit('connectivity-changed', this.connectivity)
  }

  /**
   * Answers one call as the shell would: add-on commands through the capability, the program's own
   * commands through the strict decoder and the command's behaviour.
   */
  async call(cmd: string, args: unknown, ctx: CallContext = { sendChannel: () => {} }): Promise<Envelope> {
    const record: CallRecord = { seq: ++this.seq, cmd, args: structuredClone(args ?? null), ok: false }
    this.calls.push(record)
    const envelope = await this.answer(cmd, args, ctx)
    record.ok = envelope.ok
    return envelope
  }

  private async answer(cmd: string, args: unknown, ctx: CallContext): Promise<Envelope> {
    try {
      if (cmd.startsWith('plugin:')) {
        if (!this.admitted.has(cmd)) return { ok: false, error: commandNotAllowed(cmd) }
        return {
          ok: true,
          value: (await this.addon(cmd as AddonCommandName, (args ?? {}) as Record<string, Json>, ctx)) ?? null,
        }
      }
      const decoded = decodeCall(cmd, args)
      if (!decoded.ok) return { ok: false, error: decoded.error }
      const handler = this.handlers[decoded.command] as (args: Record<string, unknown>, ctx: CallContext) => unknown
      const value = await handler(decoded.args, ctx)
      return { ok: true, value: value ?? null }
    } catch (error) {
      if (error instanceof CommandError) return { ok: false, error: error.text }
      throw error
    }
  }

  // ---- state helpers -------------------------------------------------------------------------

  private timerDto(): TimerStateDto {
    const t = this.timer
    return t
      ? { isRunning: true, issueKey: t.issueKey, issueId: t.issueId, startedAt: t.startedAt, comment: t.comment }
      : { isRunning: false, issueKey: null, issueId: null, startedAt: null, comment: null }
  }

  private pendingSummary() {
    return { count: this.worklogs.filter((w) => w.pending).length, failed: 0, otherSites: 0 }
  }

  private issueById(id: string): IssueDto | undefined {
    return this.issues.find((issue) => issue.issueId === id)
  }

  private touchRecent(key: string): void {
    this.recentKeys = [key, ...this.recentKeys.filter((k) => k !== key)]
  }

  private queueCreate(issueId: string, startedAtMs: number, durationSec: number, comment: string | null): string {
    const id = `tmp_${this.nextTmp++}`
    const issue = this.issueById(issueId)
    const issueKey = issue?.issueKey ?? issueId
    this.worklogs.push({
      id,
      issueId,
      issueKey,
      authorAccountId: this.jiraAccount.accountId,
      started: formatJiraDateMs(startedAtMs),
      timeSpentSeconds: durationSec,
      comment,
      syncState: 'pending',
      clientId: id,
      pending: true,
    })
    this.touchRecent(issueKey)
    return id
  }

  private recordEnded(startedAt: number): void {
    this.endedStarts = [...this.endedStarts, startedAt].slice(-200)
  }

  /** A run left the timer: known as ended, and the pages hear of it. */
  private runLeft(t: ActiveTimer): void {
    this.recordEnded(t.startedAt)
    this.emit('timer-stopped', t.startedAt)
  }

  private stopInner(): StopTimerResult {
    const t = this.timer
    if (!t) return { kind: 'noOp' }
    const elapsed = Math.floor((this.now() - t.startedAt) / 1000)
    let result: StopTimerResult = { kind: 'noOp' }
    if (elapsed >= MIN_BOOKED_RUN_SECONDS && t.issueId !== null) {
      result = { kind: 'jira', worklogId: this.queueCreate(t.issueId, t.startedAt, elapsed, t.comment) }
      // As the native enqueue announces it: the start of the queued worklog, then the queue's counts.
      this.finishWrite(t.startedAt)
    } else if (elapsed >= MIN_BOOKED_RUN_SECONDS) {
      const kept: UnclaimedDraftDto = {
        id: this.nextUnclaimedId++,
        startedAtMs: t.startedAt,
        durationSec: elapsed,
        comment: t.comment,
        createdAtMs: this.now(),
      }
      this.unclaimed.push(kept)
      result = { kind: 'draft', draftId: kept.id, startedAtMs: t.startedAt, durationSec: elapsed, comment: t.comment }
    }
    this.timer = null
    this.shellLog.push({ what: 'tray-menu-rebuild' })
    if (result.kind !== 'jira') this.emit('worklog-saved', t.startedAt)
    if (result.kind === 'draft') this.emit('unclaimed-drafts-changed', this.unclaimed.length)
    this.runLeft(t)
    return result
  }

  private requireConfig(): ConfigDto {
    if (!this.config) throw new CommandError('Config error: no Jira connection is configured')
    return this.config
  }

  private setTray(available: boolean): void {
    this.trayAvailable = available
    this.shellLog.push({ what: 'tray-visible', detail: available })
  }

  private finishWrite(startedMs: number | null): void {
    this.emit('worklog-saved', startedMs)
    this.emit('pending-writes-changed', this.pendingSummary())
  }

  private findWorklog(issueId: string, worklogId: string): StoredWorklog {
    const row = this.worklogs.find((w) => w.issueId === issueId && w.id === worklogId)
    if (!row) throw new CommandError(`worklog ${worklogId} not found`)
    return row
  }

  private visibleIssue(ticket: { issueKey: string; issueId: string; summary: string }): IssueDto {
    return this.issues.find((issue) => issue.issueKey === ticket.issueKey) ?? { ...ticket }
  }

  // ---- the commands --------------------------------------------------------------------------

  private readonly handlers: {
    [C in CommandName]: (args: DecodedArgs<C>, ctx: CallContext) => CommandResults[C] | Promise<CommandResults[C]>
  } = {
    start_timer: (a) => {
      const t = this.timer
      if (t && t.issueKey === a.issueKey && t.issueId === a.issueId) return null
      if (t) this.stopInner()
      this.timer = {
        issueKey: a.issueKey,
        issueId: a.issueId,
        startedAt: a.startedAtMs ?? this.now(),
        comment: a.comment,
      }
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      return null
    },
    stop_timer: () => this.stopInner(),
    stop_timer_no_save: () => {
      const t = this.timer
      if (!t) return null
      this.timer = null
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      this.emit('worklog-saved', t.startedAt)
      this.runLeft(t)
      return null
    },
    discard_timer: () => {
      const t = this.timer
      this.timer = null
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      if (t) this.runLeft(t)
      return null
    },
    switch_timer_to_issue: (a) => {
      if (this.timer?.issueKey === a.issueKey) return null
      this.stopInner()
      this.timer = { issueKey: a.issueKey, issueId: a.issueId, startedAt: this.now(), comment: null }
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      return null
    },
    update_timer_start: (a) => {
      if (this.timer && this.timer.startedAt !== a.startedAtMs) {
        this.recordEnded(this.timer.startedAt)
        this.timer.startedAt = a.startedAtMs
      }
      return null
    },
    update_timer_comment: (a) => {
      if (this.timer) this.timer.comment = a.comment
      return null
    },
    assign_ticket_to_active_timer: (a) => {
      if (!this.timer) throw new CommandError('no active timer')
      this.timer.issueKey = a.issueKey
      this.timer.issueId = a.issueId
      this.emit('timer-state-changed', null)
      return null
    },
    get_timer_state: () => this.timerDto(),
    timer_run_ended: (a) => this.endedStarts.includes(a.startedAtMs),
    timer_mirror_settled: () => null,
    list_unclaimed_drafts: () => this.unclaimed.map((draft) => ({ ...draft })),
    claim_unclaimed_draft: (a) => {
      const before = this.unclaimed.length
      this.unclaimed = this.unclaimed.filter((draft) => draft.id !== a.id)
      if (this.unclaimed.length !== before) this.emit('unclaimed-drafts-changed', this.unclaimed.length)
      return null
    },
    quit_app: () => {
      this.stopInner()
      this.shellLog.push({ what: 'exit', detail: 0 })
      return null
    },
    get_worklogs: (a) => ({
      worklogs: this.worklogs.filter((w) => w.issueKey === a.issueKey).map(({ pending: _p, issueKey: _k, ...w }) => w),
      fromCache: true,
      offlineUncached: false,
    }),
    get_worklog_range: (a) => {
      const entries = this.worklogs
        .filter((w) => {
          const day = utcDay(Date.parse(w.started.replace('+0000', 'Z')))
          return day >= a.startDate && day <= a.endDate
        })
        .map(({ pending: _p, ...w }) => w)
      const keys = new Set(entries.map((e) => e.issueKey))
      return {
        issues: this.issues.filter((issue) => keys.has(issue.issueKey)),
        entries,
        partial: false,
        fromCache: !a.forceFresh,
        offlineUncached: false,
        revalidating: false,
      }
    },
    get_worklog_issues: (a) => {
      const keys = new Set(
        this.worklogs
          .filter((w) => {
            const day = utcDay(Date.parse(w.started.replace('+0000', 'Z')))
            return day >= a.startDate && day <= a.endDate
          })
          .map((w) => w.issueKey),
      )
      return {
        issues: this.issues.filter((issue) => keys.has(issue.issueKey)),
        fromCache: true,
        offlineUncached: false,
      }
    },
    create_worklog: (a) => {
      this.queueCreate(a.issueId, a.startedAtMs, a.durationSec, a.comment)
      this.finishWrite(a.startedAtMs)
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      return null
    },
    update_worklog: (a) => {
      const row = this.findWorklog(a.issueId, a.worklogId)
      row.timeSpentSeconds = a.durationSec
      if (a.startedAtMs !== null) row.started = formatJiraDateMs(a.startedAtMs)
      row.comment = a.comment
      row.pending = true
      this.finishWrite(a.startedAtMs)
      return null
    },
    delete_worklog: (a) => {
      const row = this.findWorklog(a.issueId, a.worklogId)
      this.worklogs = this.worklogs.filter((w) => w !== row)
      this.finishWrite(Date.parse(row.started.replace('+0000', 'Z')))
      return null
    },
    move_worklog: (a) => {
      const row = this.findWorklog(a.oldIssueId, a.oldWorklogId)
      this.worklogs = this.worklogs.filter((w) => w !== row)
      const newId = this.queueCreate(a.newIssueId, a.startedAtMs, a.durationSec, a.comment)
      this.finishWrite(a.startedAtMs)
      this.shellLog.push({ what: 'tray-menu-rebuild' })
      return { newId }
    },
    search_jira_issues: (a) => {
      const term = String(a.query)
        .replace(/[^\p{L}\p{N} ._-]/gu, '')
        .trim()
        .toLowerCase()
      return this.issues
        .filter((i) => i.issueKey.toLowerCase().includes(term) || i.summary.toLowerCase().includes(term))
        .slice(0, 50)
    },
    get_my_open_issues: () => this.issues.filter((i) => i.statusCategory !== 'done').slice(0, 7),
    get_suggested_issues: () => this.issues.filter((i) => i.statusCategory !== 'done').slice(0, 7),
    get_recent_issues: (a) => {
      const limit = Math.max(1, a.limit ?? 5)
      return this.recentKeys
        .slice(0, limit)
        .map((key) => this.issues.find((i) => i.issueKey === key) ?? { issueKey: key, issueId: '', summary: '' })
    },
    search_issues_cache: (a) => {
      const term = String(a.query).toLowerCase()
      return this.issues
        .filter((i) => i.issueKey.toLowerCase().includes(term) || i.summary.toLowerCase().includes(term))
        .slice(0, 100)
    },
    resolve_issue_id_by_key: (a) => this.issues.find((i) => i.issueKey === a.issueKey)?.issueId ?? null,
    upsert_issues_batch: (a) => {
      for (const row of a.issues as IssueCacheRow[]) {
        const dto: IssueDto = { issueKey: row.issueKey, issueId: row.issueId, summary: row.summary }
        if (row.statusCategory) dto.statusCategory = row.statusCategory
        this.issues = [...this.issues.filter((i) => i.issueKey !== row.issueKey), dto]
      }
      return null
    },
    refresh_cache: async (a, ctx) => {
      this.requireConfig()
      const total = a.issueLimit === null ? this.issues.length : Math.min(this.issues.length, a.issueLimit)
      this.sync = { ...this.sync, isSyncing: true, error: null }
      for (let synced = Math.min(100, total); ; synced = Math.min(synced + 100, total)) {
        ctx.sendChannel(a.onEvent, { synced, done: false, error: null })
        await Promise.resolve()
        if (synced >= total) break
      }
      ctx.sendChannel(a.onEvent, { synced: total, done: true, error: null })
      this.sync = { isSyncing: false, lastSyncedAt: this.now(), cachedCount: total, error: null }
      return null
    },
    get_sync_status: () => ({ ...this.sync }),
    open_jira_issue: (a) => {
      if (!ISSUE_KEY_CHARS.test(a.issueKey)) throw new CommandError('invalid issue key')
      const config = this.requireConfig()
      this.shellLog.push({ what: 'open', detail: `${config.baseUrl}/browse/${a.issueKey}` })
      return null
    },
    test_connection: (a) => {
      const account = this.jiraAccount
      if (a.email !== account.email || a.apiToken !== account.apiToken) {
        throw new CommandError('API error (401): Client must be authenticated to access this resource.')
      }
      return `Connected as ${account.displayName} (${account.accountId})`
    },
    save_config: (a) => {
      const config: ConfigDto = { baseUrl: a.baseUrl, email: a.email, apiToken: a.apiToken }
      if (a.hourlyRate !== null) config.hourlyRate = a.hourlyRate
      if (a.currency !== null) config.currency = a.currency
      this.config = config
      this.setTray(true)
      this.emit('config-changed', null)
      return null
    },
    get_config: () => (this.config ? { ...this.config } : { baseUrl: '', email: '', apiToken: '' }),
    has_config: () => this.config !== null,
    forget_config: () => {
      this.stopInner()
      this.setTray(false)
      this.config = null
      this.issues = []
      this.worklogs = []
      this.recentKeys = []
      this.settings.set('last_cached_count', '0')
      this.sync = { isSyncing: false, lastSyncedAt: null, cachedCount: 0, error: null }
      this.emit('config-changed', null)
      return null
    },
    get_current_user: () => {
      this.requireConfig()
      return { accountId: this.jiraAccount.accountId, displayName: this.jiraAccount.displayName, avatarDataUrl: null }
    },
    get_pending_oauth: () => {
      const value = this.pendingOauth
      this.pendingOauth = null
      return value
    },
    enter_setup: () => {
      this.setTray(false)
      return null
    },
    enter_main_app: () => {
      this.setTray(this.config !== null)
      return null
    },
    set_tray_available: (a) => {
      this.setTray(a.available)
      return null
    },
    open_main_window: (a) => {
      this.shellLog.push({ what: 'show-main' })
      this.emit('main-window:navigate', a.view)
      return null
    },
    open_settings: () => null,
    minimize_main: () => {
      this.wasMinimized = true
      this.shellLog.push({ what: 'minimize-main' })
      return null
    },
    show_tray_popover: () => {
      this.shellLog.push({ what: 'popover-show' })
      return null
    },
    hide_tray_popover: () => {
      this.shellLog.push({ what: 'popover-hide' })
      return null
    },
    toggle_tray_popover: () => {
      this.shellLog.push({ what: 'popover-toggle' })
      return null
    },
    set_app_icon: (a) => {
      this.settings.set('icon_palette', a.palette)
      this.settings.set('icon_dark', a.dark ? '1' : '0')
      if (a.mode !== null) this.settings.set('icon_mode', a.mode)
      this.shellLog.push({ what: 'app-icon', detail: { palette: a.palette, dark: a.dark } })
      return null
    },
    set_widget_format: (a) => {
      this.widgetFormat = WIDGET_FORMATS[a.format] ?? 0
      return null
    },
    get_daily_goal: () => {
      const hours = Number(this.settings.get('daily-hours-goal'))
      return Number.isInteger(hours) && hours >= 1 && hours <= 14 ? hours : null
    },
    set_daily_goal: (a) => {
      if (a.hours < 1 || a.hours > 14) throw new CommandError('daily goal must be between 1 and 14 hours')
      this.settings.set('daily-hours-goal', String(a.hours))
      this.emit('daily-goal-changed', a.hours)
      return null
    },
    get_region_code: () => this.regionCode,
    get_browser_context: () => {
      if (this.now() - this.visible.lastReport > 60_000) return { active: null, others: [] }
      const all = this.visible.tickets.map((t) => this.visibleIssue(t))
      const index = all.findIndex((issue) => issue.issueKey === this.visible.activeKey)
      return { active: index >= 0 ? all[index]! : null, others: all.filter((_, i) => i !== index) }
    },
    get_current_visible_ticket: () => {
      const first = this.visible.tickets[0]
      return first && this.now() - this.visible.lastReport <= 60_000 ? { ...first } : null
    },
    get_extension_last_heartbeat: () => this.visible.lastReport,
    get_connectivity: () => ({ ...this.connectivity }),
    get_pending_writes_summary: () => this.pendingSummary(),
    open_url: (a) => {
      const url = String(a.url)
      if (!/^(https:\/\/|http:\/\/localhost:|http:\/\/127\.0\.0\.1:)/.test(url)) {
        throw new CommandError('only https URLs or local http URLs are allowed')
      }
      this.shellLog.push({ what: 'open', detail: url })
      return null
    },
    haptic_feedback: (a) => {
      this.shellLog.push({ what: 'haptic', detail: a.pattern })
      return null
    },
  }

  /** The widget format and minimized flag, for assertions. */
  get shellState() {
    return { trayAvailable: this.trayAvailable, wasMinimized: this.wasMinimized, widgetFormat: this.widgetFormat }
  }

  // ---- the add-ons ---------------------------------------------------------------------------

  private storeFile(path: unknown): Map<string, Json> {
    if (typeof path !== 'string') {
      throw new CommandError(`invalid args \`path\` for command \`store\`: expected a string`)
    }
    // The native store's name rule and text: a plain file name.
    const plain =
      path !== '' &&
      new TextEncoder().encode(path).length <= 255 &&
      !path.startsWith('.') &&
      !path.includes('..') &&
      // eslint-disable-next-line no-control-regex
      !/[/\\\x00-\x1f\x7f]/.test(path)
    if (!plain) {
      throw new CommandError(
        `invalid store path \`${path}\`: a store is a plain file name (no "/", no "..", no leading ".")`,
      )
    }
    let file = this.stores.get(path)
    if (!file) {
      file = new Map()
      this.stores.set(path, file)
    }
    return file
  }

  private async addon(cmd: AddonCommandName, a: Record<string, Json>, ctx: CallContext): Promise<Json | undefined> {
    switch (cmd) {
      case 'plugin:store|load':
        this.storeFile(a.path)
        return null
      case 'plugin:store|get':
        return this.storeFile(a.path).get(String(a.key)) ?? null
      case 'plugin:store|set':
        this.storeFile(a.path).set(String(a.key), structuredClone(a.value ?? null))
        return null
      case 'plugin:store|delete':
        return this.storeFile(a.path).delete(String(a.key))
      case 'plugin:store|entries':
        return [...this.storeFile(a.path).entries()]
      case 'plugin:store|save':
        this.storeFile(a.path)
        return null
      case 'plugin:updater|check':
        return this.update ? { ...this.update } : null
      case 'plugin:updater|download_and_install': {
        if (!this.update) throw new CommandError('no update available')
        const id = Number(String(a.onEvent).split(':')[1])
        ctx.sendChannel(id, { event: 'Started', contentLength: 2048 })
        ctx.sendChannel(id, { event: 'Progress', chunkLength: 2048 })
        ctx.sendChannel(id, { event: 'Finished' })
        this.shellLog.push({ what: 'update-installed', detail: this.update.version })
        return null
      }
      case 'plugin:process|restart':
        this.shellLog.push({ what: 'restart' })
        return null
      case 'plugin:window|minimize':
        this.shellLog.push({ what: 'window-minimize' })
        return null
      case 'plugin:window|close':
        this.shellLog.push({ what: 'window-close' })
        return null
      case 'plugin:window|start_dragging':
        this.shellLog.push({ what: 'window-drag' })
        return null
      case 'plugin:window|toggle_maximize':
        this.shellLog.push({ what: 'window-toggle-maximize' })
        return null
      case 'plugin:window|popup_app_menu':
        this.shellLog.push({ what: 'window-app-menu' })
        return null
      case 'plugin:app|version':
        return __KOLVEX_VERSION__
      case 'plugin:event|emit':
        this.emit(String(a.event), a.payload ?? null)
        return null
    }
  }
}
