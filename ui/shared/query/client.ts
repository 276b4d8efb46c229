// The page's query cache: one retry of a failed read, offline-first (a request is tried even when
// the web view reports no network; a retry waits for one), no re-reads on window focus (polling and
// the native events keep answers current).
import { QueryClient } from '@tanstack/react-query'

/** How long answers count as fresh in the main page and in the popover. */
export const MAIN_PAGE_FRESH_MS = 30_000
export const POPOVER_FRESH_MS = 5_000

export function createPageQueryClient(freshMs: number): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, staleTime: freshMs, networkMode: 'offlineFirst', refetchOnWindowFocus: false },
      mutations: { networkMode: 'offlineFirst' },
    },
  })
}
