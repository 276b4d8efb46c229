import { MantineProvider } from '@mantine/core'
import { type QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { render, type RenderResult } from '@testing-library/react'
import type { ReactElement } from 'react'
import { createPageQueryClient, MAIN_PAGE_FRESH_MS } from '../shared/query/client'
import { ToastProvider } from '../shared/ui/Toast'

/** Renders inside a Mantine provider in test mode (no transitions, no portals). */
export function renderWithTheme(ui: ReactElement): RenderResult {
  return render(<MantineProvider env="test">{ui}</MantineProvider>)
}

/**
 * A fresh query cache with the page's own settings, except that a failed read is not tried again:
 * a test that makes a read fail sees the failure at once instead of after the retry's delay.
 */
export function createTestQueryClient(freshMs: number = MAIN_PAGE_FRESH_MS): QueryClient {
  const client = createPageQueryClient(freshMs)
  const defaults = client.getDefaultOptions()
  client.setDefaultOptions({ ...defaults, queries: { ...defaults.queries, retry: false } })
  return client
}

/**
 * Renders a component as the page would hold it: theme (test mode), a fresh query cache (retries
 * off) and the toasts. Components that need the bridge, the hosted service or connectivity use
 * `setUpDataLayer`'s wrapper instead.
 */
export function renderWithProviders(
  ui: ReactElement,
  options: { queryClient?: QueryClient } = {},
): RenderResult & { queryClient: QueryClient } {
  const queryClient = options.queryClient ?? createTestQueryClient()
  const view = render(
    <MantineProvider env="test">
      <QueryClientProvider client={queryClient}>
        <ToastProvider>{ui}</ToastProvider>
      </QueryClientProvider>
    </MantineProvider>,
  )
  return { ...view, queryClient }
}
