// The account functions the sign-in, profile and set-up screens call. Failures of the service are
// thrown with its message for the screens to show, except the reads and the sign-out, which log.
import { openUrl } from '../commands/client'
import { LOOPBACK_PORT } from '../fixedNames'
import { UDS_KEYS, udsDelete, udsRead, udsSet } from '../uds/userData'
import type {
  AuthAnswer,
  AuthEventHandler,
  HostedSession,
  HostedUser,
  ProfileRow,
  SignInProvider,
  SignUpAnswer,
} from './port'
import { profileRowSchema } from './schemas'
import { getHosted } from './service'
import { armBrowserSignIn, armRecoverySignIn } from './signInRelay'

/** Where the provider sends the browser back: the program's loopback relay. */
export const SIGN_IN_REDIRECT = `http://127.0.0.1:${LOOPBACK_PORT}/auth/callback`

export type Profile = ProfileRow

/** The stored session and its user, or both null (a failure is logged). */
export async function bootstrapSession(): Promise<{ session: HostedSession | null; user: HostedUser | null }> {
  try {
    const session = await getHosted().auth.getSession()
    return { session, user: session?.user ?? null }
  } catch (error) {
    console.error('[auth] bootstrapSession error:', error)
    return { session: null, user: null }
  }
}

export function subscribeAuthChanges(handler: AuthEventHandler): () => void {
  return getHosted().auth.onAuthStateChange(handler)
}

export function passwordSignIn(email: string, password: string): Promise<AuthAnswer> {
  return getHosted().auth.signInWithPassword(email, password)
}

/** Signs up; `alreadyRegistered` in the answer means no account was made and no code sent. */
export function signUpWithEmail(email: string, phone: string, password: string): Promise<SignUpAnswer> {
  return getHosted().auth.signUp(email, password, phone)
}

/** Sends a recovery code; the page then accepts a recovery sign-in relayed to it for a while. */
export async function requestPasswordReset(email: string): Promise<void> {
  armRecoverySignIn()
  await getHosted().auth.requestPasswordRecovery(email)
}

export function resendVerificationEmail(email: string): Promise<void> {
  return getHosted().auth.resendSignupCode(email)
}

export function verifySignupOtp(email: string, code: string): Promise<AuthAnswer> {
  return getHosted().auth.verifyOtp(email, code.trim(), 'signup')
}

export function verifyRecoveryOtp(email: string, code: string): Promise<AuthAnswer> {
  return getHosted().auth.verifyOtp(email, code.trim(), 'recovery')
}

/** Sets the signed-in user's password (after a recovery code signed the user in). */
export async function updateAccountPassword(password: string): Promise<void> {
  await getHosted().auth.updatePassword(password)
}

/**
 * Opens the provider's sign-in page in the system browser. The page accepts the relayed result only
 * while this attempt is pending, and only with the attempt's state when the result carries one.
 */
export async function signInWithProvider(provider: SignInProvider): Promise<void> {
  const state = armBrowserSignIn()
  const redirect = `${SIGN_IN_REDIRECT}?state=${encodeURIComponent(state)}`
  const extra = provider === 'google' ? { access_type: 'offline', prompt: 'select_account' } : undefined
  const url = await getHosted().auth.providerSignInUrl(provider, redirect, extra)
  if (!url) {
    console.warn('[auth] the service gave no sign-in address for', provider)
    return
  }
  await openUrl(url)
}

export function readProfileCache(): Profile | null {
  return udsRead(UDS_KEYS.PROFILE, profileRowSchema)
}

export function writeProfileCache(profile: Profile): void {
  udsSet(UDS_KEYS.PROFILE, profile)
}

export function clearProfileCache(): void {
  udsDelete(UDS_KEYS.PROFILE)
}

/** The user's profile row, or null when there is none or the read failed (logged). */
export async function fetchProfile(userId: string): Promise<Profile | null> {
  try {
    return await getHosted().tables.profiles.get(userId)
  } catch (error) {
    console.error('[auth] fetchProfile error:', error)
    return null
  }
}

export async function createProfile(userId: string, fullName: string, phone: string): Promise<Profile> {
  try {
    return await getHosted().tables.profiles.upsert({ id: userId, full_name: fullName, phone })
  } catch (error) {
    console.error('[auth] createProfile error:', error)
    throw error
  }
}

export async function updateProfile(
  userId: string,
  fields: Partial<Pick<Profile, 'full_name' | 'phone'>>,
): Promise<Profile> {
  try {
    return await getHosted().tables.profiles.upsert({ id: userId, ...fields, updated_at: new Date().toISOString() })
  } catch (error) {
    console.error('[auth] updateProfile error:', error)
    throw error
  }
}

export async function signOutAccount(): Promise<void> {
  try {
    await getHosted().auth.signOut()
  } catch (error) {
    console.error('[auth] signOut error:', error)
  }
}
