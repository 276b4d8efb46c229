// A test page over the data layer alone: the page's providers, the connectivity counts on screen,
// the running timer's issue as the page's own 1-second poll sees it, and the worklog create hook
// offered to the test as window.__kolvexCreateWorklog.
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode, useEffect } from 'react'
import { createRoot } from 'react-dom/client'
import { ConnectivityProvider, useConnectivity } from '../../shared/offline/ConnectivityProvider'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import { useTimerState } from '../../shared/query/hooks'
import { useNativeCacheEvents } from '../../shared/query/nativeEvents'
import { useCreateWorklog, type CreateWorklogInput } from '../../shared/query/worklogMutations'
import { ToastProvider } from '../../shared/ui/Toast'

declare global {
  interface Window {
    __kolvexCreateWorklog?: (input: CreateWorklogInput) => Promise<void>
  }
}

function Probe() {
  const connectivity = useConnectivity()
  const { mutateAsync } = useCreateWorklog()
  const { data: timer } = useTimerState()
  useNativeCacheEvents()
  useEffect(() => {
    window.__kolvexCreateWorklog = async (input) => {
      await mutateAsync(input)
    }
  }, [mutateAsync])
  return (
    <dl data-testid="data-layer">
      <dt>pending</dt>
      <dd data-testid="pending">{connectivity.pendingCount}</dd>
      <dt>failed</dt>
      <dd data-testid="failed">{connectivity.failedCount}</dd>
      <dt>timer</dt>
      <dd data-testid="timer">
        {timer === undefined ? '' : timer.isRunning ? (timer.issueKey ?? 'ticketless') : 'idle'}
      </dd>
      <dt>offline</dt>
      <dd data-testid="offline">{String(connectivity.isOffline)}</dd>
    </dl>
  )
}

const cache = createPageQueryClient(MAIN_PAGE_FRESH_MS)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={cache}>
      <ToastProvider>
        <ConnectivityProvider>
          <Probe />
        </ConnectivityProvider>
      </ToastProvider>
    </QueryClientProvider>
  </StrictMode>,
)
