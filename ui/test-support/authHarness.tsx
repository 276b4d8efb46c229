// Renders the account session (and optionally the synced configuration) over the fake native side,
// the in-memory hosted service and an in-memory user-data store, and exposes the hook values.
import { type QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { act, render } from '@testing-library/react'
import type { ReactNode } from 'react'
import { vi } from 'vitest'
import { setBridge } from '../shared/bridge'
import { setHosted } from '../shared/hosted/service'
import { createMemoryUserDataStore, setUserDataStore, type UserDataStore } from '../shared/uds/userData'
import { AuthProvider, useAuth, type AuthValue } from '../main/auth/AuthProvider'
import { createFakeBridge, type FakeBridge } from './fakeBridge'
import { MemoryHosted } from './memoryHosted'
import { createTestQueryClient } from './render'
import type { FakeNativeOptions } from '../tools/fake-native/model'

export interface AuthHarness<Extra> {
  bridge: FakeBridge
  hosted: MemoryHosted
  uds: UserDataStore
  queryClient: QueryClient
  auth(): AuthValue
  extra(): Extra
  unmount(): void
}

export interface AuthHarnessOptions<Extra> {
  hosted?: MemoryHosted
  native?: FakeNativeOptions
  uds?: Record<string, unknown>
  /** Wraps the probe inside AuthProvider (e.g. ConfigProvider). */
  wrap?: (children: ReactNode) => ReactNode
  /** Another hook read beside useAuth. */
  read?: () => Extra
  onLoggedOut?: () => void
}

/** Lets pending promises and zero-delay timers run (works with real and fake timers). */
export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms)
    else await new Promise((resolve) => setTimeout(resolve, ms))
  })
}

export function renderAuth<Extra = undefined>(options: AuthHarnessOptions<Extra> = {}): AuthHarness<Extra> {
  const bridge = createFakeBridge({
    config: { baseUrl: 'https://acme.atlassian.net', email: 'ada@example.com', apiToken: 't' },
    ...options.native,
  })
  setBridge(bridge)
  const hosted = options.hosted ?? new MemoryHosted()
  setHosted(hosted)
  const uds = createMemoryUserDataStore(options.uds)
  setUserDataStore(uds)
  const queryClient = createTestQueryClient()
  let value: AuthValue | null = null
  let extra: Extra | undefined
  function Probe() {
    value = useAuth()
    extra = options.read?.()
    return null
  }
  const wrap = options.wrap ?? ((children: ReactNode) => children)
  const view = render(
    <QueryClientProvider client={queryClient}>
      <AuthProvider onLoggedOut={options.onLoggedOut}>{wrap(<Probe />)}</AuthProvider>
    </QueryClientProvider>,
  )
  return {
    bridge,
    hosted,
    uds,
    queryClient,
    auth: () => value!,
    extra: () => extra as Extra,
    unmount: () => view.unmount(),
  }
}

/** Resets what the session keeps page-wide between tests. */
export function resetAuthGlobals(): void {
  globalThis.__kolvexOAuthConsumedAt = undefined
  globalThis.__kolvexSignInPending = undefined
  setBridge(null)
  setHosted(null)
  setUserDataStore(null)
}
