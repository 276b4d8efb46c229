// The main page's start, in this order: error reporting, the suppressed context menu and the query
// client at once; the component tree only when the user-data store has loaded (or failed to), so that
// every component can read it synchronously from its first render.
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { ConnectivityProvider } from '../../shared/offline/ConnectivityProvider'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import { initErrorReporting } from '../../shared/telemetry/errorReporting'
import { udsReady } from '../../shared/uds/userData'
import { AppRoot } from './AppRoot'

export function startMainPage(): void {
  initErrorReporting()

  // The web view's own context menu never shows; the page's own menus still open.
  document.addEventListener('contextmenu', (event) => event.preventDefault(), { capture: true })

  const queryClient = createPageQueryClient(MAIN_PAGE_FRESH_MS)

  udsReady()
    .finally(() => {
      const element = document.getElementById('root')
      if (!element) return
      const root = createRoot(element)
      // The first render happens at once, so the window's first painted frame already holds the frame.
      flushSync(() => {
        root.render(
          <StrictMode>
            <QueryClientProvider client={queryClient}>
              <ConnectivityProvider>
                <AppRoot />
              </ConnectivityProvider>
            </QueryClientProvider>
          </StrictMode>,
        )
      })
    })
    .catch(() => {})
}
