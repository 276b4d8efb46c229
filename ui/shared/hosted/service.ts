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
