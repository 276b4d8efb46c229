// The pages' client of the hosted service, made in Node against the loopback fake: the same client
// settings and adapter as the product, with the ws package as the realtime transport and a session
// storage shared the way the two windows share "auth-session.bin".
import type { SupabaseClient } from '@supabase/supabase-js'
import WebSocket from 'ws'
import { createHostedClient } from '../../shared/hosted/client'
import type { HostedService } from '../../shared/hosted/port'
import type { SessionStorage } from '../../shared/hosted/storageAdapter'
import { createSupabaseHosted } from '../../shared/hosted/supabaseAdapter'
import type { FakeHosted } from './server.mjs'

/** A session storage in memory; give the same one to two clients to play two windows. */
export function memorySessionStorage(): SessionStorage & { values: Map<string, string> } {
  const values = new Map<string, string>()
  return {
    values,
    getItem: async (key) => values.get(key) ?? null,
    setItem: async (key, value) => {
      values.set(key, value)
    },
    removeItem: async (key) => {
      values.delete(key)
    },
  }
}

export interface TestClient {
  client: SupabaseClient
  service: HostedService
  close(): Promise<void>
}

export function clientOf(
  fake: FakeHosted,
  storage: SessionStorage = memorySessionStorage(),
  autoRefreshToken = false,
): TestClient {
  const client = createHostedClient({
    url: fake.url,
    anonKey: fake.anonKey,
    storage,
    realtimeTransport: WebSocket,
    autoRefreshToken,
  })
  return {
    client,
    service: createSupabaseHosted(client),
    async close() {
      await client.removeAllChannels()
      await client.auth.stopAutoRefresh()
      client.realtime.disconnect()
    },
  }
}

/** Plays the browser on a provider sign-in address: follows it and returns the code of the redirect. */
export async function followSignIn(fake: FakeHosted, signInUrl: string, email: string): Promise<string> {
  fake.settings.providerEmail = email
  const response = await fetch(signInUrl, { redirect: 'manual' })
  const location = response.headers.get('location')
  if (response.status !== 302 || !location) throw new Error(`authorize answered ${response.status}`)
  const code = new URL(location).searchParams.get('code')
  if (!code) throw new Error('the redirect carries no code')
  return code
}
