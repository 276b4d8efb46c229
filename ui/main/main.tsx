import '../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../shared/theme/global.css'
import '../shared/theme/theme.css'
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { installPageHostedService } from '../shared/hosted/client'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../shared/query/client'
import { initErrorReporting } from '../shared/telemetry/errorReporting'
import { udsReady } from '../shared/uds/userData'
import { AppRoot } from './app/AppRoot'

initErrorReporting()
installPageHostedService()

// The web view's own context menu never shows; the page's own menus still open.
document.addEventListener('contextmenu', (event) => event.preventDefault(), { capture: true })

const queryClient = createPageQueryClient(MAIN_PAGE_FRESH_MS)

/**
 * What must have loaded before the first render, so that components can read it synchronously.
 * Settled on failure too: the page always renders.
 */
const startupReady: Promise<unknown> = udsReady()

startupReady.finally(() => {
  const element = document.getElementById('root')
  if (!element) return
  const root = createRoot(element)
  // The first render happens at once, so the window's first painted frame already holds the frame.
  flushSync(() => {
    root.render(
      <StrictMode>
        <QueryClientProvider client={queryClient}>
          <AppRoot />
        </QueryClientProvider>
      </StrictMode>,
    )
  })
}).catch(() => {})
