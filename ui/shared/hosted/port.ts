// The hosted account service as the pages use it: sign-in, the user's tables, the Jira-connection
// procedures and the realtime channels. Screens and hooks reach the service only through this port;
// the product implements it over the service's client library (supabaseAdapter.ts), tests over an
// in-memory model (test-support/memoryHosted.ts) or over the same client against the loopback fake
// server (tools/fake-hosted). One contract suite holds all of them to the same behaviour.

/** A failure the service answered (as opposed to a failed request, which is a TypeError). */
export class HostedServiceError extends Error {
  override readonly name = 'HostedServiceError'
  constructor(
    message: string,
    /** The service's error code ("PGRST116", "42501", "invalid_grant", ...), or null. */
    readonly code: string | null = null,
    /** The HTTP status, or null when not known. */
    readonly status: number | null = null,
  ) {
    super(message)
  }
}

/** The error code of a single-row read that found no row. */
export const NO_ROW = 'PGRST116'

// ---- session -------------------------------------------------------------------------------------

export interface HostedUser {
  id: string
  email?: string
  /** provider: the sign-in method, "email" or a provider's name. */
  app_metadata: { provider?: string; [key: string]: unknown }
  user_metadata: Record<string, unknown>
  aud: string
  created_at: string
}

export interface HostedSession {
  access_token: string
  refresh_token: string
  token_type: string
  expires_in: number
  expires_at?: number
  user: HostedUser
}

export type AuthEventName =
  'SIGNED_IN' | 'SIGNED_OUT' | 'TOKEN_REFRESHED' | 'USER_UPDATED' | 'INITIAL_SESSION' | 'PASSWORD_RECOVERY'

export type AuthEventHandler = (event: AuthEventName, session: HostedSession | null) => void

/** What a sign-in, sign-up or code check answers; the session is null while a code must be confirmed. */
export interface AuthAnswer {
  session: HostedSession | null
  user: HostedUser | null
}

/** What a sign-up answers. */
export interface SignUpAnswer extends AuthAnswer {
  /**
   * The address already has a confirmed account. The service answers as it does for a new one (so
   * the answer does not tell others who has an account), but creates nothing and sends no code.
   */
  alreadyRegistered: boolean
}

/** The error code of a refused e-mail: too many at once, or a second of one kind to one address too soon. */
export const EMAIL_SEND_LIMIT = 'over_email_send_rate_limit'

/**
 * The whole seconds before a code of that kind may be sent to that address again, when a failure is
 * the service's refusal of a second code within its interval ("For security purposes, you can only
 * request this after 42 seconds."); null for any other failure, the hourly limit of all e-mails
 * included.
 */
export function codeIntervalLeft(failure: unknown): number | null {
  if (!(failure instanceof HostedServiceError) || (failure.code !== EMAIL_SEND_LIMIT && failure.status !== 429))
    return null
  const seconds = /only request this after (\d+) seconds?/.exec(failure.message)
  return seconds ? Number(seconds[1]) : null
}

export type OtpType = 'signup' | 'recovery'
export type SignInProvider = 'google' | 'apple'

export interface HostedAuth {
  /** The stored session (refreshed first when it has expired), or null. */
  getSession(): Promise<HostedSession | null>
  /** Follows the session events; returns the function that stops following them. */
  onAuthStateChange(handler: AuthEventHandler): () => void
  signInWithPassword(email: string, password: string): Promise<AuthAnswer>
  /**
   * Signs up with user data {phone}; the service then sends a "signup" code, unless the address
   * already has a confirmed account (`alreadyRegistered`). A second code to one address within the
   * service's interval is refused (see `codeIntervalLeft`), as with the two calls below.
   */
  signUp(email: string, password: string, phone: string): Promise<SignUpAnswer>
  verifyOtp(email: string, code: string, type: OtpType): Promise<AuthAnswer>
  /** Sends a "recovery" code. */
  requestPasswordRecovery(email: string): Promise<void>
  /** Sends the "signup" code again. */
  resendSignupCode(email: string): Promise<void>
  /** Sets the signed-in user's password. */
  updatePassword(password: string): Promise<HostedUser>
  /**
   * The provider's sign-in address (PKCE: the verifier is kept with the session storage), without
   * leaving the page; null when the service gives none.
   */
  providerSignInUrl(
    provider: SignInProvider,
    redirectTo: string,
    queryParams?: Record<string, string>,
  ): Promise<string | null>
  /** Exchanges an authorization code for a session, with the verifier kept at the start. */
  exchangeCodeForSession(code: string): Promise<AuthAnswer>
  /** Installs a session from a token pair; the service checks the access token (its user read). */
  setSession(accessToken: string, refreshToken: string): Promise<AuthAnswer>
  /** Ends the session here and on the service. */
  signOut(): Promise<void>
}

// ---- tables --------------------------------------------------------------------------------------

/** Times are ISO 8601 texts as the service writes them. */
export interface ProfileRow {
  id: string
  full_name: string | null
  phone: string | null
  avatar_url: string | null
  updated_at: string | null
}

export interface ActiveTimerRow {
  id: string
  is_running: boolean
  jira_issue_key: string | null
  start_time: string | null
  updated_at: string | null
}

export type ColourModeName = 'light' | 'dark' | 'system'

export interface ThemePayload {
  palette?: string
  mode?: ColourModeName
}

export interface AppConfigurationRow {
  id: string
  share_theme: boolean
  theme_payload: ThemePayload | null
  updated_at: string | null
}

export interface GoalsRow {
  id: string
  daily_hours: number | null
  working_days: number | null
  updated_at: string | null
}

export interface FreeDayRow {
  user_id: string
  /** "YYYY-MM-DD" */
  day: string
}

export interface DraftWorklogRow {
  id: string
  user_id: string
  started_at: string
  duration_sec: number
  comment: string | null
  created_at: string
  updated_at: string | null
}

export interface FavoriteIssueRow {
  user_id: string
  issue_key: string
  issue_id: string
  summary: string
  created_at: string
}

/** An upsert of a one-row-per-user table: the key and only the fields given. */
export type RowPatch<Row extends { id: string }> = { id: string } & Partial<Omit<Row, 'id'>>

/**
 * The user's rows. Every call names the user: reads filter on it and changes are limited to it, on
 * top of the service's own rule that a session reaches only its user's rows. Single-row reads answer
 * null when there is no row. Rows are checked before they are returned; a row that fails the check
 * is left out (and logged).
 */
export interface HostedTables {
  profiles: {
    get(userId: string): Promise<ProfileRow | null>
    /** Upsert on id; the stored row. */
    upsert(row: RowPatch<ProfileRow>): Promise<ProfileRow>
  }
  activeTimer: {
    get(userId: string): Promise<ActiveTimerRow | null>
    /** Upsert on id with only the fields given. */
    upsert(row: RowPatch<ActiveTimerRow>): Promise<void>
  }
  appConfiguration: {
    get(userId: string): Promise<AppConfigurationRow | null>
    upsert(row: RowPatch<AppConfigurationRow>): Promise<void>
  }
  goals: {
    get(userId: string): Promise<GoalsRow | null>
    upsert(row: RowPatch<GoalsRow>): Promise<void>
  }
  freeDays: {
    /** The user's days, in no particular order. */
    listDays(userId: string): Promise<string[]>
    /** Upsert on (user_id, day): adding a day twice is no error. */
    add(userId: string, day: string): Promise<void>
    /** Deleting a day that is not there is no error. */
    remove(userId: string, day: string): Promise<void>
  }
  drafts: {
    /** Latest started_at first. */
    list(userId: string): Promise<DraftWorklogRow[]>
    /** The stored row (id and times made by the service). */
    insert(
      userId: string,
      draft: { started_at: string; duration_sec: number; comment: string | null },
    ): Promise<DraftWorklogRow>
    /** Changes the given fields of the user's draft with that id; no row is no error. */
    update(
      userId: string,
      id: string,
      changes: Partial<Pick<DraftWorklogRow, 'started_at' | 'duration_sec' | 'comment' | 'updated_at'>>,
    ): Promise<void>
    delete(userId: string, id: string): Promise<void>
  }
  favorites: {
    /** Oldest created_at first. */
    list(userId: string): Promise<FavoriteIssueRow[]>
    add(userId: string, issue: { issue_key: string; issue_id: string; summary: string }): Promise<void>
    /** Deletes the user's rows with that key. */
    remove(userId: string, issueKey: string): Promise<void>
  }
}

// ---- procedures ----------------------------------------------------------------------------------

export interface JiraCredentials {
  atlassian_url: string
  email: string
  token: string
}

/** The Jira-connection copy the service keeps; answered only for the signed-in user's id. */
export interface HostedProcedures {
  getJiraCredentials(userId: string): Promise<JiraCredentials | null>
  upsertJiraCredentials(userId: string, credentials: JiraCredentials): Promise<void>
  deleteJiraCredentials(userId: string): Promise<void>
}

// ---- realtime ------------------------------------------------------------------------------------

export type ChangeEvent = 'INSERT' | 'UPDATE' | 'DELETE'

/** One row change; `new` is empty for a delete. Rows arrive unchecked: the listener checks them. */
export interface RowChange {
  eventType: ChangeEvent
  new: Record<string, unknown>
  old: Record<string, unknown>
}

/** "SUBSCRIBED" when live (again after each reconnection). */
export type ChannelStatus = 'SUBSCRIBED' | 'TIMED_OUT' | 'CLOSED' | 'CHANNEL_ERROR'

export type HostedTableName =
  'profiles' | 'active_timer' | 'app_configuration' | 'goals' | 'free_days' | 'draft_worklogs' | 'favorite_issues'

export interface ChannelSpec {
  table: HostedTableName
  event: ChangeEvent | '*'
  /** "column=eq.value" */
  filter: string
}

export interface ChannelHandle {
  /** Leaves the channel; harmless twice. */
  close(): Promise<void>
}

export interface HostedRealtime {
  /** Opens a channel following one table's changes in the schema "public". */
  open(
    name: string,
    spec: ChannelSpec,
    onChange: (change: RowChange) => void,
    onStatus?: (status: ChannelStatus) => void,
  ): ChannelHandle
}

// ---- the whole service ---------------------------------------------------------------------------

export interface HostedService {
  auth: HostedAuth
  tables: HostedTables
  procedures: HostedProcedures
  realtime: HostedRealtime
}
