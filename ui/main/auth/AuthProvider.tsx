// The main page's account session: the start-up restore, the session events, the browser sign-in
// relayed through the loopback server, the profile, and sign-out.
import { useQueryClient } from '@tanstack/react-query'
import { createContext, useCallback, useContext, useEffect, useMemo, useReducer, useRef, type ReactNode } from 'react'
import { listen } from '../../shared/bridge'
import type { TimerStateDto } from '../../shared/bridge/types'
import { discardTimer, forgetConfig, getPendingOauth, getTimerState, stopTimer } from '../../shared/commands/client'
import {
  bootstrapSession,
  clearProfileCache,
  fetchProfile,
  readProfileCache,
  signOutAccount,
  subscribeAuthChanges,
  writeProfileCache,
  type Profile,
} from '../../shared/hosted/accountApi'
import { setWorkOwner, workOwner } from '../../shared/hosted/localWork'
import type { HostedSession, HostedUser } from '../../shared/hosted/port'
import { realtimeChannels } from '../../shared/hosted/realtime'
import { getHosted } from '../../shared/hosted/service'
import { RECONNECT_EVENT } from '../../shared/offline/constants'
import { admitRelayedResult, disarmSignIn } from '../../shared/hosted/signInRelay'
import { setReportedUser } from '../../shared/telemetry/errorReporting'
import { COLOUR_MODE_STORAGE_KEY } from '../../shared/theme/colourMode'
import {
  DEFAULT_PALETTE,
  PALETTE_CHANGE_EVENT,
  PALETTE_STORAGE_KEY,
  safeLocalStorage,
} from '../../shared/theme/palettes'
import { udsClear } from '../../shared/uds/userData'
import {
  initialAuthState,
  reduceAuth,
  refreshSignsIn,
  type AuthAction,
  type AuthState,
  type ProfileRead,
} from './authModel'
import { drainUnsyncedWork, unsyncedTotal, type UnsyncedWork } from './unsyncedWork'

export type { SessionHandover } from './authModel'

/** The timings of the session, in ms; tests may shorten none of them (they use fake timers). */
export const AUTH_TIMINGS = {
  restoreTimeout: 12_000,
  restoreSafety: 15_000,
  profileTimeout: 8_000,
  setSessionTimeout: 6_000,
  consumedFor: 30_000,
  pollEvery: 500,
  /** How often a lost session's leftovers are checked for having drained. */
  lostSessionCheck: 15_000,
} as const

/** Local-storage keys of the user's own settings, removed at sign-out ("show-timeline" and "auto-check-updates" stay). */
export const SIGN_OUT_LOCAL_KEYS = [
  COLOUR_MODE_STORAGE_KEY,
  PALETTE_STORAGE_KEY,
  'widget-time-format',
  'time-input-mode',
  'reindex-interval',
  'daily-hours-goal',
  'setup-completed',
]

export type LogoutOutcome = { outcome: 'signed-out' } | { outcome: 'cancelled'; remaining: UnsyncedWork }

export interface LogoutOptions {
  /**
   * Asked when work would be lost (counts given); resolve true to sign out anyway. Without it a
   * sign-out that would lose work does not happen.
   */
  confirm?: (remaining: UnsyncedWork) => Promise<boolean>
}

/** What the screens see of the session (the model's fields of their concern) and what they may do. */
export interface AuthValue extends Pick<
  AuthState,
  'session' | 'user' | 'profile' | 'isInitialized' | 'needsProfileConfirmation' | 'needsPasswordReset' | 'handover'
> {
  setProfile: (profile: Profile | null) => void
  setNeedsProfileConfirmation: (value: boolean) => void
  setNeedsPasswordReset: (value: boolean) => void
  performLogout: (options?: LogoutOptions) => Promise<LogoutOutcome>
  /** true: discard the previous user's changes and forget the connection; false: sign this user out again. */
  resolveHandover: (discard: boolean) => Promise<void>
}

const AuthContext = createContext<AuthValue | null>(null)

declare global {
  /** When the last relayed sign-in result was taken (ms), page-wide. */
  var __kolvexOAuthConsumedAt: number | undefined
}

type Timed<T> = { timedOut: true } | { timedOut: false; value: T }

function within<T>(promise: Promise<T>, ms: number): Promise<Timed<T>> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve({ timedOut: true }), ms)
    promise.then(
      (value) => {
        clearTimeout(timer)
        resolve({ timedOut: false, value })
      },
      (error: unknown) => {
        clearTimeout(timer)
        reject(error)
      },
    )
  })
}

/** Forgets this machine's Jira connection and the user's local data. */
async function forgetLocalAccount(): Promise<void> {
  try {
    await forgetConfig()
  } catch (error) {
    console.error('[auth] forget_config failed:', error)
  }
  udsClear()
  setWorkOwner(null)
}

export function AuthProvider({ children, onLoggedOut }: { children: ReactNode; onLoggedOut?: () => void }) {
  const queryClient = useQueryClient()
  const [state, apply] = useReducer(reduceAuth, null, () => initialAuthState(readProfileCache()))
  const { session, user, profile, isInitialized, needsProfileConfirmation, needsPasswordReset, handover } = state
  // The session's callbacks run after awaits and must see what the previous step left, before React
  // renders it: every action is applied here at once as well, by the same pure function.
  const model = useRef<AuthState>(state)
  const dispatch = useCallback((action: AuthAction) => {
    model.current = reduceAuth(model.current, action)
    apply(action)
  }, [])
  const mountedRef = useRef(true)
  const onLoggedOutRef = useRef(onLoggedOut)
  useEffect(() => {
    onLoggedOutRef.current = onLoggedOut
  })

  /** The profile shown, and its copy kept for the next start (removed with none). */
  const setProfile = useCallback(
    (next: Profile | null) => {
      dispatch({ type: 'profile-set', profile: next })
      if (next) writeProfileCache(next)
      else clearProfileCache()
    },
    [dispatch],
  )

  const setNeedsPasswordReset = useCallback(
    (value: boolean) => {
      dispatch({ type: 'password-reset-needed', value })
    },
    [dispatch],
  )

  const setNeedsProfileConfirmation = useCallback(
    (value: boolean) => {
      dispatch({ type: 'profile-confirmation-needed', value })
    },
    [dispatch],
  )

  /** The same user keeps this machine's connection; another one decides about the previous user's. */
  const adoptUser = useCallback(
    async (next: HostedUser) => {
      const owner = workOwner()
      if (owner === null || owner === next.id) {
        setWorkOwner(next.id)
        return
      }
      const remaining = await drainUnsyncedWork({ sendLocal: false })
      if (unsyncedTotal(remaining) === 0) {
        await forgetLocalAccount()
        setWorkOwner(next.id)
      } else if (mountedRef.current) {
        dispatch({ type: 'handover', handover: { previousUserId: owner, remaining } })
      }
    },
    [dispatch],
  )

  const handleSignedIn = useCallback(
    async (next: HostedSession) => {
      dispatch({ type: 'signed-in', session: next })
      void adoptUser(next.user)
      if (model.current.readingProfile) return
      dispatch({ type: 'profile-read-started' })
      let outcome: ProfileRead = { kind: 'failed' }
      try {
        const read = await within(fetchProfile(next.user.id), AUTH_TIMINGS.profileTimeout)
        if (read.timedOut) {
          console.warn(
            '[auth] profile read timed out; keeping',
            model.current.profile ? 'the stored profile' : 'no profile',
          )
          outcome = { kind: 'timed-out' }
        } else {
          outcome = { kind: 'answered', user: next.user, profile: read.value }
        }
      } catch (error) {
        console.error('[auth] profile read failed:', error)
      } finally {
        dispatch({ type: 'profile-read-ended', read: outcome })
        if (outcome.kind === 'answered' && outcome.profile) writeProfileCache(outcome.profile)
      }
    },
    [adoptUser, dispatch],
  )

  const clearSignedIn = useCallback(() => {
    dispatch({ type: 'signed-out' })
    clearProfileCache()
  }, [dispatch])

  // Start-up restore.
  useEffect(() => {
    mountedRef.current = true
    let active = true
    const safety = setTimeout(() => {
      console.warn('[auth] session restore still running after 15 s; going on without it')
      dispatch({ type: 'initialized' })
    }, AUTH_TIMINGS.restoreSafety)
    void (async () => {
      try {
        const restored = await within(bootstrapSession(), AUTH_TIMINGS.restoreTimeout)
        if (restored.timedOut) console.warn('[auth] session restore timed out; waiting for session events')
        else if (restored.value.session && active) await handleSignedIn(restored.value.session)
      } catch (error) {
        console.error('[sso][auth] restore failed:', error)
      } finally {
        if (active) {
          clearTimeout(safety)
          dispatch({ type: 'initialized' })
        }
      }
    })()
    return () => {
      active = false
      mountedRef.current = false
      clearTimeout(safety)
    }
  }, [dispatch, handleSignedIn])

  // A lost session (not a sign-out of ours): forgetting waits until nothing unsent remains, or until
  // the next sign-in decides.
  const settleLostSession = useCallback(async () => {
    const remaining = await drainUnsyncedWork({ sendLocal: false })
    if (unsyncedTotal(remaining) === 0 && model.current.user === null && workOwner() !== null) {
      console.info('[auth] the lost session left nothing unsent; forgetting the connection')
      await forgetLocalAccount()
      return true
    }
    return unsyncedTotal(remaining) === 0
  }, [])

  // Session events.
  useEffect(() => {
    const stop = subscribeAuthChanges((event, next) => {
      switch (event) {
        case 'SIGNED_IN':
          if (next && !model.current.recovery) void handleSignedIn(next).then(() => dispatch({ type: 'initialized' }))
          break
        case 'SIGNED_OUT':
          if (!model.current.signingOut && model.current.user) {
            console.warn('[auth] the session ended without a sign-out; keeping unsent work')
            void settleLostSession()
          }
          clearSignedIn()
          break
        case 'TOKEN_REFRESHED':
          if (next) {
            const signsIn = refreshSignsIn(model.current, next)
            dispatch({ type: 'session-refreshed', session: next })
            if (signsIn) void handleSignedIn(next)
          }
          break
        case 'USER_UPDATED':
          if (next) dispatch({ type: 'user-updated', session: next })
          break
        case 'INITIAL_SESSION':
          if (next && !model.current.user && !model.current.recovery) void handleSignedIn(next)
          break
        default:
          break
      }
    })
    return stop
  }, [clearSignedIn, dispatch, handleSignedIn, settleLostSession])

  // While signed out with leftovers of a lost session, check now and then whether they have drained.
  useEffect(() => {
    if (user !== null || !isInitialized) return
    if (workOwner() === null) return
    const timer = setInterval(() => {
      void settleLostSession().then((done) => {
        if (done) clearInterval(timer)
      })
    }, AUTH_TIMINGS.lostSessionCheck)
    return () => clearInterval(timer)
  }, [user, isInitialized, settleLostSession])

  // The error-reporting user follows the session's user.
  useEffect(() => {
    setReportedUser(user ? { id: user.id, email: user.email ?? null } : null)
  }, [user])

  // A relayed browser sign-in result: taken once, and only when this page asked for one.
  const handlePayload = useCallback(
    async (payload: unknown, source: string) => {
      if (payload === null || payload === undefined) return
      const consumedAt = globalThis.__kolvexOAuthConsumedAt
      if (consumedAt !== undefined && Date.now() - consumedAt < AUTH_TIMINGS.consumedFor) {
        console.info(`[sso] ignored a sign-in result from ${source}: one was taken moments ago`)
        return
      }
      const admitted = admitRelayedResult(payload)
      if (!admitted.ok) {
        console.warn(`[sso] refused a sign-in result from ${source}: ${admitted.reason}`)
        return
      }
      globalThis.__kolvexOAuthConsumedAt = Date.now()
      const release = () => {
        globalThis.__kolvexOAuthConsumedAt = undefined
      }
      const result = admitted.result
      try {
        if ('error' in result) {
          console.warn(`[sso] the browser sign-in failed: ${result.error}`)
          release()
          return
        }
        if ('access_token' in result) {
          const recovery = result.type === 'recovery'
          if (recovery) dispatch({ type: 'recovery-started' })
          // The service checks the token (its user read) before the session is installed; a session
          // is never built from what the token merely claims.
          const installed = await within(
            getHosted().auth.setSession(result.access_token, result.refresh_token),
            AUTH_TIMINGS.setSessionTimeout,
          )
          if (installed.timedOut) throw new Error('setSession timeout (6s)')
          const next = installed.value.session
          if (!next?.user) throw new Error('the service confirmed no session')
          disarmSignIn()
          if (recovery) {
            dispatch({ type: 'recovery-signed-in', session: next })
          } else {
            await handleSignedIn(next)
            dispatch({ type: 'initialized' })
          }
          return
        }
        await getHosted().auth.exchangeCodeForSession(result.code)
        disarmSignIn()
      } catch (error) {
        console.error(
          `[sso] the sign-in result from ${source} gave no session:`,
          error instanceof Error ? error.message : error,
        )
        if ('access_token' in result && result.type === 'recovery') dispatch({ type: 'recovery-failed' })
        release()
      }
    },
    [dispatch, handleSignedIn],
  )

  useEffect(() => {
    let stopped = false
    let unlisten: (() => void) | null = null
    void listen('oauth-callback', (payload) => {
      void handlePayload(payload, 'event')
    }).then((stop) => {
      if (stopped) stop()
      else unlisten = stop
    })
    let misses = 0
    const poll = async () => {
      const consumedAt = globalThis.__kolvexOAuthConsumedAt
      if (consumedAt !== undefined && Date.now() - consumedAt < AUTH_TIMINGS.consumedFor) return
      try {
        const answer = await getPendingOauth()
        if (answer !== null) {
          await handlePayload(answer, 'poll')
          return
        }
        if (misses % 20 === 0) console.debug(`[sso] no sign-in result waiting (${misses + 1} polls)`)
      } catch (error) {
        if (misses % 20 === 0) console.debug('[sso] get_pending_oauth failed:', error)
      }
      misses += 1
    }
    void poll()
    const timer = setInterval(() => {
      void poll()
    }, AUTH_TIMINGS.pollEvery)
    return () => {
      stopped = true
      clearInterval(timer)
      unlisten?.()
    }
  }, [handlePayload])

  // The profile stays fresh: on focus and on reconnect while signed in; gone when signed out.
  useEffect(() => {
    if (!isInitialized) return
    if (!user) {
      if (model.current.profile && !session) setProfile(null)
      return
    }
    const refresh = () => {
      void fetchProfile(user.id).then((row) => {
        if (row && model.current.user?.id === user.id) setProfile(row)
      })
    }
    window.addEventListener('focus', refresh)
    window.addEventListener(RECONNECT_EVENT, refresh)
    return () => {
      window.removeEventListener('focus', refresh)
      window.removeEventListener(RECONNECT_EVENT, refresh)
    }
  }, [isInitialized, user, session, setProfile])

  const performLogout = useCallback(
    async (options: LogoutOptions = {}): Promise<LogoutOutcome> => {
      const current = model.current.user
      // 1. A running timer stops (a worklog is queued natively) and the hosted mirror says so.
      let timer = queryClient.getQueryData<TimerStateDto>(['timer-state'])
      if (!timer) timer = await getTimerState().catch(() => undefined)
      if (timer?.isRunning) {
        try {
          await stopTimer()
          if (current) {
            await getHosted()
              .tables.activeTimer.upsert({ id: current.id, is_running: false, updated_at: new Date().toISOString() })
              .catch((error: unknown) => console.warn('[timer-sync] mirror write at sign-out failed:', error))
          }
        } catch (error) {
          console.error('[auth] stop_timer at sign-out failed:', error)
          await discardTimer().catch(() => {})
        }
      }
      // 2. What is unsent gets a bounded chance to go; what would still be lost needs the user's yes.
      const remaining = await drainUnsyncedWork()
      if (unsyncedTotal(remaining) > 0) {
        const agreed = options.confirm ? await options.confirm(remaining) : false
        if (!agreed) return { outcome: 'cancelled', remaining }
      }
      dispatch({ type: 'sign-out-started' })
      try {
        realtimeChannels.unsubscribeAll()
        await signOutAccount()
        await forgetLocalAccount()
        const storage = safeLocalStorage()
        for (const key of SIGN_OUT_LOCAL_KEYS) {
          try {
            storage?.removeItem(key)
          } catch {
            /* a refused removal changes nothing else */
          }
        }
        window.dispatchEvent(new CustomEvent(PALETTE_CHANGE_EVENT, { detail: DEFAULT_PALETTE }))
        queryClient.clear()
        clearSignedIn()
        dispatch({ type: 'handover', handover: null })
        onLoggedOutRef.current?.()
        return { outcome: 'signed-out' }
      } finally {
        dispatch({ type: 'sign-out-ended' })
      }
    },
    [queryClient, clearSignedIn, dispatch],
  )

  const resolveHandover = useCallback(
    async (discard: boolean) => {
      const current = model.current.user
      if (discard) {
        await forgetLocalAccount()
        if (current) setWorkOwner(current.id)
      } else {
        dispatch({ type: 'sign-out-started' })
        try {
          await signOutAccount()
          clearSignedIn()
        } finally {
          dispatch({ type: 'sign-out-ended' })
        }
      }
      dispatch({ type: 'handover', handover: null })
    },
    [clearSignedIn, dispatch],
  )

  const value = useMemo<AuthValue>(
    () => ({
      session,
      user,
      profile,
      isInitialized,
      needsProfileConfirmation,
      needsPasswordReset,
      setProfile,
      setNeedsProfileConfirmation,
      setNeedsPasswordReset,
      performLogout,
      handover,
      resolveHandover,
    }),
    [
      session,
      user,
      profile,
      isInitialized,
      needsProfileConfirmation,
      needsPasswordReset,
      setProfile,
      setNeedsProfileConfirmation,
      setNeedsPasswordReset,
      performLogout,
      handover,
      resolveHandover,
    ],
  )

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext)
  if (!value) throw new Error('useAuth must be used inside <AuthProvider>')
  return value
}
