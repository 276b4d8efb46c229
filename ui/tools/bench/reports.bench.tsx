// Benchmarks of the reports screen (run: `npm run bench`; not part of the test run).
//  - buildWorklogsWorkbook for 5,000 worklogs (target: under 1 s);
//  - the screen's figures for a year of worklogs (the daily series over 365 days, the breakdown and
//    the cards), and the screen mounted from the cache until its table shows (it opens on this
//    month). jsdom lays nothing out, so the chart's SVG is not drawn here, and the libraries run their
//    development builds: the screen's own timings (mount, the switch to "This year" with the chart
//    drawn; target under 300 ms) are taken in Chromium by `reports.measure.ts`.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { MantineProvider } from '@mantine/core'
import { cleanup, render } from '@testing-library/react'
import { bench, describe } from 'vitest'
import { setBridge } from '../../shared/bridge'
import type { RangeWorklogDto, WorklogRangeResult } from '../../shared/bridge'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { buildWorklogEntries, issuesByKeyOf, type TimeLogEntry } from '../../shared/query/entries'
import { queryKeys } from '../../shared/query/keys'
import { ConnectivityProvider } from '../../shared/offline/ConnectivityProvider'
import { setHosted, unavailableHosted } from '../../shared/hosted/service'
import { AuthProvider } from '../../main/auth/AuthProvider'
import { ConfigProvider } from '../../main/config/ConfigProvider'
import { ToastProvider } from '../../shared/ui/Toast'
import { buildWorklogsWorkbook } from '../../main/reports/exportXlsx'
import { dailyHoursSeries, issueBreakdown, reportPeriodRange, reportSummary } from '../../main/reports/reportData'
import { ReportsView } from '../../main/reports/ReportsView'

let seed = 7
const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31
const issues = Array.from({ length: 60 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Issue ${i + 1} =SUM(A1)`,
  initiativeKey: i % 4 ? 'INIT-1' : undefined,
  initiativeSummary: 'Growth',
}))

function rangeOf(start: Date, end: Date, count: number): WorklogRangeResult {
  const span = end.getTime() - start.getTime()
  const entries: RangeWorklogDto[] = Array.from({ length: count }, (_, i) => {
    const issue = issues[i % issues.length]!
    return {
      id: String(100_000 + i),
      issueId: issue.issueId,
      issueKey: issue.issueKey,
      authorAccountId: 'me',
      started: new Date(start.getTime() + Math.floor(random() * span)).toISOString().replace('Z', '+0000'),
      timeSpentSeconds: 900 + (i % 16) * 300,
      comment: null,
    }
  })
  return { issues, entries, partial: false, fromCache: false, offlineUncached: false, revalidating: false }
}

const user = { accountId: 'me', displayName: 'Ada Lovelace', avatarDataUrl: null }

// 5,000 worklogs of a month for the workbook.
const month = reportPeriodRange('thismonth', '2025-06-15', '', '')
const monthEntries: TimeLogEntry[] = buildWorklogEntries(
  rangeOf(month.start, month.end, 5_000),
  issuesByKeyOf(issues),
  [],
  user,
  month.start.getTime(),
  month.end.getTime(),
)

// A year of worklogs (about 8 a working day) for the screen.
const today = new Date()
const todayText = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`
const year = reportPeriodRange('thisyear', todayText, '', '')
const yearRange = rangeOf(year.start, year.end, 2_000)
const yearEntries = buildWorklogEntries(
  yearRange,
  issuesByKeyOf(issues),
  [],
  user,
  year.start.getTime(),
  year.end.getTime(),
)

describe('reports', () => {
  bench(
    'buildWorklogsWorkbook, 5,000 worklogs',
    async () => {
      await buildWorklogsWorkbook(monthEntries, 'Ada Lovelace', new Date())
    },
    { iterations: 5, warmupIterations: 1 },
  )

  bench('figures of a year (series, breakdown, cards)', () => {
    dailyHoursSeries(year.start, year.end, yearEntries, new Set(['2025-01-01']))
    issueBreakdown(yearEntries)
    reportSummary(yearEntries)
  })

  bench(
    'the screen mounted from the cache (this month of a year of worklogs)',
    async () => {
      setBridge(
        createFakeBridge({
          config: { baseUrl: 'https://kv.example', email: 'a@example.com', apiToken: 't' },
          regionCode: 'CZ',
        }),
      )
      setHosted(unavailableHosted())
      const cache = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } })
      cache.setQueryData(queryKeys.currentUser, user)
      const thisMonth = reportPeriodRange('thismonth', todayText, '', '')
      cache.setQueryData(queryKeys.worklogRange(thisMonth.startDate, thisMonth.endDate), yearRange)
      const view = render(
        <MantineProvider env="test">
          <QueryClientProvider client={cache}>
            <ToastProvider>
              <ConnectivityProvider>
                <AuthProvider>
                  <ConfigProvider>
                    <ReportsView />
                  </ConfigProvider>
                </AuthProvider>
              </ConnectivityProvider>
            </ToastProvider>
          </QueryClientProvider>
        </MantineProvider>,
      )
      await view.findByTestId('issue-breakdown', {}, { timeout: 5_000 })
      cleanup()
      cache.clear()
    },
    { iterations: 10, warmupIterations: 2 },
  )
})
