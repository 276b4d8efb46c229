import { renderHook, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { createWorklog } from '../../shared/commands/client'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { toJqlDates } from '../../shared/time/jira'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import { localDayBounds, prefetchDayRange } from './prefetch'

const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const ISSUES = [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }]

let layer: DataLayer | null = null
afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
})

describe('prefetchDayRange', () => {
  it.each(THREE_ZONES)(
    'fills the very range the time log reads the day by, so it opens from the cache (%s)',
    async (zone) => {
      useTimeZone(zone)
      layer = await setUpDataLayer({ native: { config: CONFIG, issues: ISSUES } })
      // 29 March 2026 is 23 hours long in Prague; 8 March in New York.
      for (const day of ['2026-03-29', '2026-03-08', '2026-06-10']) {
        const [y, m, d] = day.split('-').map(Number) as [number, number, number]
        await createWorklog('10001', new Date(y, m - 1, d, 22, 30).getTime(), 1800)
        const { start, end } = localDayBounds(day)
        expect(end.getTime() - start.getTime() + 1, day).toBe(
          new Date(y, m - 1, d + 1).getTime() - new Date(y, m - 1, d).getTime(),
        )
        expect([end.getHours(), end.getMinutes(), end.getSeconds(), end.getMilliseconds()]).toEqual([23, 59, 59, 999])
        const before = layer.native.callsOf('get_worklog_range').length
        await prefetchDayRange(layer.cache, day)
        expect(layer.native.callsOf('get_worklog_range').length).toBe(before + 1)
        const { startDate, endDate } = toJqlDates(start, start)
        const hook = renderHook(() => useWorklogEntries(startDate, endDate, start, end), { wrapper: layer.wrapper })
        await waitFor(() => expect(hook.result.current.entries).toHaveLength(1))
        expect(layer.native.callsOf('get_worklog_range').length, `${day}: no second read`).toBe(before + 1)
        hook.unmount()
      }
    },
  )

  it('rejects when the read fails', async () => {
    layer = await setUpDataLayer({ native: { config: CONFIG, issues: ISSUES } })
    layer.bridge.invoke = (() => Promise.reject(new Error('offline'))) as typeof layer.bridge.invoke
    await expect(prefetchDayRange(layer.cache, '2026-03-02')).rejects.toBeDefined()
  })
})
