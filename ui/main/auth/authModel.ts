// The account session as data: what the main page knows of the signed-in user, and how each thing
// that happens to the session (a restore, a session event, a relayed sign-in, a profile read, a
// sign-out) changes it. AuthProvider applies it with useReducer and performs the effects around it
// (the hosted calls, the stored profile copy, the native calls).
import type { Profile } from '../../shared/hosted/accountApi'
import type { HostedSession, HostedUser } from '../../shared/hosted/port'
import type { UnsyncedWork } from './unsyncedWork'

/** A different user signed in while the previous user's unsent changes wait on this machine. */
export interface SessionHandover {
  previousUserId: string
  remaining: UnsyncedWork
}

export interface AuthState {
  session: HostedSession | null
  user: HostedUser | null
  profile: Profile | null
  /** The start-up restore has ended (or gave up): the gate stops waiting. */
  isInitialized: boolean
  needsProfileConfirmation: boolean
  needsPasswordReset: boolean
  /** Set while the user must decide about the previous user's unsent changes. */
  handover: SessionHandover | null
  /**
   * A password-recovery sign-in is being installed or was installed: a SIGNED_IN event must not
   * take the user past the new-password screen. Set before the session is, so unlike
   * needsPasswordReset it covers the wait for the service's check.
   */
  recovery: boolean
  /** A profile read is under way: a second sign-in does not start another. */
  readingProfile: boolean
  /** The user whose profile read ended with an answer (a row or none). */
  profileKnownFor: string | null
  /** Our own sign-out is under way: its SIGNED_OUT is no lost session. */
  signingOut: boolean
}

/** How a profile read ended. */
export type ProfileRead =
  { kind: 'timed-out' } | { kind: 'failed' } | { kind: 'answered'; user: HostedUser; profile: Profile | null }

export type AuthAction =
  /** The restore ended or gave up, or a sign-in finished. */
  | { type: 'initialized' }
  /** A session of a signed-in user was installed (restore, event, relayed sign-in). */
  | { type: 'signed-in'; session: HostedSession }
  /** A relayed password-recovery token pair is being checked. */
  | { type: 'recovery-started' }
  /** That check gave no session. */
  | { type: 'recovery-failed' }
  /** The recovery session is installed: the new-password screen comes next. */
  | { type: 'recovery-signed-in'; session: HostedSession }
  /** TOKEN_REFRESHED: the session's tokens changed, the user is the same. */
  | { type: 'session-refreshed'; session: HostedSession }
  /** USER_UPDATED: the session and its user changed. */
  | { type: 'user-updated'; session: HostedSession }
  | { type: 'profile-read-started' }
  | { type: 'profile-read-ended'; read: ProfileRead }
  | { type: 'profile-set'; profile: Profile | null }
  | { type: 'profile-confirmation-needed'; value: boolean }
  | { type: 'password-reset-needed'; value: boolean }
  /** The session ended (our sign-out, or lost): nothing of the user stays in the state. */
  | { type: 'signed-out' }
  | { type: 'sign-out-started' }
  | { type: 'sign-out-ended' }
  | { type: 'handover'; handover: SessionHandover | null }

/** The state at mount: nobody signed in yet, the profile stored from the last session shown at once. */
export function initialAuthState(storedProfile: Profile | null): AuthState {
  return {
    session: null,
    user: null,
    profile: storedProfile,
    isInitialized: false,
    needsProfileConfirmation: false,
    needsPasswordReset: false,
    handover: null,
    recovery: false,
    readingProfile: false,
    profileKnownFor: null,
    signingOut: false,
  }
}

/** Whether a user signed in with a provider (Google, Apple) rather than an e-mail and password. */
export function isProviderUser(user: HostedUser): boolean {
  return (user.app_metadata.provider ?? 'email') !== 'email'
}

function profileReadEnded(state: AuthState, read: ProfileRead): AuthState {
  const ended = { ...state, readingProfile: false }
  if (read.kind !== 'answered') return ended
  const known = { ...ended, profileKnownFor: read.user.id }
  if (read.profile) return { ...known, profile: read.profile, needsProfileConfirmation: false }
  // No row: a provider's user completes a profile first; a password user made one at sign-up.
  return isProviderUser(read.user) ? { ...known, needsProfileConfirmation: true } : known
}

export function reduceAuth(state: AuthState, action: AuthAction): AuthState {
  switch (action.type) {
    case 'initialized':
      return { ...state, isInitialized: true }
    case 'signed-in':
      return { ...state, session: action.session, user: action.session.user, isInitialized: true }
    case 'recovery-started':
      return { ...state, recovery: true }
    case 'recovery-failed':
      // A recovery that failed while someone is signed in changes nothing of theirs.
      return state.user ? state : { ...state, recovery: false }
    case 'recovery-signed-in':
      return {
        ...state,
        session: action.session,
        user: action.session.user,
        isInitialized: true,
        needsPasswordReset: true,
        recovery: true,
      }
    case 'session-refreshed':
      return { ...state, session: action.session }
    case 'user-updated':
      return { ...state, session: action.session, user: action.session.user }
    case 'profile-read-started':
      return { ...state, readingProfile: true }
    case 'profile-read-ended':
      return profileReadEnded(state, action.read)
    case 'profile-set':
      return { ...state, profile: action.profile }
    case 'profile-confirmation-needed':
      return { ...state, needsProfileConfirmation: action.value }
    case 'password-reset-needed':
      return { ...state, needsPasswordReset: action.value, recovery: action.value }
    case 'signed-out':
      return {
        ...state,
        session: null,
        user: null,
        profile: null,
        profileKnownFor: null,
        needsProfileConfirmation: false,
        needsPasswordReset: false,
        recovery: false,
      }
    case 'sign-out-started':
      return { ...state, signingOut: true }
    case 'sign-out-ended':
      return { ...state, signingOut: false }
    case 'handover':
      return { ...state, handover: action.handover }
  }
}

/**
 * Whether a TOKEN_REFRESHED session is taken as a sign-in (which reads the profile): while no user
 * is known, or while the user's profile is not known yet. A user without a profile row is known
 * once read, so a refresh does not read it again.
 */
export function refreshSignsIn(state: AuthState, session: HostedSession): boolean {
  const profileKnown = state.profile !== null || state.profileKnownFor === session.user.id
  return !state.user || !profileKnown
}
