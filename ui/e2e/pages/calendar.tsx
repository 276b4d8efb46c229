// A test page of the calendar screen alone: the page's providers and theme over the native side the
// harness relays, a signed-in in-memory hosted service, and the calendar view. The benchmark times the
// year grid's first render and the holiday computation through window.__kolvexCalendar.
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { QueryClientProvider } from '@tanstack/react-query'
import { createRoot } from 'react-dom/client'
import { AuthProvider } from '../../main/auth/AuthProvider'
import { computePublicHolidays, resetHolidayState } from '../../main/calendar/holidays'
import { ConfigProvider } from '../../main/config/ConfigProvider'
import { CalendarView } from '../../main/views/CalendarView'
import { setHosted } from '../../shared/hosted/service'
import { ConnectivityProvider } from '../../shared/offline/ConnectivityProvider'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import { ThemedRoot } from '../../shared/theme/ThemedRoot'
import { ToastProvider } from '../../shared/ui/Toast'
import { createMemoryUserDataStore, setUserDataStore } from '../../shared/uds/userData'
import { MemoryHosted } from '../../test-support/memoryHosted'

declare global {
  interface Window {
    __kolvexCalendar?: {
      /** ms from the press on "Yearly" to the first frame with every month card drawn. */
      yearGridFirstRender(): Promise<number>
      /** ms of one computation of a region's year, and whether the library was loaded by it. */
      holidays(region: string, year: number, fresh: boolean): Promise<{ ms: number; count: number }>
    }
  }
}

const hosted = new MemoryHosted()
setHosted(hosted)
hosted.addUser('bench@example.com', 'bench-pw')
setUserDataStore(createMemoryUserDataStore())
await hosted.auth.signInWithPassword('bench@example.com', 'bench-pw')

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(() => resolve(performance.now())))

window.__kolvexCalendar = {
  async yearGridFirstRender() {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Yearly')!
    const months = new Date().getMonth() + 1
    const start = performance.now()
    button.click()
    for (;;) {
      const end = await frame()
      if (document.querySelectorAll('[data-month-card]').length === months) return end - start
    }
  },
  async holidays(region, year, fresh) {
    if (fresh) resetHolidayState()
    const start = performance.now()
    const entries = await computePublicHolidays(region, year)
    return { ms: performance.now() - start, count: entries.length }
  },
}

createRoot(document.getElementById('root')!).render(
  <ThemedRoot palette="kolvex">
    <QueryClientProvider client={createPageQueryClient(MAIN_PAGE_FRESH_MS)}>
      <ToastProvider>
        <ConnectivityProvider>
          <AuthProvider>
            <ConfigProvider>
              <CalendarView onDrawerOpenChange={() => {}} onNavigateToTimelog={() => {}} onFillGapChange={() => {}} />
            </ConfigProvider>
          </AuthProvider>
        </ConnectivityProvider>
      </ToastProvider>
    </QueryClientProvider>
  </ThemedRoot>,
)
