import { act } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushConfigQueue } from '../../shared/config/configQueue'
import { requestPasswordReset, signInWithProvider } from '../../shared/hosted/accountApi'
import { enqueueCreate, flushDraftQueue } from '../../shared/offline/draftQueue'
import { synthesizeSessionFromTokens } from '../../shared/hosted/signInRelay'
import { renderAuth, resetAuthGlobals, settle } from '../../test-support/authHarness'
import { MemoryHosted } from '../../test-support/memoryHosted'
import { AUTH_TIMINGS } from './AuthProvider'

const PROFILE = { id: 'u-1', full_name: 'Ada', phone: '+420111', avatar_url: null, updated_at: null }

let hosted: MemoryHosted
let ada: string

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'debug').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  hosted = new MemoryHosted()
  ada = hosted.addUser('ada@example.com', 'secret-1')
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  resetAuthGlobals()
})

const fake = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })

describe('start-up restore', () => {
  it('shows the stored profile at once, before any answer', () => {
    hosted.delay('auth.getSession', 60_000)
    const h = renderAuth({ hosted, uds: { 'user-profile-cache': PROFILE } })
    expect(h.auth().profile).toEqual(PROFILE)
    expect(h.auth().isInitialized).toBe(false)
  })

  it('gives up a restore that never answers after 12 s, so the gate stops waiting', async () => {
    fake()
    hosted.delay('auth.getSession', 10 * 60_000)
    const h = renderAuth({ hosted })
    await settle(AUTH_TIMINGS.restoreTimeout - 1)
    expect(h.auth().isInitialized).toBe(false)
    await settle(1)
    expect(h.auth().isInitialized).toBe(true)
    expect(h.auth().user).toBeNull()
  })

  it('is initialized at the latest after 15 s whatever the restore does', async () => {
    fake()
    hosted.failNext('auth.getSession')
    hosted.delay('auth.getSession', 10 * 60_000)
    const h = renderAuth({ hosted })
    await settle(AUTH_TIMINGS.restoreSafety)
    expect(h.auth().isInitialized).toBe(true)
  })

  it.each([
    ['a provider user without a profile row asks for one', 'google', true],
    ['a password user without a profile row does not', 'email', false],
  ])('%s', async (_name, provider, expected) => {
    const id = hosted.addUser('bob@example.com', 'pw-123456', { provider })
    await hosted.auth.signInWithPassword('bob@example.com', 'pw-123456')
    const h = renderAuth({ hosted })
    await settle(10)
    expect(h.auth().user?.id).toBe(id)
    expect(h.auth().needsProfileConfirmation).toBe(expected)
  })

  it('keeps the stored profile when the profile read takes longer than 8 s', async () => {
    fake()
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    hosted.delay('profiles.get', 60_000)
    const stored = { ...PROFILE, id: ada }
    const h = renderAuth({ hosted, uds: { 'user-profile-cache': stored } })
    await settle(AUTH_TIMINGS.profileTimeout + 10)
    expect(h.auth().isInitialized).toBe(true)
    expect(h.auth().profile).toEqual(stored)
  })

  it('does not read a missing profile again at every token refresh', async () => {
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    const h = renderAuth({ hosted })
    await settle(10)
    for (let i = 0; i < 3; i += 1) {
      hosted.expireTokens()
      await act(async () => {
        await hosted.auth.getSession()
      })
      await settle(10)
    }
    expect(hosted.log.filter((op) => op === 'profiles.get')).toHaveLength(1)
    expect(h.auth().user?.id).toBe(ada)
  })

  it('reads the profile row and keeps its copy', async () => {
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    await hosted.tables.profiles.upsert({ id: ada, full_name: 'Ada L.', phone: '+420' })
    const h = renderAuth({ hosted })
    await settle(10)
    expect(h.auth().profile?.full_name).toBe('Ada L.')
    expect(h.uds.get('user-profile-cache')).toMatchObject({ full_name: 'Ada L.' })
  })
})

describe('relayed browser sign-in', () => {
  it('refuses a token pair nobody asked for: no sign-in is pending on this page', async () => {
    // Another local page posts a token pair of its own account to the relay.
    const { access_token, refresh_token } = hosted.issueTokens('ada@example.com')
    const h = renderAuth({ hosted })
    await settle(10)
    h.bridge.native.emit('oauth-callback', { access_token, refresh_token, type: 'signup' })
    await settle(10)
    expect(h.auth().user).toBeNull()
    expect(hosted.log).not.toContain('auth.setSession')
  })

  it('takes the same code once when it arrives as the event and by the poll', async () => {
    fake()
    const h = renderAuth({ hosted })
    await settle(10)
    await act(async () => {
      await signInWithProvider('google')
    })
    const opened = h.bridge.native.shellLog.filter((effect) => effect.what === 'open')
    expect(opened).toHaveLength(1)
    const url = new URL(String(opened[0]!.detail))
    expect(url.searchParams.get('prompt')).toBe('select_account')
    const state = new URL(url.searchParams.get('redirect_to')!).searchParams.get('state')
    const code = hosted.authorize('carol@example.com')
    h.bridge.native.setPendingOauth({ code, state })
    h.bridge.native.emit('oauth-callback', { code, state })
    await settle(AUTH_TIMINGS.pollEvery * 3)
    expect(hosted.log.filter((op) => op === 'auth.exchangeCodeForSession')).toHaveLength(1)
    expect(h.auth().user?.email).toBe('carol@example.com')
  })

  it('ignores a second, different result within 30 s of a taken one, and takes the next after a failure', async () => {
    fake()
    const h = renderAuth({ hosted })
    await settle(10)
    await act(async () => {
      await signInWithProvider('google')
    })
    h.bridge.native.emit('oauth-callback', { error: 'access_denied' })
    await settle(10)
    // The failure released the mark: the next result is taken.
    const code = hosted.authorize('carol@example.com')
    h.bridge.native.emit('oauth-callback', { code })
    await settle(10)
    expect(h.auth().user?.email).toBe('carol@example.com')
    // A later result within 30 s is ignored even if one were pending again.
    await act(async () => {
      await signInWithProvider('google')
    })
    h.bridge.native.emit('oauth-callback', { code: hosted.authorize('dave@example.com') })
    await settle(10)
    expect(h.auth().user?.email).toBe('carol@example.com')
    expect(hosted.log.filter((op) => op === 'auth.exchangeCodeForSession')).toHaveLength(1)
  })

  it("refuses a result whose state is not the pending attempt's", async () => {
    const h = renderAuth({ hosted })
    await settle(10)
    await act(async () => {
      await signInWithProvider('google')
    })
    h.bridge.native.emit('oauth-callback', { code: hosted.authorize('carol@example.com'), state: 'forged' })
    await settle(10)
    expect(h.auth().user).toBeNull()
    expect(hosted.log).not.toContain('auth.exchangeCodeForSession')
  })

  it("installs a recovery token pair only through the service's check, and keeps the new-password screen on a later SIGNED_IN", async () => {
    const h = renderAuth({ hosted })
    await settle(10)
    await act(async () => {
      await requestPasswordReset('ada@example.com')
    })
    const tokens = hosted.issueTokens('ada@example.com')
    h.bridge.native.emit('oauth-callback', { ...tokens, type: 'recovery' })
    await settle(10)
    expect(hosted.log).toContain('auth.setSession')
    expect(h.auth().user?.id).toBe(ada)
    expect(h.auth().needsPasswordReset).toBe(true)
    const profileReads = hosted.log.filter((op) => op === 'profiles.get').length
    await act(async () => {
      await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    })
    await settle(10)
    expect(h.auth().needsPasswordReset).toBe(true)
    expect(hosted.log.filter((op) => op === 'profiles.get')).toHaveLength(profileReads)
  })

  it('does not install a made-up token pair even while a sign-in is pending', async () => {
    const h = renderAuth({ hosted })
    await settle(10)
    await act(async () => {
      await signInWithProvider('google')
    })
    const forged = `e30.${btoa(JSON.stringify({ sub: ada, exp: 4_000_000_000 })).replace(/=+$/, '')}.x`
    h.bridge.native.emit('oauth-callback', { access_token: forged, refresh_token: 'nope' })
    await settle(10)
    expect(h.auth().user).toBeNull()
  })

  it('reads no session out of a token without a subject', () => {
    const encode = (claims: object) =>
      `e30.${btoa(JSON.stringify(claims)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_')}.sig`
    expect(synthesizeSessionFromTokens(encode({ email: 'a@b.c', exp: 2_000_000_000 }), 'r')).toBeNull()
    expect(synthesizeSessionFromTokens('not-a-token', 'r')).toBeNull()
    expect(
      synthesizeSessionFromTokens(encode({ sub: 'u-9', exp: 2_000_000_000 }), 'r', 1_999_999_000_000),
    ).toMatchObject({
      expires_in: 1000,
      user: { id: 'u-9', email: '', aud: 'authenticated', created_at: '1970-01-01T00:00:00.000Z' },
    })
  })
})

describe('sign-out', () => {
  const ISSUE = { issueKey: 'ABC-1', issueId: '10001', summary: 'Work' }

  async function signedInWithTimer(startedAt: number) {
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    const h = renderAuth({ hosted, native: { issues: [ISSUE], now: () => Date.now() } })
    await settle(10)
    await h.bridge.invoke('start_timer', { issueKey: 'ABC-1', issueId: '10001', startedAtMs: startedAt, comment: null })
    for (const key of [
      'color-palette',
      'kolvex-color-scheme',
      'widget-time-format',
      'time-input-mode',
      'reindex-interval',
      'daily-hours-goal',
      'setup-completed',
      'show-timeline',
      'auto-check-updates',
    ]) {
      localStorage.setItem(key, 'x')
    }
    return h
  }

  it('stops a running timer, marks the hosted timer stopped, and keeps only the two device settings', async () => {
    const h = await signedInWithTimer(Date.now() - 30_000)
    const palettes: string[] = []
    window.addEventListener('palette-change', (event) => palettes.push((event as CustomEvent<string>).detail))
    let outcome: unknown
    await act(async () => {
      outcome = await h.auth().performLogout()
    })
    expect(outcome).toEqual({ outcome: 'signed-out' })
    expect(h.bridge.native.callsOf('stop_timer')).toHaveLength(1)
    expect(h.hosted.tableRows('active_timer')).toEqual([expect.objectContaining({ id: ada, is_running: false })])
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1)
    expect(Object.keys(localStorage).sort()).toEqual(['auto-check-updates', 'show-timeline'])
    expect(palettes).toEqual(['kolvex'])
    expect(h.auth().user).toBeNull()
    expect(await hosted.auth.getSession()).toBeNull()
  })

  it("waits for the stopped timer's worklog to reach Jira before forgetting the connection", async () => {
    fake()
    const h = await signedInWithTimer(Date.now() - 120_000)
    let outcome: unknown
    const done = h
      .auth()
      .performLogout()
      .then((result) => {
        outcome = result
      })
    await settle(2_000)
    // The worklog is still queued: nothing is forgotten yet.
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
    h.bridge.native.sendPendingWrites()
    await settle(1_000)
    await act(async () => {
      await done
    })
    expect(outcome).toEqual({ outcome: 'signed-out' })
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1)
  })

  it('asks before losing unsent work, with the counts, and keeps everything when the user says no', async () => {
    fake()
    const h = await signedInWithTimer(Date.now() - 120_000)
    h.uds.set('pending-config-queue', { goals: null, freeDays: { '2026-03-04': 'add' } })
    h.bridge.native.setOnline(false)
    hosted.offline = true
    const asked: unknown[] = []
    let outcome: unknown
    const first = h
      .auth()
      .performLogout({
        confirm: async (remaining) => {
          asked.push(remaining)
          return false
        },
      })
      .then((result) => {
        outcome = result
      })
    await settle(100)
    await act(async () => {
      await first
    })
    expect(asked).toEqual([{ jira: 1, failed: 0, local: { 'goal and free-day changes': 1, drafts: 0 } }])
    expect(outcome).toMatchObject({ outcome: 'cancelled' })
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
    expect(h.uds.get('pending-config-queue')).not.toBeNull()
    expect(h.auth().user?.id).toBe(ada)

    // Saying yes signs out and forgets.
    const second = h
      .auth()
      .performLogout({ confirm: async () => true })
      .then((result) => {
        outcome = result
      })
    await settle(100)
    await act(async () => {
      await second
    })
    expect(outcome).toEqual({ outcome: 'signed-out' })
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1)
  })
})

describe('a session lost without a sign-out', () => {
  async function lose() {
    fake()
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    const h = renderAuth({
      hosted,
      native: { issues: [{ issueKey: 'ABC-1', issueId: '10001', summary: 'Work' }], now: () => Date.now() },
    })
    await settle(10)
    await h.bridge.invoke('start_timer', {
      issueKey: 'ABC-1',
      issueId: '10001',
      startedAtMs: Date.now() - 120_000,
      comment: null,
    })
    await h.bridge.invoke('stop_timer', {})
    h.bridge.native.setOnline(false)
    // The service ends the session (revoked elsewhere); the next read finds it gone.
    hosted.revokeSessions()
    await act(async () => {
      await hosted.auth.getSession()
    })
    await settle(10)
    expect(h.auth().user).toBeNull()
    return h
  }

  it('keeps the connection while worklogs are unsent, and forgets it once they have gone', async () => {
    const h = await lose()
    await settle(AUTH_TIMINGS.lostSessionCheck * 2)
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
    h.bridge.native.setOnline(true)
    h.bridge.native.sendPendingWrites()
    await settle(AUTH_TIMINGS.lostSessionCheck)
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1)
  })

  it('the same user signing in again keeps the connection and the queued work', async () => {
    const h = await lose()
    h.uds.set('pending-config-queue', { goals: null, freeDays: { '2026-03-04': 'add' } })
    await act(async () => {
      await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    })
    await settle(10)
    expect(h.auth().user?.id).toBe(ada)
    expect(h.auth().handover).toBeNull()
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
  })

  it("another user signing in is asked about the previous user's unsent work first", async () => {
    const h = await lose()
    enqueueCreate(Date.parse('2026-03-02T09:00:00Z'), 600, 'made by Ada offline')
    hosted.addUser('eve@example.com', 'secret-2')
    await act(async () => {
      await hosted.auth.signInWithPassword('eve@example.com', 'secret-2')
    })
    await settle(100)
    expect(h.auth().handover).toMatchObject({ previousUserId: ada, remaining: { jira: 1, local: { drafts: 1 } } })
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
    // Ada's queued draft and config changes are never sent into Eve's account.
    h.uds.set('pending-config-queue', { goals: null, freeDays: { '2026-03-04': 'add' } })
    expect(await flushDraftQueue()).toBe(false)
    expect(await flushConfigQueue()).toBe(false)
    expect(hosted.tableRows('draft_worklogs')).toEqual([])
    expect(hosted.tableRows('free_days')).toEqual([])
    await act(async () => {
      await h.auth().resolveHandover(true)
    })
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1)
    expect(h.auth().handover).toBeNull()
  })
})
