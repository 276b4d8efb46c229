// The data layer's test bed: the strict fake native behind the bridge, the in-memory hosted service
// with a signed-in user, an in-memory user-data store, a fresh query cache (no retries), and the
// page's providers (theme, cache, toast, connectivity) as a wrapper for hooks and components.
import { MantineProvider } from '@mantine/core'
import { type QueryClient, QueryClientProvider } from '@tanstack/react-query'
import type { ReactNode } from 'react'
import { setBridge } from '../shared/bridge'
import { setHosted } from '../shared/hosted/service'
import { ConnectivityProvider } from '../shared/offline/ConnectivityProvider'
import { ToastProvider } from '../shared/ui/Toast'
import { createMemoryUserDataStore, setUserDataStore, type UserDataStore } from '../shared/uds/userData'
import type { FakeNativeOptions } from '../tools/fake-native/model'
import { createFakeBridge, type FakeBridge } from './fakeBridge'
import { MemoryHosted } from './memoryHosted'
import { createTestQueryClient } from './render'

export interface DataLayer {
  bridge: FakeBridge
  native: FakeBridge['native']
  hosted: MemoryHosted
  uds: UserDataStore
  cache: QueryClient
  userId: string
  /** The page's providers around the children. */
  wrapper: (props: { children: ReactNode }) => ReactNode
}

export interface DataLayerOptions {
  native?: FakeNativeOptions
  /** Leave the hosted service without a session. */
  signedOut?: boolean
  /** Initial user-data store content. */
  userData?: Record<string, unknown>
}

export const TEST_EMAIL = 'ada@example.com'

/** Sets the data layer up; `tearDownDataLayer` puts the page's defaults back. */
export async function setUpDataLayer(options: DataLayerOptions = {}): Promise<DataLayer> {
  const bridge = createFakeBridge(options.native ?? {})
  setBridge(bridge)
  const hosted = new MemoryHosted()
  setHosted(hosted)
  const userId = hosted.addUser(TEST_EMAIL, 'secret-pw')
  if (!options.signedOut) await hosted.auth.signInWithPassword(TEST_EMAIL, 'secret-pw')
  const uds = createMemoryUserDataStore(options.userData ?? {})
  setUserDataStore(uds)
  const cache = createTestQueryClient()
  const wrapper = ({ children }: { children: ReactNode }) => (
    <MantineProvider env="test">
      <QueryClientProvider client={cache}>
        <ToastProvider>
          <ConnectivityProvider>{children}</ConnectivityProvider>
        </ToastProvider>
      </QueryClientProvider>
    </MantineProvider>
  )
  return { bridge, native: bridge.native, hosted, uds, cache, userId, wrapper }
}

export function tearDownDataLayer(layer: DataLayer | null): void {
  layer?.cache.clear()
  setBridge(null)
  setHosted(null)
  setUserDataStore(createMemoryUserDataStore())
}
