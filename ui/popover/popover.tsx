import '../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../shared/theme/global.css'
import '../shared/theme/theme.css'
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { installPageHostedService } from '../shared/hosted/client'
import { ConnectivityProvider } from '../shared/offline/ConnectivityProvider'
import { POPOVER_FRESH_MS, createPageQueryClient } from '../shared/query/client'
import { ErrorBoundary } from '../shared/ui/ErrorBoundary'
import { ToastProvider } from '../shared/ui/Toast'
import { PopoverRoot } from './PopoverRoot'
import { TrayPopoverApp } from './TrayPopoverApp'

// The popover's own client of the hosted service is made at its first use; it shares the stored
// session and only reads the drafts that today's total counts.
installPageHostedService()

document.addEventListener('contextmenu', (event) => event.preventDefault(), { capture: true })

const queryClient = createPageQueryClient(POPOVER_FRESH_MS)

// The popover mounts at once; it does not wait for the user-data store.
const element = document.getElementById('root')
if (element) {
  const root = createRoot(element)
  flushSync(() => {
    root.render(
      <StrictMode>
        <QueryClientProvider client={queryClient}>
          <ConnectivityProvider>
            <PopoverRoot>
              <ToastProvider>
                <ErrorBoundary compact>
                  <TrayPopoverApp />
                </ErrorBoundary>
              </ToastProvider>
            </PopoverRoot>
          </ConnectivityProvider>
        </QueryClientProvider>
      </StrictMode>,
    )
  })
}
