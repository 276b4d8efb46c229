// The hosted service in memory, for hook and component tests: sign-in with one-time codes and the
// browser (PKCE-like) flow, the user's tables with the service's rule that a session reaches only its
// user's rows, the credential procedures, realtime channels, and failure and latency injection. It
// keeps the session as the client would (one page's view); the contract suite holds it to the same
// behaviour as the real client against the loopback fake server.
import {
  HostedServiceError,
  type ActiveTimerRow,
  type AppConfigurationRow,
  type AuthAnswer,
  type AuthEventHandler,
  type AuthEventName,
  type ChannelHandle,
  type ChannelSpec,
  type ChannelStatus,
  type ChangeEvent,
  type DraftWorklogRow,
  type FavoriteIssueRow,
  type GoalsRow,
  type HostedService,
  type HostedSession,
  type HostedTableName,
  type HostedUser,
  type JiraCredentials,
  type OtpType,
  type ProfileRow,
  type RowChange,
  type RowPatch,
  EMAIL_SEND_LIMIT,
} from '../shared/hosted/port'
import {
  activeTimerRowSchema,
  appConfigurationRowSchema,
  checked,
  checkedRows,
  draftWorklogRowSchema,
  favoriteIssueRowSchema,
  freeDayRowSchema,
  goalsRowSchema,
  jiraCredentialsSchema,
  profileRowSchema,
} from '../shared/hosted/schemas'
import { TABLES, loggedOldRow } from '../tools/fake-hosted/schema.mjs'

type Row = Record<string, unknown>

interface MemoryUser {
  id: string
  email: string
  password: string
  provider: string
  confirmed: boolean
  phone: string | null
  createdAt: string
}

interface SentCode {
  email: string
  type: OtpType
  code: string
}

interface Channel {
  name: string
  spec: ChannelSpec
  onChange: (change: RowChange) => void
  onStatus?: (status: ChannelStatus) => void
  open: boolean
}

/** Where a failure or delay applies: an operation name such as "drafts.insert" or "auth.signInWithPassword". */
export type OperationName = string

export interface MemoryHostedOptions {
  /** The clock, ms since the epoch. */
  now?: () => number
  /** Delay of every call, ms (works with fake timers). */
  latencyMs?: number
  /** Shortest time between two codes of one kind to one address, ms; 60 s as the service. */
  emailIntervalMs?: number
}

const TABLE_NAMES: HostedTableName[] = [
  'profiles',
  'active_timer',
  'app_configuration',
  'goals',
  'free_days',
  'draft_worklogs',
  'favorite_issues',
]

const REDIRECT_PARAM = 'redirect_to'

export class MemoryHosted implements HostedService {
  readonly sentCodes: SentCode[] = []
  /** Every operation in call order, for assertions. */
  readonly log: OperationName[] = []
  /** Set true to fail every call as a failed request would ("Failed to fetch"). */
  offline = false
  latencyMs: number

  private readonly now: () => number
  private readonly users = new Map<string, MemoryUser>()
  private readonly rows = new Map<HostedTableName, Row[]>()
  private readonly credentials = new Map<string, JiraCredentials>()
  private readonly failures = new Map<OperationName, Error[]>()
  private readonly delays = new Map<OperationName, number>()
  private readonly holds = new Map<OperationName, Promise<void>>()
  private readonly liveAccess = new Map<string, string>()
  private readonly liveRefresh = new Map<string, string>()
  private readonly codes = new Map<string, { userId: string; verifier: string }>()
  private readonly listeners = new Set<AuthEventHandler>()
  private readonly channels = new Set<Channel>()
  private readonly emailIntervalMs: number
  /** When the last code of each kind went to each address ("signup:ada@…"); kept after a code is used. */
  private readonly lastSentAt = new Map<string, number>()
  private session: HostedSession | null = null
  private pendingVerifier: string | null = null
  private counter = 0

  constructor(options: MemoryHostedOptions = {}) {
    this.now = options.now ?? Date.now
    this.latencyMs = options.latencyMs ?? 0
    this.emailIntervalMs = options.emailIntervalMs ?? 60_000
    for (const table of TABLE_NAMES) this.rows.set(table, [])
  }

  // ---- test controls -----------------------------------------------------------------------------

  /** A confirmed user; returns its id. */
  addUser(email: string, password: string, options: { provider?: string; id?: string; phone?: string } = {}): string {
    const user: MemoryUser = {
      id: options.id ?? this.uuid(),
      email,
      password,
      provider: options.provider ?? 'email',
      confirmed: true,
      phone: options.phone ?? null,
      createdAt: new Date(this.now()).toISOString(),
    }
    this.users.set(email.toLowerCase(), user)
    return user.id
  }

  /** Puts rows in a table as they are (unchecked), as another machine or a faulty writer might have. */
  seed(table: HostedTableName, ...rows: Row[]): void {
    this.rows.get(table)!.push(...rows.map((row) => structuredClone(row)))
  }

  /** The stored rows of a table, all users. */
  tableRows(table: HostedTableName): Row[] {
    return structuredClone(this.rows.get(table)!)
  }

  storedCredentials(userId: string): JiraCredentials | null {
    return this.credentials.get(userId) ?? null
  }

  /** The next calls of an operation fail with these errors, one each. */
  failNext(operation: OperationName, ...errors: Error[]): void {
    this.failures.set(operation, [...(this.failures.get(operation) ?? []), ...errors])
  }

  /** Delays one operation by ms, on top of latencyMs. */
  delay(operation: OperationName, ms: number): void {
    this.delays.set(operation, ms)
  }

  /**
   * Holds the calls of one operation, however long, until the returned function lets them go on:
   * for a test that acts while a write is still running.
   */
  hold(operation: OperationName): () => void {
    let release = () => {}
    this.holds.set(
      operation,
      new Promise<void>((resolve) => {
        release = resolve
      }),
    )
    return () => {
      this.holds.delete(operation)
      release()
    }
  }

  /** The last code sent to an address. */
  lastCode(email: string, type?: OtpType): string | null {
    const sent = this.sentCodes.filter((code) => code.email === email && (type === undefined || code.type === type))
    return sent.at(-1)?.code ?? null
  }

  /**
   * The provider's answer to the browser: a code for the sign-in address the page asked for, as
   * the redirect would carry it. The user is made (as a provider user) when missing.
   */
  authorize(email: string, provider = 'google'): string {
    if (this.pendingVerifier === null) throw new Error('no provider sign-in was started')
    const user = this.users.get(email.toLowerCase()) ?? this.users.get(this.addUserEmail(email, provider))!
    const code = `code-${this.uuid()}`
    this.codes.set(code, { userId: user.id, verifier: this.pendingVerifier })
    return code
  }

  /** A token pair the service would accept, for a user (as a recovery link carries it). */
  issueTokens(email: string): { access_token: string; refresh_token: string } {
    const user = this.users.get(email.toLowerCase())
    if (!user) throw new Error(`no user ${email}`)
    const session = this.newSession(user)
    return { access_token: session.access_token, refresh_token: session.refresh_token }
  }

  /** Every access token stops working; the next session read refreshes. */
  expireTokens(): void {
    this.liveAccess.clear()
  }

  /** The service ends the session on its side (revocation): every token stops working. */
  revokeSessions(): void {
    this.liveAccess.clear()
    this.liveRefresh.clear()
  }

  /** The realtime connection drops; each open channel reports an error and then SUBSCRIBED again. */
  dropChannels(): void {
    for (const channel of [...this.channels]) {
      channel.onStatus?.('CHANNEL_ERROR')
      queueMicrotask(() => {
        if (channel.open) channel.onStatus?.('SUBSCRIBED')
      })
    }
  }

  /** The names of the open channels. */
  openChannels(): string[] {
    return [...this.channels].filter((channel) => channel.open).map((channel) => channel.name)
  }

  // ---- plumbing ----------------------------------------------------------------------------------

  private uuid(): string {
    this.counter += 1
    return `00000000-0000-4000-8000-${this.counter.toString(16).padStart(12, '0')}`
  }

  private addUserEmail(email: string, provider: string): string {
    this.addUser(email, `provider-${this.uuid()}`, { provider })
    return email.toLowerCase()
  }

  private async call<T>(operation: OperationName, body: () => T): Promise<T> {
    this.log.push(operation)
    const wait = this.latencyMs + (this.delays.get(operation) ?? 0)
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait))
    else await Promise.resolve()
    const held = this.holds.get(operation)
    if (held) await held
    if (this.offline) throw new TypeError('Failed to fetch')
    const failure = this.failures.get(operation)?.shift()
    if (failure) throw failure
    return body()
  }

  private iso(): string {
    return new Date(this.now()).toISOString()
  }

  private userOf(user: MemoryUser): HostedUser {
    return {
      id: user.id,
      email: user.email,
      app_metadata: { provider: user.provider, providers: [user.provider] },
      user_metadata: user.phone === null ? {} : { phone: user.phone },
      aud: 'authenticated',
      created_at: user.createdAt,
    }
  }

  private newSession(user: MemoryUser): HostedSession {
    const access = `mem-access-${this.uuid()}`
    const refresh = `mem-refresh-${this.uuid()}`
    this.liveAccess.set(access, user.id)
    this.liveRefresh.set(refresh, user.id)
    return {
      access_token: access,
      refresh_token: refresh,
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: Math.floor(this.now() / 1000) + 3600,
      user: this.userOf(user),
    }
  }

  private userById(id: string): MemoryUser | null {
    return [...this.users.values()].find((user) => user.id === id) ?? null
  }

  private notify(event: AuthEventName, session: HostedSession | null): void {
    for (const listener of [...this.listeners]) listener(event, session)
  }

  private install(user: MemoryUser, event: AuthEventName = 'SIGNED_IN'): AuthAnswer {
    this.session = this.newSession(user)
    this.notify(event, this.session)
    return { session: this.session, user: this.session.user }
  }

  /** The user the request acts for: the session's, when its token still holds. */
  private subject(): string | null {
    if (!this.session) return null
    return this.liveAccess.get(this.session.access_token) ?? null
  }

  private refreshIfNeeded(): void {
    if (!this.session || this.liveAccess.has(this.session.access_token)) return
    const userId = this.liveRefresh.get(this.session.refresh_token)
    const user = userId === undefined ? null : this.userById(userId)
    if (!user) {
      this.session = null
      this.notify('SIGNED_OUT', null)
      return
    }
    this.liveRefresh.delete(this.session.refresh_token)
    this.session = this.newSession(user)
    this.notify('TOKEN_REFRESHED', this.session)
  }

  private denied(table: string): HostedServiceError {
    return new HostedServiceError(`new row violates row-level security policy for table "${table}"`, '42501', 403)
  }

  /** The rows of a table the session may see, narrowed to one user. */
  private visible(table: HostedTableName, userId: string): Row[] {
    const sub = this.subject()
    const owner = TABLES[table]!.owner
    return this.rows.get(table)!.filter((row) => sub !== null && row[owner] === sub && row[owner] === userId)
  }

  /**
   * Tells the open channels of a change, as the service's realtime does: only for published tables,
   * and a delete only where the channel's filter column is in the old row the table's replica
   * identity logs (see the fake service's schema).
   */
  private changed(table: HostedTableName, eventType: ChangeEvent, next: Row, old: Row): void {
    if (TABLES[table]!.realtime === undefined) return
    const row = eventType === 'DELETE' ? loggedOldRow(table, old) : next
    for (const channel of [...this.channels]) {
      if (!channel.open || channel.spec.table !== table) continue
      if (channel.spec.event !== '*' && channel.spec.event !== eventType) continue
      const match = /^(\w+)=eq\.(.*)$/.exec(channel.spec.filter)
      if (!match || row[match[1]!] === undefined || String(row[match[1]!]) !== match[2]) continue
      const change: RowChange = { eventType, new: structuredClone(next), old: structuredClone(old) }
      queueMicrotask(() => {
        if (channel.open) channel.onChange(change)
      })
    }
  }

  /** Upsert of a one-row-per-user table on id, with only the given fields. */
  private upsertById(table: HostedTableName, patch: Row): Row {
    const sub = this.subject()
    if (sub === null || patch.id !== sub) throw this.denied(table)
    const rows = this.rows.get(table)!
    const index = rows.findIndex((row) => row.id === patch.id)
    if (index >= 0) {
      const old = rows[index]!
      const next = { ...old, ...structuredClone(patch) }
      rows[index] = next
      this.changed(table, 'UPDATE', next, old)
      return next
    }
    const next = { ...structuredClone(patch) }
    rows.push(next)
    this.changed(table, 'INSERT', next, {})
    return next
  }

  private deleteWhere(table: HostedTableName, keep: (row: Row) => boolean): void {
    const rows = this.rows.get(table)!
    const removed = rows.filter((row) => !keep(row))
    this.rows.set(table, rows.filter(keep))
    for (const row of removed) this.changed(table, 'DELETE', {}, row)
  }

  // ---- the port ----------------------------------------------------------------------------------

  readonly auth: HostedService['auth'] = {
    getSession: () =>
      this.call('auth.getSession', () => {
        this.refreshIfNeeded()
        return this.session
      }),
    onAuthStateChange: (handler) => {
      this.listeners.add(handler)
      queueMicrotask(() => {
        if (this.listeners.has(handler)) handler('INITIAL_SESSION', this.session)
      })
      return () => {
        this.listeners.delete(handler)
      }
    },
    signInWithPassword: (email, password) =>
      this.call('auth.signInWithPassword', () => {
        const user = this.users.get(email.toLowerCase())
        if (!user || user.password !== password)
          throw new HostedServiceError('Invalid login credentials', 'invalid_credentials', 400)
        if (!user.confirmed) throw new HostedServiceError('Email not confirmed', 'email_not_confirmed', 400)
        return this.install(user)
      }),
    signUp: (email, password, phone) =>
      this.call('auth.signUp', () => {
        const known = this.users.get(email.toLowerCase())
        if (known?.confirmed) {
          // As the service with e-mail confirmation on: a lookalike answer, nothing made, nothing sent.
          const lookalike: MemoryUser = { ...known, id: this.uuid(), confirmed: false, phone, createdAt: this.iso() }
          return { session: null, user: this.userOf(lookalike), alreadyRegistered: true }
        }
        this.refuseCodeTooSoon(email, 'signup')
        const user: MemoryUser = {
          id: known?.id ?? this.uuid(),
          email,
          password,
          provider: 'email',
          confirmed: false,
          phone,
          createdAt: this.iso(),
        }
        this.users.set(email.toLowerCase(), user)
        this.sendCode(email, 'signup')
        return { session: null, user: this.userOf(user), alreadyRegistered: false }
      }),
    verifyOtp: (email, code, type) =>
      this.call('auth.verifyOtp', () => {
        const expected = this.lastCode(email, type)
        const user = this.users.get(email.toLowerCase())
        if (!user || expected === null || expected !== code) {
          throw new HostedServiceError('Token has expired or is invalid', 'otp_expired', 403)
        }
        this.sentCodes.splice(
          0,
          this.sentCodes.length,
          ...this.sentCodes.filter((sent) => !(sent.email === email && sent.type === type)),
        )
        user.confirmed = true
        return this.install(user, type === 'recovery' ? 'PASSWORD_RECOVERY' : 'SIGNED_IN')
      }),
    requestPasswordRecovery: (email) =>
      this.call('auth.requestPasswordRecovery', () => {
        if (!this.users.has(email.toLowerCase())) return
        this.refuseCodeTooSoon(email, 'recovery')
        this.sendCode(email, 'recovery')
      }),
    resendSignupCode: (email) =>
      this.call('auth.resendSignupCode', () => {
        const user = this.users.get(email.toLowerCase())
        if (!user || user.confirmed) return
        this.refuseCodeTooSoon(email, 'signup')
        this.sendCode(email, 'signup')
      }),
    updatePassword: (password) =>
      this.call('auth.updatePassword', () => {
        this.refreshIfNeeded()
        const sub = this.subject()
        const user = sub === null ? null : this.userById(sub)
        if (!user || !this.session) throw new HostedServiceError('Auth session missing!', 'session_not_found', 401)
        user.password = password
        this.session = { ...this.session, user: this.userOf(user) }
        this.notify('USER_UPDATED', this.session)
        return this.session.user
      }),
    providerSignInUrl: (provider, redirectTo, queryParams = {}) =>
      this.call('auth.providerSignInUrl', () => {
        this.pendingVerifier = `verifier-${this.uuid()}`
        const params = new URLSearchParams({
          provider,
          [REDIRECT_PARAM]: redirectTo,
          ...queryParams,
          code_challenge_method: 's256',
        })
        return `https://hosted.test/auth/v1/authorize?${params.toString()}`
      }),
    exchangeCodeForSession: (code) =>
      this.call('auth.exchangeCodeForSession', () => {
        const grant = this.codes.get(code)
        this.codes.delete(code)
        if (!grant || grant.verifier !== this.pendingVerifier) {
          throw new HostedServiceError('invalid flow state, no valid flow state found', 'flow_state_not_found', 404)
        }
        this.pendingVerifier = null
        return this.install(this.userById(grant.userId)!)
      }),
    setSession: (accessToken, refreshToken) =>
      this.call('auth.setSession', () => {
        let userId = this.liveAccess.get(accessToken)
        if (userId === undefined) {
          userId = this.liveRefresh.get(refreshToken)
          if (userId === undefined)
            throw new HostedServiceError(
              'Invalid Refresh Token: Refresh Token Not Found',
              'refresh_token_not_found',
              400,
            )
          this.liveRefresh.delete(refreshToken)
        }
        return this.install(this.userById(userId)!)
      }),
    signOut: () =>
      this.call('auth.signOut', () => {
        if (this.session) {
          const sub = this.liveAccess.get(this.session.access_token)
          for (const [token, owner] of [...this.liveRefresh]) if (owner === sub) this.liveRefresh.delete(token)
          for (const [token, owner] of [...this.liveAccess]) if (owner === sub) this.liveAccess.delete(token)
        }
        this.session = null
        this.notify('SIGNED_OUT', null)
      }),
  }

  /** A second code of one kind to one address within the interval is refused as the service does. */
  private refuseCodeTooSoon(email: string, type: OtpType): void {
    const last = this.lastSentAt.get(`${type}:${email.toLowerCase()}`)
    if (last === undefined || this.now() - last >= this.emailIntervalMs) return
    const left = Math.floor((last + this.emailIntervalMs - this.now()) / 1000)
    throw new HostedServiceError(
      `For security purposes, you can only request this after ${left} seconds.`,
      EMAIL_SEND_LIMIT,
      429,
    )
  }

  private sendCode(email: string, type: OtpType): void {
    this.lastSentAt.set(`${type}:${email.toLowerCase()}`, this.now())
    this.counter += 1
    const code = String(100000 + ((this.counter * 7919) % 900000))
    this.sentCodes.push({ email, type, code })
  }

  readonly tables: HostedService['tables'] = {
    profiles: {
      get: (userId) =>
        this.call(
          'profiles.get',
          () => checkedRows(profileRowSchema, this.visible('profiles', userId), 'profile row')[0] ?? null,
        ),
      upsert: (row: RowPatch<ProfileRow>) =>
        this.call('profiles.upsert', () => {
          const stored = this.upsertById('profiles', row)
          const value = checked(profileRowSchema, stored, 'profile row')
          if (!value) throw new HostedServiceError('stored profile is invalid', 'invalid_row', 500)
          return value
        }),
    },
    activeTimer: {
      get: (userId) =>
        this.call(
          'activeTimer.get',
          () => checkedRows(activeTimerRowSchema, this.visible('active_timer', userId), 'timer row')[0] ?? null,
        ),
      upsert: (row: RowPatch<ActiveTimerRow>) =>
        this.call('activeTimer.upsert', () => {
          this.upsertById('active_timer', row)
        }),
    },
    appConfiguration: {
      get: (userId) =>
        this.call(
          'appConfiguration.get',
          () =>
            checkedRows(appConfigurationRowSchema, this.visible('app_configuration', userId), 'configuration row')[0] ??
            null,
        ),
      upsert: (row: RowPatch<AppConfigurationRow>) =>
        this.call('appConfiguration.upsert', () => {
          this.upsertById('app_configuration', row)
        }),
    },
    goals: {
      get: (userId) =>
        this.call(
          'goals.get',
          () => checkedRows(goalsRowSchema, this.visible('goals', userId), 'goals row')[0] ?? null,
        ),
      upsert: (row: RowPatch<GoalsRow>) =>
        this.call('goals.upsert', () => {
          this.upsertById('goals', row)
        }),
    },
    freeDays: {
      listDays: (userId) =>
        this.call('freeDays.listDays', () =>
          checkedRows(freeDayRowSchema, this.visible('free_days', userId), 'free day').map((row) => row.day),
        ),
      add: (userId, day) =>
        this.call('freeDays.add', () => {
          if (this.subject() === null || this.subject() !== userId) throw this.denied('free_days')
          const rows = this.rows.get('free_days')!
          if (rows.some((row) => row.user_id === userId && row.day === day)) return
          const row = { user_id: userId, day }
          rows.push(row)
          this.changed('free_days', 'INSERT', row, {})
        }),
      remove: (userId, day) =>
        this.call('freeDays.remove', () => {
          const sub = this.subject()
          this.deleteWhere('free_days', (row) => !(row.user_id === sub && row.user_id === userId && row.day === day))
        }),
    },
    drafts: {
      list: (userId) =>
        this.call('drafts.list', () => {
          const rows = checkedRows(draftWorklogRowSchema, this.visible('draft_worklogs', userId), 'draft row')
          return rows.sort((a, b) => Date.parse(b.started_at) - Date.parse(a.started_at))
        }),
      insert: (userId, draft) =>
        this.call('drafts.insert', () => {
          if (this.subject() === null || this.subject() !== userId) throw this.denied('draft_worklogs')
          const now = this.iso()
          const row: DraftWorklogRow = {
            id: this.uuid(),
            user_id: userId,
            started_at: draft.started_at,
            duration_sec: draft.duration_sec,
            comment: draft.comment,
            created_at: now,
            updated_at: now,
          }
          this.rows.get('draft_worklogs')!.push({ ...row })
          this.changed('draft_worklogs', 'INSERT', { ...row }, {})
          return row
        }),
      update: (userId, id, changes) =>
        this.call('drafts.update', () => {
          const sub = this.subject()
          const rows = this.rows.get('draft_worklogs')!
          rows.forEach((row, index) => {
            if (row.id !== id || row.user_id !== sub || row.user_id !== userId) return
            const next = { ...row, ...structuredClone(changes) }
            rows[index] = next
            this.changed('draft_worklogs', 'UPDATE', next, row)
          })
        }),
      delete: (userId, id) =>
        this.call('drafts.delete', () => {
          const sub = this.subject()
          this.deleteWhere('draft_worklogs', (row) => !(row.id === id && row.user_id === sub && row.user_id === userId))
        }),
    },
    favorites: {
      list: (userId) =>
        this.call('favorites.list', () => {
          const rows = checkedRows(favoriteIssueRowSchema, this.visible('favorite_issues', userId), 'favourite row')
          return rows.sort((a, b) => Date.parse(a.created_at) - Date.parse(b.created_at))
        }),
      add: (userId, issue) =>
        this.call('favorites.add', () => {
          if (this.subject() === null || this.subject() !== userId) throw this.denied('favorite_issues')
          const row: FavoriteIssueRow = { user_id: userId, ...issue, created_at: this.iso() }
          this.rows.get('favorite_issues')!.push({ ...row })
          this.changed('favorite_issues', 'INSERT', { ...row }, {})
        }),
      remove: (userId, issueKey) =>
        this.call('favorites.remove', () => {
          const sub = this.subject()
          this.deleteWhere(
            'favorite_issues',
            (row) => !(row.issue_key === issueKey && row.user_id === sub && row.user_id === userId),
          )
        }),
    },
  }

  private ownId(userId: string): void {
    const sub = this.subject()
    if (sub === null || sub !== userId) throw new HostedServiceError('not allowed', '42501', 403)
  }

  readonly procedures: HostedService['procedures'] = {
    getJiraCredentials: (userId) =>
      this.call('procedures.getJiraCredentials', () => {
        this.ownId(userId)
        const stored = this.credentials.get(userId)
        return stored ? checked(jiraCredentialsSchema, stored, 'credential result') : null
      }),
    upsertJiraCredentials: (userId, credentials) =>
      this.call('procedures.upsertJiraCredentials', () => {
        this.ownId(userId)
        this.credentials.set(userId, { ...credentials })
      }),
    deleteJiraCredentials: (userId) =>
      this.call('procedures.deleteJiraCredentials', () => {
        this.ownId(userId)
        this.credentials.delete(userId)
      }),
  }

  readonly realtime: HostedService['realtime'] = {
    open: (name, spec, onChange, onStatus): ChannelHandle => {
      this.log.push(`realtime.open:${name}`)
      const channel: Channel = { name, spec, onChange, onStatus, open: true }
      this.channels.add(channel)
      queueMicrotask(() => {
        if (channel.open) onStatus?.('SUBSCRIBED')
      })
      return {
        close: async () => {
          if (!channel.open) return
          channel.open = false
          this.channels.delete(channel)
          onStatus?.('CLOSED')
        },
      }
    },
  }
}

export type { Row as MemoryRow }
