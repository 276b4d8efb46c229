// The synced configuration over the fake native side, the in-memory hosted service (signed in) and
// an in-memory user-data store, with the page's query cache, connectivity and theme: for hooks and
// screens that read `useConfig`.
import { MantineProvider } from '@mantine/core'
import { QueryClient, QueryClientProvider } from '@tanstack/react-query'
import type { ReactNode } from 'react'
import { setBridge, type Bridge } from '../shared/bridge'
import { setHosted } from '../shared/hosted/service'
import { ConnectivityProvider } from '../shared/offline/ConnectivityProvider'
import { ToastProvider } from '../shared/ui/Toast'
import { createMemoryUserDataStore, setUserDataStore, type UserDataStore } from '../shared/uds/userData'
import { AuthProvider } from '../main/auth/AuthProvider'
import { ConfigProvider } from '../main/config/ConfigProvider'
import type { FakeNativeOptions } from '../tools/fake-native/model'
import { createFakeBridge, type FakeBridge } from './fakeBridge'
import { MemoryHosted } from './memoryHosted'

export interface ConfigHarness {
  bridge: FakeBridge
  hosted: MemoryHosted
  uds: UserDataStore
  cache: QueryClient
  userId: string
  wrapper: (props: { children: ReactNode }) => ReactNode
}

export interface ConfigHarnessOptions {
  native?: FakeNativeOptions
  uds?: Record<string, unknown>
  /** Prepares the hosted service before anything mounts (rows, failures). */
  hosted?: (hosted: MemoryHosted, userId: string) => void
  /** Wraps the bridge the page sees (e.g. to make one command fail). */
  bridge?: (bridge: FakeBridge) => Bridge
}

export async function setUpConfig(options: ConfigHarnessOptions = {}): Promise<ConfigHarness> {
  const bridge = createFakeBridge({
    config: { baseUrl: 'https://acme.atlassian.net', email: 'ada@example.com', apiToken: 't' },
    ...options.native,
  })
  setBridge(options.bridge ? options.bridge(bridge) : bridge)
  const hosted = new MemoryHosted()
  setHosted(hosted)
  const userId = hosted.addUser('ada@example.com', 'secret-pw')
  await hosted.auth.signInWithPassword('ada@example.com', 'secret-pw')
  options.hosted?.(hosted, userId)
  const uds = createMemoryUserDataStore(options.uds ?? {})
  setUserDataStore(uds)
  const cache = new QueryClient({
    defaultOptions: { queries: { retry: false, staleTime: 30_000, networkMode: 'offlineFirst' } },
  })
  const wrapper = ({ children }: { children: ReactNode }) => (
    <MantineProvider env="test">
      <QueryClientProvider client={cache}>
        <ToastProvider>
          <ConnectivityProvider>
            <AuthProvider>
              <ConfigProvider>{children}</ConfigProvider>
            </AuthProvider>
          </ConnectivityProvider>
        </ToastProvider>
      </QueryClientProvider>
    </MantineProvider>
  )
  return { bridge, hosted, uds, cache, userId, wrapper }
}

export function tearDownConfig(harness: ConfigHarness | null): void {
  harness?.cache.clear()
  globalThis.__kolvexOAuthConsumedAt = undefined
  globalThis.__kolvexSignInPending = undefined
  setBridge(null)
  setHosted(null)
  setUserDataStore(createMemoryUserDataStore())
}
