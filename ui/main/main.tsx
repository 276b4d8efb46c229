import '../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../shared/theme/global.css'
import '../shared/theme/theme.css'
import { QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { initErrorReporting } from '../shared/telemetry/errorReporting'
import { AppRoot } from './app/AppRoot'

initErrorReporting()

// The web view's own context menu never shows; the page's own menus still open.
document.addEventListener('contextmenu', (event) => event.preventDefault(), { capture: true })

const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: 1, staleTime: 30_000, networkMode: 'offlineFirst' },
    mutations: { networkMode: 'offlineFirst' },
  },
})

/**
 * What must have loaded before the first render, so that components can read it synchronously.
 * Settled on failure too: the page always renders.
 */
const startupReady: Promise<unknown> = Promise.resolve()

startupReady.finally(() => {
  const root = document.getElementById('root')
  if (!root) return
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <AppRoot />
      </QueryClientProvider>
    </StrictMode>,
  )
}).catch(() => {})
