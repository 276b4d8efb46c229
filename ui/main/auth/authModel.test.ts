import { describe, expect, it } from 'vitest'
import type { HostedSession, HostedUser } from '../../shared/hosted/port'
import { initialAuthState, reduceAuth, refreshSignsIn, type AuthAction, type AuthState } from './authModel'

const user = (id: string, provider?: string): HostedUser => ({
  id,
  email: `${id}@example.com`,
  app_metadata: provider ? { provider } : {},
  user_metadata: {},
  aud: 'authenticated',
  created_at: '2025-01-01T00:00:00Z',
})
const session = (who: HostedUser, token = 'access-1'): HostedSession => ({
  access_token: token,
  refresh_token: 'refresh-1',
  token_type: 'bearer',
  expires_in: 3600,
  user: who,
})
const ADA = user('ada')
const GOOGLE_BOB = user('bob', 'google')
const PROFILE = { id: 'ada', full_name: 'Ada', phone: '+420111', avatar_url: null, updated_at: null }
const STORED = { ...PROFILE, full_name: 'Ada (stored)' }
const HANDOVER = { previousUserId: 'carol', remaining: { jira: 2, failed: 0, local: {} } }

const start = initialAuthState(null)
const signedIn = (who: HostedUser, extra: Partial<AuthState> = {}): AuthState => ({
  ...start,
  session: session(who),
  user: who,
  isInitialized: true,
  ...extra,
})

describe('reduceAuth', () => {
  it.each<[string, AuthState, AuthAction, AuthState]>([
    ['the restore ends', start, { type: 'initialized' }, { ...start, isInitialized: true }],
    ['a sign-in knows the user and ends the wait', start, { type: 'signed-in', session: session(ADA) }, signedIn(ADA)],
    [
      'a refresh changes only the session',
      signedIn(ADA),
      { type: 'session-refreshed', session: session(ADA, 'access-2') },
      signedIn(ADA, { session: session(ADA, 'access-2') }),
    ],
    [
      'an updated user changes the session and the user',
      signedIn(ADA),
      { type: 'user-updated', session: session(GOOGLE_BOB) },
      signedIn(GOOGLE_BOB),
    ],
    ['a profile read starts', signedIn(ADA), { type: 'profile-read-started' }, signedIn(ADA, { readingProfile: true })],
    [
      'a profile row is shown and asks for no confirmation',
      signedIn(ADA, { readingProfile: true, needsProfileConfirmation: true }),
      { type: 'profile-read-ended', read: { kind: 'answered', user: ADA, profile: PROFILE } },
      signedIn(ADA, { profile: PROFILE, profileKnownFor: 'ada' }),
    ],
    [
      "no row for a provider's user: the profile is completed first",
      signedIn(GOOGLE_BOB, { readingProfile: true }),
      { type: 'profile-read-ended', read: { kind: 'answered', user: GOOGLE_BOB, profile: null } },
      signedIn(GOOGLE_BOB, { needsProfileConfirmation: true, profileKnownFor: 'bob' }),
    ],
    [
      'no row for a password user: known, nothing asked',
      signedIn(ADA, { readingProfile: true }),
      { type: 'profile-read-ended', read: { kind: 'answered', user: ADA, profile: null } },
      signedIn(ADA, { profileKnownFor: 'ada' }),
    ],
    [
      'a read that timed out keeps the stored profile, not known',
      signedIn(ADA, { readingProfile: true, profile: STORED }),
      { type: 'profile-read-ended', read: { kind: 'timed-out' } },
      signedIn(ADA, { profile: STORED }),
    ],
    [
      'a failed read ends the read only',
      signedIn(ADA, { readingProfile: true }),
      { type: 'profile-read-ended', read: { kind: 'failed' } },
      signedIn(ADA),
    ],
    ['a profile is set', signedIn(ADA), { type: 'profile-set', profile: PROFILE }, signedIn(ADA, { profile: PROFILE })],
    [
      'a confirmation is asked for',
      signedIn(GOOGLE_BOB),
      { type: 'profile-confirmation-needed', value: true },
      signedIn(GOOGLE_BOB, { needsProfileConfirmation: true }),
    ],
    ['a recovery starts before its session exists', start, { type: 'recovery-started' }, { ...start, recovery: true }],
    [
      'a recovery that failed with nobody signed in is over',
      { ...start, recovery: true },
      { type: 'recovery-failed' },
      start,
    ],
    [
      "a recovery that failed leaves a signed-in user's state alone",
      signedIn(ADA, { recovery: true }),
      { type: 'recovery-failed' },
      signedIn(ADA, { recovery: true }),
    ],
    [
      'a recovery session leads to the new-password screen',
      { ...start, recovery: true },
      { type: 'recovery-signed-in', session: session(ADA) },
      signedIn(ADA, { needsPasswordReset: true, recovery: true }),
    ],
    [
      'the new password is set: the recovery is over',
      signedIn(ADA, { needsPasswordReset: true, recovery: true }),
      { type: 'password-reset-needed', value: false },
      signedIn(ADA),
    ],
    [
      'a sign-out forgets the user, the profile and every question',
      signedIn(GOOGLE_BOB, {
        profile: PROFILE,
        profileKnownFor: 'bob',
        needsProfileConfirmation: true,
        needsPasswordReset: true,
        recovery: true,
      }),
      { type: 'signed-out' },
      { ...start, isInitialized: true },
    ],
    [
      'a sign-out keeps a pending handover and a sign-out under way',
      signedIn(ADA, { handover: HANDOVER, signingOut: true }),
      { type: 'signed-out' },
      { ...start, isInitialized: true, handover: HANDOVER, signingOut: true },
    ],
    ['our sign-out starts', signedIn(ADA), { type: 'sign-out-started' }, signedIn(ADA, { signingOut: true })],
    ['our sign-out ends', signedIn(ADA, { signingOut: true }), { type: 'sign-out-ended' }, signedIn(ADA)],
    [
      'a handover is asked',
      signedIn(ADA),
      { type: 'handover', handover: HANDOVER },
      signedIn(ADA, { handover: HANDOVER }),
    ],
    [
      'a handover is decided',
      signedIn(ADA, { handover: HANDOVER }),
      { type: 'handover', handover: null },
      signedIn(ADA),
    ],
  ])('%s', (_what, before, action, after) => {
    expect(reduceAuth(before, action)).toEqual(after)
  })

  it('starts with the stored profile shown and nobody signed in', () => {
    expect(initialAuthState(STORED)).toEqual({ ...start, profile: STORED })
  })
})

describe('refreshSignsIn', () => {
  it.each<[string, AuthState, boolean]>([
    ['no user known yet', start, true],
    ['the user known, the profile not yet', signedIn(ADA), true],
    ['the user and the profile row known', signedIn(ADA, { profile: PROFILE }), false],
    ['the user known to have no profile row', signedIn(ADA, { profileKnownFor: 'ada' }), false],
    ["another user's missing row known", signedIn(ADA, { profileKnownFor: 'bob' }), true],
  ])('%s: %s', (_what, state, expected) => {
    expect(refreshSignsIn(state, session(ADA))).toBe(expected)
  })
})
