// Which relayed browser sign-in results this page may take. The loopback relay passes on whatever
// reaches it, and any local web page can reach it; taking a result this page did not ask for would sign
// the program into someone else's account (whose vault would then receive the user's Jira token). So a
// result is taken only while this page has a browser or recovery sign-in of its own pending, only
// with the attempt's state when the result carries one, and a token pair only through the service's
// own check of the token (never from the token's unverified claims).
import { randomToken } from './randomToken'
import { checked, relayedSignInSchema, type RelayedSignIn } from './schemas'

/** How long an attempt stays pending: time to pick an account and consent in the browser. */
export const SIGN_IN_WINDOW_MS = 10 * 60_000

interface PendingAttempt {
  kind: 'browser' | 'recovery'
  state: string | null
  until: number
}

declare global {
  /** The page's pending sign-in attempts (a global, so a second evaluation of the module sees them). */
  var __kolvexSignInPending: PendingAttempt[] | undefined
}

function attempts(now: number): PendingAttempt[] {
  const live = (globalThis.__kolvexSignInPending ?? []).filter((attempt) => attempt.until > now)
  globalThis.__kolvexSignInPending = live
  return live
}

/** Starts a browser sign-in attempt; returns its state value. */
export function armBrowserSignIn(now = Date.now()): string {
  const state = randomToken()
  globalThis.__kolvexSignInPending = [
    ...attempts(now).filter((a) => a.kind !== 'browser'),
    { kind: 'browser', state, until: now + SIGN_IN_WINDOW_MS },
  ]
  return state
}

/** A recovery code or link was asked for; a relayed recovery sign-in may follow. */
export function armRecoverySignIn(now = Date.now()): void {
  globalThis.__kolvexSignInPending = [
    ...attempts(now).filter((a) => a.kind !== 'recovery'),
    { kind: 'recovery', state: null, until: now + SIGN_IN_WINDOW_MS },
  ]
}

/** Ends every pending attempt (a result was taken, or the user signed in another way). */
export function disarmSignIn(): void {
  globalThis.__kolvexSignInPending = []
}

export function hasPendingSignIn(now = Date.now()): boolean {
  return attempts(now).length > 0
}

export type Admission = { ok: true; result: RelayedSignIn } | { ok: false; reason: string }

/** Whether this page may take a relayed result, and the result checked. */
export function admitRelayedResult(value: unknown, now = Date.now()): Admission {
  const result = checked(relayedSignInSchema, value, 'relayed sign-in result')
  if (!result) return { ok: false, reason: 'not a sign-in result' }
  const live = attempts(now)
  const browser = live.find((attempt) => attempt.kind === 'browser')
  const recovery = live.find((attempt) => attempt.kind === 'recovery')
  if (result.state !== undefined && result.state !== browser?.state)
    return { ok: false, reason: 'state does not match a pending sign-in' }
  if ('code' in result) return browser ? { ok: true, result } : { ok: false, reason: 'no browser sign-in pending' }
  if ('access_token' in result) {
    const allowed = result.type === 'recovery' ? (browser ?? recovery) : browser
    return allowed ? { ok: true, result } : { ok: false, reason: 'no sign-in pending' }
  }
  return live.length > 0 ? { ok: true, result } : { ok: false, reason: 'no sign-in pending' }
}

/**
 * A session built from a token pair's claims alone: the subject, e-mail and metadata as the access
 * token states them, unchecked. Null without a subject, or when the token cannot be read. The page
 * never installs such a session (a relayed token pair goes through the service's own check); this is
 * only a reading of what a token claims.
 */
export function synthesizeSessionFromTokens(accessToken: string, refreshToken: string, now = Date.now()) {
  try {
    const middle = accessToken.split('.')[1]
    if (!middle) throw new Error('not a signed token')
    const base64 = middle
      .replace(/-/g, '+')
      .replace(/_/g, '/')
      .padEnd(Math.ceil(middle.length / 4) * 4, '=')
    const claims = JSON.parse(
      new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))),
    ) as Record<string, unknown>
    if (typeof claims.sub !== 'string' || claims.sub === '') return null
    const exp = typeof claims.exp === 'number' ? claims.exp : Math.floor(now / 1000) + 3600
    const record = (value: unknown) =>
      typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {}
    return {
      access_token: accessToken,
      refresh_token: refreshToken,
      token_type: 'bearer',
      expires_in: Math.max(0, exp - Math.floor(now / 1000)),
      expires_at: exp,
      user: {
        id: claims.sub,
        email: typeof claims.email === 'string' ? claims.email : '',
        app_metadata: record(claims.app_metadata),
        user_metadata: record(claims.user_metadata),
        aud: 'authenticated',
        created_at: new Date(0).toISOString(),
      },
    }
  } catch (error) {
    console.warn('[auth] could not read the access token:', error instanceof Error ? error.message : 'unknown')
    return null
  }
}
