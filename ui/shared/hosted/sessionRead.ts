// Reading the client's session when two windows share it.
import type { Session, SupabaseClient } from '@supabase/supabase-js'

/**
 * The session, read again when the library discarded its own refresh because another window
 * refreshed the shared session meanwhile (the stored session is then the newer one).
 */
export async function readSession(client: SupabaseClient, attempts = 3): Promise<Session | null> {
  for (let attempt = 1; ; attempt += 1) {
    const { data, error } = await client.auth.getSession()
    if (!error) return data.session
    if (error.name !== 'AuthRefreshDiscardedError' || attempt >= attempts) throw error
  }
}
