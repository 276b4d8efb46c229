// The demo site's worklogs against the hour and the weekday: the demo's own seed books nothing later
// than now, the benchmarks' seed always has today's (and tomorrow's) rows.
import { describe, expect, it } from 'vitest'
import { jiraSeed } from './seed.mjs'

interface SeedWorklog {
  started: string
  timeSpentSeconds: number
}

/** The local day ("YYYY-MM-DD") and instant of a Jira start such as "2026-12-18T09:05:00.000+1400". */
function parse(started: string): { day: string; at: number } {
  const at = Date.parse(started.replace(/([+-]\d\d)(\d\d)$/, '$1:$2'))
  const local = new Date(at)
  const day = `${local.getFullYear()}-${String(local.getMonth() + 1).padStart(2, '0')}-${String(local.getDate()).padStart(2, '0')}`
  return { day, at }
}

const dayOf = (date: Date) =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`

// Local times: just after and just before midnight, on a weekday, a Saturday and a Sunday.
const MOMENTS = [
  ['Friday 00:05', new Date(2026, 11, 18, 0, 5)],
  ['Friday 23:55', new Date(2026, 11, 18, 23, 55)],
  ['Saturday 12:00', new Date(2026, 11, 19, 12, 0)],
  ['Sunday 23:55', new Date(2026, 11, 20, 23, 55)],
  ['Monday 00:30', new Date(2026, 11, 21, 0, 30)],
] as const

describe('the demo seed', () => {
  it.each(MOMENTS)('books nothing that ends after now (%s)', (_, now) => {
    const worklogs = jiraSeed(now).worklogs as SeedWorklog[]
    expect(worklogs.length).toBeGreaterThan(10)
    for (const worklog of worklogs)
      expect(parse(worklog.started).at + worklog.timeSpentSeconds * 1000).toBeLessThanOrEqual(now.getTime())
  })

  it.each(MOMENTS)('with wholeToday, has rows today and tomorrow at any hour and weekday (%s)', (_, now) => {
    const worklogs = jiraSeed(now, { wholeToday: true }).worklogs as SeedWorklog[]
    const days = new Set(worklogs.map((w) => parse(w.started).day))
    const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
    expect(days.has(dayOf(now))).toBe(true)
    expect(days.has(dayOf(tomorrow))).toBe(true)
    // The past is the demo's own: the same worklogs before today.
    const before = (list: SeedWorklog[]) => list.filter((w) => parse(w.started).day < dayOf(now))
    expect(before(worklogs)).toEqual(before(jiraSeed(now).worklogs as SeedWorklog[]))
  })
})
