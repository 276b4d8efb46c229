// Types of the fake hosted service (server.mjs) for the TypeScript tests that start it.
export interface FakeHostedUserSeed {
  email: string
  password?: string | null
  id?: string
  provider?: string
  phone?: string | null
  confirmed?: boolean
}

export interface FakeHostedSeed {
  users?: FakeHostedUserSeed[]
  rows?: Record<string, Record<string, unknown>[]>
  credentials?: Record<string, { atlassian_url: string; email: string; token: string }>
}

export interface FakeHostedOptions {
  port?: number
  host?: string
  jwtSecret?: string
  /** Lifetime of access tokens, s; 3600. */
  accessTokenTtlSec?: number
  /** How long a used refresh token still answers the newest one (two windows racing), s; 10. */
  reuseIntervalSec?: number
  /** Who the provider sign-in page signs in. */
  providerEmail?: string
  /** Shortest time between two e-mails of one kind to one address, s; 60. */
  emailIntervalSec?: number
  now?: () => number
  quiet?: boolean
  seed?: FakeHostedSeed
}

export interface FakeHostedSettings {
  accessTokenTtlSec: number
  reuseIntervalSec: number
  providerEmail: string
  codeTtlSec: number
  emailIntervalSec: number
}

export declare class FakeHosted {
  constructor(options?: FakeHostedOptions)
  readonly anonKey: string
  url: string
  settings: FakeHostedSettings
  sentCodes: { email: string; type: string; code: string; sentAt: number }[]
  rows: Map<string, Record<string, unknown>[]>
  credentials: Map<string, { atlassian_url: string; email: string; token: string }>
  requestLog: { method: string; path: string; status: number | string }[]
  reuseDetections?: number
  reset(): void
  seed(seed: FakeHostedSeed): void
  addUser(user: FakeHostedUserSeed): { id: string; email: string }
  dropSockets(): number
  listen(port?: number, host?: string): Promise<string>
  close(): Promise<void>
}

export declare function anonKeyFor(secret?: string): string
export declare function startFakeHosted(options?: FakeHostedOptions): Promise<FakeHosted>
