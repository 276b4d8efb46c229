// A test page over the day drawer with its fill-gap form (?view=day&date=YYYY-MM-DD) or the reports
// screen (?view=reports; with &toggle=1 a button mounts and unmounts it over the same cache), with the
// page's providers, over the native side the test chooses. Nobody is signed in to the hosted service:
// the reports take the holiday region from the stored settings and the native side.
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode, useMemo, useState } from 'react'
import { createRoot } from 'react-dom/client'
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { AuthProvider } from '../../main/auth/AuthProvider'
import { ConfigProvider } from '../../main/config/ConfigProvider'
import { AddEntryForm } from '../../main/day/AddEntryForm'
import { DayDetailDrawer } from '../../main/day/DayDetailDrawer'
import type { DayGap } from '../../main/day/dayRules'
import { ReportsView } from '../../main/reports/ReportsView'
import { EntryDrawer } from '../../main/shell/EntryDrawer'
import { setHosted, unavailableHosted } from '../../shared/hosted/service'
import { ConnectivityProvider } from '../../shared/offline/ConnectivityProvider'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import { useNativeCacheEvents } from '../../shared/query/nativeEvents'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { ThemedRoot } from '../../shared/theme/ThemedRoot'
import { toJqlDates } from '../../shared/time/jira'
import { ToastProvider } from '../../shared/ui/Toast'

const params = new URLSearchParams(window.location.search)

function Day({ date }: { date: string }) {
  useNativeCacheEvents()
  const [y, m, d] = date.split('-').map(Number) as [number, number, number]
  const start = useMemo(() => new Date(y, m - 1, d), [y, m, d])
  const end = useMemo(() => new Date(new Date(y, m - 1, d + 1).getTime() - 1), [y, m, d])
  const { startDate, endDate } = toJqlDates(start, start)
  const { entries } = useWorklogEntries(startDate, endDate, start, end)
  const [gap, setGap] = useState<DayGap | null>(null)
  const [serial, setSerial] = useState(0)
  const [saved, setSaved] = useState(0)
  return (
    <div data-testid="day-page" data-saved={saved} style={{ height: '100vh' }}>
      <DayDetailDrawer
        dateKey={date}
        open
        entries={entries}
        dailyGoalSec={8 * 3600}
        holidayName={params.get('holiday')}
        onClose={() => {}}
        onNavigateToTimelog={() => {}}
        onFillGap={(next) => {
          setGap(next)
          setSerial((n) => n + 1)
        }}
      />
      <EntryDrawer open={gap !== null} label="Fill gap" layer={360}>
        {gap && (
          <AddEntryForm
            key={serial}
            initialDate={gap.dateStr}
            initialStartTime={gap.gapStartTime}
            initialEndTime={gap.gapEndTime}
            initialDurationMinutes={gap.durationMinutes}
            onSaved={() => {
              setSaved((n) => n + 1)
              setGap(null)
            }}
            onClose={() => setGap(null)}
          />
        )}
      </EntryDrawer>
    </div>
  )
}

function Reports() {
  useNativeCacheEvents()
  // ?toggle=1: a button mounts and unmounts the screen over the same cache (the screen opened again).
  const [shown, setShown] = useState(params.get('toggle') !== '1')
  return (
    <div style={{ height: '100vh', overflow: 'auto' }}>
      {params.get('toggle') === '1' && (
        <button type="button" data-testid="toggle-reports" onClick={() => setShown((s) => !s)}>
          {shown ? 'Hide' : 'Show'} reports
        </button>
      )}
      {shown && (
        <AuthProvider>
          <ConfigProvider>
            <ReportsView />
          </ConfigProvider>
        </AuthProvider>
      )}
    </div>
  )
}

setHosted(unavailableHosted())
const cache = createPageQueryClient(MAIN_PAGE_FRESH_MS)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ThemedRoot palette="kolvex">
      <QueryClientProvider client={cache}>
        <ToastProvider>
          <ConnectivityProvider>
            {params.get('view') === 'reports' ? <Reports /> : <Day date={params.get('date') ?? '2026-03-02'} />}
          </ConnectivityProvider>
        </ToastProvider>
      </QueryClientProvider>
    </ThemedRoot>
  </StrictMode>,
)
