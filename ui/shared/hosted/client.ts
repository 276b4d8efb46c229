// The page's one client of the hosted service, and the service port over it. The service's address
// and public key are build settings; without them the page has no hosted service (every call fails
// with "hosted service not configured") and stays signed out.
import { createClient, type SupabaseClient } from '@supabase/supabase-js'
import { readSession } from './sessionRead'
import { setHostedServiceFactory, unavailableHosted } from './service'
import { shellStorageAdapter, type SessionStorage } from './storageAdapter'
import { createSupabaseHosted } from './supabaseAdapter'

/** One storage key whatever the address, so a moved service keeps the stored session. */
export const SESSION_STORAGE_KEY = 'sb-kolvex-auth-token'

export interface HostedClientSettings {
  url: string
  anonKey: string
  storage: SessionStorage
  /** Tests in Node pass the ws package; the web view has WebSocket. */
  realtimeTransport?: unknown
  fetch?: typeof fetch
  autoRefreshToken?: boolean
}

/**
 * A client as the pages use it: stored session, automatic refresh, PKCE, no session from the
 * address. When the library finds no session for a request only because its refresh was discarded
 * (two windows refreshing the same session at once), it would send the request with the public key
 * alone: reads would quietly answer nothing and writes fail. Such requests get the session's token
 * read again instead.
 */
export function createHostedClient(settings: HostedClientSettings): SupabaseClient {
  const base = settings.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init))
  let client: SupabaseClient | null = null
  const withSession: typeof fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
    const headers = new Headers(init?.headers)
    if (client && !url.includes('/auth/v1/') && headers.get('Authorization') === `Bearer ${settings.anonKey}`) {
      const session = await readSession(client).catch(() => null)
      if (session) headers.set('Authorization', `Bearer ${session.access_token}`)
    }
    return base(input, { ...init, headers })
  }
  client = createClient(settings.url, settings.anonKey, {
    auth: {
      storage: settings.storage,
      storageKey: SESSION_STORAGE_KEY,
      autoRefreshToken: settings.autoRefreshToken ?? true,
      persistSession: true,
      detectSessionInUrl: false,
      flowType: 'pkce',
    },
    global: { fetch: withSession },
    // The library types the transport as its own WebSocket constructor; ws is compatible.
    ...(settings.realtimeTransport ? { realtime: { transport: settings.realtimeTransport as never } } : {}),
  })
  return client
}

/**
 * The build's service address and key, or null when the build has none. A build that names none
 * takes the local demonstration's loopback service when the shell hands one over (`make run`
 * without settings); a build that names one never does.
 */
export function hostedSettings(): { url: string; anonKey: string } | null {
  const url = import.meta.env.VITE_HOSTED_URL
  const anonKey = import.meta.env.VITE_HOSTED_ANON_KEY
  if (url && anonKey) return { url, anonKey }
  return demoHostedSettings(globalThis.__KOLVEX_DEMO_HOSTED__)
}

/**
 * The demonstration's service as the shell hands it over, checked as the shell checks it: only
 * http://127.0.0.1:<port>, with at most a closing slash, which is dropped.
 */
export function demoHostedSettings(value: unknown): { url: string; anonKey: string } | null {
  if (typeof value !== 'object' || value === null) return null
  const { url, anonKey } = value as { url?: unknown; anonKey?: unknown }
  if (typeof url !== 'string' || typeof anonKey !== 'string' || anonKey === '') return null
  const loopback = /^(http:\/\/127\.0\.0\.1:\d{1,5})\/?$/.exec(url)
  return loopback ? { url: loopback[1]!, anonKey } : null
}

declare global {
  var __kolvexSupabase: SupabaseClient | undefined
  /** Set by the shell in a local demonstration only. */
  var __KOLVEX_DEMO_HOSTED__: unknown
}

/** The page's client (a second evaluation of this module in the page reuses it). */
export function hostedClient(): SupabaseClient {
  if (globalThis.__kolvexSupabase) return globalThis.__kolvexSupabase
  const settings = hostedSettings()
  if (!settings) throw new Error('hosted service not configured')
  globalThis.__kolvexSupabase = createHostedClient({ ...settings, storage: shellStorageAdapter() })
  return globalThis.__kolvexSupabase
}

/**
 * Makes the page's service the client-library adapter (called once at page start); a build without
 * the service's settings gets a service where nobody is signed in.
 */
export function installPageHostedService(): void {
  setHostedServiceFactory(() => (hostedSettings() ? createSupabaseHosted(hostedClient()) : unavailableHosted()))
}
