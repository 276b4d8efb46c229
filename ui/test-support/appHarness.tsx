// The main page's tree as the page mounts it (strict mode, query cache, connectivity, theme, account
// session, synced configuration, gate) over the strict fake native side, the in-memory hosted service
// and an in-memory user-data store. A probe beside the gate hands the test the account session.
import { MantineProvider } from '@mantine/core'
import { type QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { render, type RenderResult } from '@testing-library/react'
import { StrictMode } from 'react'
import { setBridge } from '../shared/bridge'
import { realtimeChannels } from '../shared/hosted/realtime'
import { setHosted } from '../shared/hosted/service'
import { ConnectivityProvider } from '../shared/offline/ConnectivityProvider'
import { createMemoryUserDataStore, setUserDataStore, type UserDataStore } from '../shared/uds/userData'
import { AppGate } from '../main/app/AppGate'
import { AuthProvider, useAuth, type AuthValue } from '../main/auth/AuthProvider'
import { ConfigProvider } from '../main/config/ConfigProvider'
import { resetKeptRuns } from '../main/drafts/keepDrafts'
import type { FakeNativeOptions } from '../tools/fake-native/model'
import { createFakeBridge, type FakeBridge } from './fakeBridge'
import { MemoryHosted } from './memoryHosted'
import { createTestQueryClient } from './render'

export const APP_EMAIL = 'ada@example.com'
export const APP_PASSWORD = 'secret-pw'
export const JIRA_CONFIG = { baseUrl: 'https://acme.atlassian.net', email: 'ada@example.com', apiToken: 't' }

export interface AppHarness {
  bridge: FakeBridge
  native: FakeBridge['native']
  hosted: MemoryHosted
  uds: UserDataStore
  cache: QueryClient
  userId: string
  view: RenderResult
  auth(): AuthValue
}

export interface AppHarnessOptions {
  signedIn?: boolean
  native?: FakeNativeOptions
  userData?: Record<string, unknown>
  /** Prepares the hosted service before the page starts (rows, vault, failures), signed in when signedIn. */
  hosted?: (hosted: MemoryHosted, userId: string) => void | Promise<void>
  /** Plays the native side before the page starts (a timer stopped by the tray, ...). */
  beforeMount?: (bridge: FakeBridge) => Promise<void>
}

// The shell loads its views' code when a view is first shown; loading it once before the first render
// keeps that cost (seconds on a busy machine, while the test runner transforms the modules) out of
// every test's own waits.
let shellViewsLoaded: Promise<unknown> | null = null
function loadShellViews(): Promise<unknown> {
  shellViewsLoaded ??= Promise.all([
    import('../main/day/AddEntryForm'),
    import('../main/views/CalendarView'),
    import('../main/views/ConnectionSetupView'),
    import('../main/views/GoalsView'),
    import('../main/reports/ReportsView'),
    import('../main/settings/SettingsPage'),
  ])
  return shellViewsLoaded
}

export async function renderApp(options: AppHarnessOptions = {}): Promise<AppHarness> {
  await loadShellViews()
  const bridge = createFakeBridge({ config: JIRA_CONFIG, ...options.native })
  setBridge(bridge)
  const hosted = new MemoryHosted()
  setHosted(hosted)
  const userId = hosted.addUser(APP_EMAIL, APP_PASSWORD)
  if (options.signedIn ?? true) await hosted.auth.signInWithPassword(APP_EMAIL, APP_PASSWORD)
  await options.hosted?.(hosted, userId)
  await options.beforeMount?.(bridge)
  const uds = createMemoryUserDataStore(options.userData ?? {})
  setUserDataStore(uds)
  const cache = createTestQueryClient()
  let auth: AuthValue | null = null
  function Probe() {
    auth = useAuth()
    return null
  }
  const view = render(
    <StrictMode>
      <QueryClientProvider client={cache}>
        <ConnectivityProvider>
          <MantineProvider env="test">
            <AuthProvider>
              <ConfigProvider>
                <AppGate />
                <Probe />
              </ConfigProvider>
            </AuthProvider>
          </MantineProvider>
        </ConnectivityProvider>
      </QueryClientProvider>
    </StrictMode>,
  )
  return { bridge, native: bridge.native, hosted, uds, cache, userId, view, auth: () => auth! }
}

/** Puts the page-wide state back after a test of the app. */
export function tearDownApp(app: AppHarness | null): void {
  app?.view.unmount()
  app?.cache.clear()
  realtimeChannels.unsubscribeAll()
  resetKeptRuns()
  globalThis.__kolvexOAuthConsumedAt = undefined
  setBridge(null)
  setHosted(null)
  setUserDataStore(createMemoryUserDataStore())
}
