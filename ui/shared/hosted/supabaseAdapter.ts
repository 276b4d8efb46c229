// The hosted port over the service's client library. Every read filters on the user (on top of the
// service's own row rules), rows are checked before they are returned, a request that never reached
// the service fails as a TypeError (what the offline logic looks for), and an answered failure as a
// HostedServiceError with the service's message and code.
import type { AuthError, Session, SupabaseClient, User } from '@supabase/supabase-js'
import {
  HostedServiceError,
  NO_ROW,
  type AuthAnswer,
  type AuthEventName,
  type ChannelStatus,
  type HostedService,
  type HostedSession,
  type HostedUser,
  type RowChange,
} from './port'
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
} from './schemas'
import { readSession } from './sessionRead'

interface QueryAnswer<T> {
  data: T | null
  error: { message: string; code?: string } | null
  status: number
}

/** A request that failed before the service answered. */
function networkFailure(message: string): TypeError {
  return new TypeError(message.replace(/^TypeError:\s*/, ''))
}

function authFailure(error: AuthError): Error {
  if (error.status === 0 || error.name === 'AuthRetryableFetchError') return networkFailure(error.message)
  return new HostedServiceError(error.message, error.code ?? null, error.status ?? null)
}

/** The answer's data; its failure thrown. A single-row read that found no row gives null. */
async function run<T>(query: PromiseLike<QueryAnswer<T>>): Promise<T | null> {
  const { data, error, status } = await query
  if (!error) return data
  if (status === 0) throw networkFailure(error.message)
  if (error.code === NO_ROW) return null
  throw new HostedServiceError(error.message, error.code || null, status)
}

const toUser = (user: User | null): HostedUser | null => user as HostedUser | null
const toSession = (session: Session | null): HostedSession | null => session as HostedSession | null

function answer(data: { session: Session | null; user: User | null }): AuthAnswer {
  return { session: toSession(data.session), user: toUser(data.user ?? data.session?.user ?? null) }
}

export function createSupabaseHosted(client: SupabaseClient): HostedService {
  const table = (name: string) => client.from(name)

  return {
    auth: {
      async getSession() {
        try {
          return toSession(await readSession(client))
        } catch (error) {
          throw authFailure(error as AuthError)
        }
      },
      onAuthStateChange(handler) {
        // The library awaits its listeners while it holds its session; handlers run after it.
        const { data } = client.auth.onAuthStateChange((event, session) => {
          setTimeout(() => handler(event as AuthEventName, toSession(session)), 0)
        })
        return () => data.subscription.unsubscribe()
      },
      async signInWithPassword(email, password) {
        const { data, error } = await client.auth.signInWithPassword({ email, password })
        if (error) throw authFailure(error)
        return answer(data)
      },
      async signUp(email, password, phone) {
        const { data, error } = await client.auth.signUp({ email, password, options: { data: { phone } } })
        if (error) throw authFailure(error)
        // An address with a confirmed account gets a lookalike user without identities, and no code.
        const identities = data.user?.identities
        return {
          ...answer(data),
          alreadyRegistered: data.session === null && Array.isArray(identities) && identities.length === 0,
        }
      },
      async verifyOtp(email, code, type) {
        const { data, error } = await client.auth.verifyOtp({ email, token: code, type })
        if (error) throw authFailure(error)
        return answer(data)
      },
      async requestPasswordRecovery(email) {
        const { error } = await client.auth.resetPasswordForEmail(email)
        if (error) throw authFailure(error)
      },
      async resendSignupCode(email) {
        const { error } = await client.auth.resend({ type: 'signup', email })
        if (error) throw authFailure(error)
      },
      async updatePassword(password) {
        const { data, error } = await client.auth.updateUser({ password })
        if (error) throw authFailure(error)
        return data.user as HostedUser
      },
      async providerSignInUrl(provider, redirectTo, queryParams) {
        const { data, error } = await client.auth.signInWithOAuth({
          provider,
          options: { redirectTo, skipBrowserRedirect: true, ...(queryParams ? { queryParams } : {}) },
        })
        if (error) throw authFailure(error)
        return data.url ?? null
      },
      async exchangeCodeForSession(code) {
        const { data, error } = await client.auth.exchangeCodeForSession(code)
        if (error) throw authFailure(error)
        return answer(data)
      },
      async setSession(accessToken, refreshToken) {
        const { data, error } = await client.auth.setSession({ access_token: accessToken, refresh_token: refreshToken })
        if (error) throw authFailure(error)
        return answer(data)
      },
      async signOut() {
        const { error } = await client.auth.signOut()
        if (error) throw authFailure(error)
      },
    },

    tables: {
      profiles: {
        async get(userId) {
          const row = await run(table('profiles').select('*').eq('id', userId).single().retry(false))
          return row === null ? null : checked(profileRowSchema, row, 'profile row')
        },
        async upsert(row) {
          const stored = await run(table('profiles').upsert(row, { onConflict: 'id' }).select().single())
          const value = checked(profileRowSchema, stored, 'profile row')
          if (!value) throw new HostedServiceError('the service answered an invalid profile row', 'invalid_row')
          return value
        },
      },
      activeTimer: {
        async get(userId) {
          const row = await run(table('active_timer').select('*').eq('id', userId).single().retry(false))
          return row === null ? null : checked(activeTimerRowSchema, row, 'timer row')
        },
        async upsert(row) {
          await run(table('active_timer').upsert(row, { onConflict: 'id' }))
        },
      },
      appConfiguration: {
        async get(userId) {
          const row = await run(table('app_configuration').select('*').eq('id', userId).single().retry(false))
          return row === null ? null : checked(appConfigurationRowSchema, row, 'configuration row')
        },
        async upsert(row) {
          await run(table('app_configuration').upsert(row, { onConflict: 'id' }))
        },
      },
      goals: {
        async get(userId) {
          const row = await run(table('goals').select('*').eq('id', userId).single().retry(false))
          return row === null ? null : checked(goalsRowSchema, row, 'goals row')
        },
        async upsert(row) {
          await run(table('goals').upsert(row, { onConflict: 'id' }))
        },
      },
      freeDays: {
        async listDays(userId) {
          const rows = await run(table('free_days').select('user_id,day').eq('user_id', userId).retry(false))
          return checkedRows(freeDayRowSchema, rows ?? [], 'free day').map((row) => row.day)
        },
        async add(userId, day) {
          await run(table('free_days').upsert({ user_id: userId, day }, { onConflict: 'user_id,day' }))
        },
        async remove(userId, day) {
          await run(table('free_days').delete().eq('user_id', userId).eq('day', day))
        },
      },
      drafts: {
        async list(userId) {
          const rows = await run(
            table('draft_worklogs')
              .select('*')
              .eq('user_id', userId)
              .order('started_at', { ascending: false })
              .retry(false),
          )
          return checkedRows(draftWorklogRowSchema, rows ?? [], 'draft row')
        },
        async insert(userId, draft) {
          const stored = await run(
            table('draft_worklogs')
              .insert({ user_id: userId, ...draft })
              .select()
              .single(),
          )
          const value = checked(draftWorklogRowSchema, stored, 'draft row')
          if (!value) throw new HostedServiceError('the service answered an invalid draft row', 'invalid_row')
          return value
        },
        async update(userId, id, changes) {
          await run(table('draft_worklogs').update(changes).eq('id', id).eq('user_id', userId))
        },
        async delete(userId, id) {
          await run(table('draft_worklogs').delete().eq('id', id).eq('user_id', userId))
        },
      },
      favorites: {
        async list(userId) {
          const rows = await run(
            table('favorite_issues')
              .select('*')
              .eq('user_id', userId)
              .order('created_at', { ascending: true })
              .retry(false),
          )
          return checkedRows(favoriteIssueRowSchema, rows ?? [], 'favourite row')
        },
        async add(userId, issue) {
          await run(table('favorite_issues').insert({ user_id: userId, ...issue }))
        },
        async remove(userId, issueKey) {
          await run(table('favorite_issues').delete().eq('user_id', userId).eq('issue_key', issueKey))
        },
      },
    },

    procedures: {
      async getJiraCredentials(userId) {
        const result = await run(client.rpc('get_jira_credentials', { p_user_id: userId }).retry(false))
        return result === null ? null : checked(jiraCredentialsSchema, result, 'credential result')
      },
      async upsertJiraCredentials(userId, credentials) {
        await run(
          client.rpc('upsert_jira_credentials', {
            p_user_id: userId,
            p_atlassian_url: credentials.atlassian_url,
            p_email: credentials.email,
            p_token: credentials.token,
          }),
        )
      },
      async deleteJiraCredentials(userId) {
        await run(client.rpc('delete_jira_credentials', { p_user_id: userId }))
      },
    },

    realtime: {
      open(name, spec, onChange, onStatus) {
        const channel = client
          .channel(name)
          .on(
            'postgres_changes',
            { event: spec.event, schema: 'public', table: spec.table, filter: spec.filter },
            (payload) => {
              const change: RowChange = {
                eventType: payload.eventType,
                new: (payload.new ?? {}) as Record<string, unknown>,
                old: (payload.old ?? {}) as Record<string, unknown>,
              }
              onChange(change)
            },
          )
          .subscribe((status) => onStatus?.(status as ChannelStatus))
        let closed = false
        return {
          async close() {
            if (closed) return
            closed = true
            await client.removeChannel(channel)
          },
        }
      },
    },
  }
}
