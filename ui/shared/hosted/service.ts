// The page's one hosted service: the client-library adapter unless a test put another in place.
import type { HostedService } from './port'

let current: HostedService | null = null
let factory: (() => HostedService) | null = null

/** Registers how the page makes its service (the product's client module does this at load). */
export function setHostedServiceFactory(make: (() => HostedService) | null): void {
  factory = make
}

/** The service in use. */
export function getHosted(): HostedService {
  if (current) return current
  if (!factory) throw new Error('hosted service not configured')
  current = factory()
  return current
}

/** Replaces the service (tests); returns the previous one. */
export function setHosted(service: HostedService | null): HostedService | null {
  const previous = current
  current = service
  return previous
}

/** The signed-in user's id; fails with "Not signed in" when no session is held. */
export async function requireUserId(): Promise<string> {
  const session = await getHosted().auth.getSession()
  if (!session) throw new Error('Not signed in')
  return session.user.id
}

/**
 * The service of a build without the service's address: nobody is signed in, every other call
 * fails with "hosted service not configured".
 */
export function unavailableHosted(): HostedService {
  const fail = () => Promise.reject(new Error('hosted service not configured'))
  return {
    auth: {
      getSession: async () => null,
      onAuthStateChange: () => () => {},
      signInWithPassword: fail,
      signUp: fail,
      verifyOtp: fail,
      requestPasswordRecovery: fail,
      resendSignupCode: fail,
      updatePassword: fail,
      providerSignInUrl: fail,
      exchangeCodeForSession: fail,
      setSession: fail,
      signOut: async () => {},
    },
    tables: {
      profiles: { get: fail, upsert: fail },
      activeTimer: { get: fail, upsert: fail },
      appConfiguration: { get: fail, upsert: fail },
      goals: { get: fail, upsert: fail },
      freeDays: { listDays: fail, add: fail, remove: fail },
      drafts: { list: fail, insert: fail, update: fail, delete: fail },
      favorites: { list: fail, add: fail, remove: fail },
    },
    procedures: { getJiraCredentials: fail, upsertJiraCredentials: fail, deleteJiraCredentials: fail },
    realtime: { open: () => ({ close: async () => {} }) },
  }
}
