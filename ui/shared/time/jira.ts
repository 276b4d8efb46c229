// Dates as the native side and Jira speak them: the padded whole-day query dates of a local period,
// Jira's date-time texts, and the duration and time-input texts the screens share.

/** Days to add before and after a local period so that its UTC days cover it. */
export interface JqlPadding {
  startPad: 0 | 1
  endPad: 0 | 1
}

/**
 * The padding for the local time zone's current offset: a zone east of UTC starts its days in the
 * previous UTC day, one west of UTC ends them in the next.
 */
export function getJqlPadding(now: Date = new Date()): JqlPadding {
  // getTimezoneOffset is UTC minus local time in minutes: negative east of UTC.
  const offset = now.getTimezoneOffset()
  return { startPad: offset < 0 ? 1 : 0, endPad: offset > 0 ? 1 : 0 }
}

function pad2(value: number): string {
  return value < 10 ? `0${value}` : String(value)
}

/** A local calendar day as "YYYY-MM-DD". */
export function formatDay(day: Date): string {
  return `${day.getFullYear()}-${pad2(day.getMonth() + 1)}-${pad2(day.getDate())}`
}

function shiftedDay(day: Date, days: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + days)
}

/**
 * The query dates of the local days startDay..endDay: startDay minus startPad days and endDay plus
 * endPad days, as "YYYY-MM-DD". Range reads are keyed and fetched by these; the exact local bounds
 * then filter the entries. Each end takes the offset in force at that end (not today's), so that in a
 * zone whose offset changes sign with daylight saving (London in summer is east of UTC, in winter
 * it is UTC) a period on the other side of the change still gets the day it needs.
 */
export function toJqlDates(startDay: Date, endDay: Date): { startDate: string; endDate: string } {
  const startPad = getJqlPadding(shiftedDay(startDay, 0)).startPad
  const endPad = getJqlPadding(new Date(shiftedDay(endDay, 1).getTime() - 1)).endPad
  return { startDate: formatDay(shiftedDay(startDay, -startPad)), endDate: formatDay(shiftedDay(endDay, endPad)) }
}

const JIRA_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3})\d*)?)?(?:(Z)|([+-])(\d{2}):?(\d{2}))?$/

/**
 * A Jira date-time text ("2026-03-02T09:00:00.000+0000") as a Date; the offset may be written with or
 * without a colon, or as Z. A text without an offset is read as UTC. Anything else gives an invalid
 * Date (NaN time), as Date's own parser does.
 */
export function parseJiraDate(text: string): Date {
  return new Date(parseJiraDateMs(text))
}

const digit = (text: string, at: number) => text.charCodeAt(at) - 48
const two = (text: string, at: number) => digit(text, at) * 10 + digit(text, at + 1)

/** Jira's own form, "2026-03-02T09:00:00.000+0000", read without a pattern: a month of worklogs is thousands. */
function parseJiraFormat(text: string): number {
  const ms = Date.UTC(
    two(text, 0) * 100 + two(text, 2),
    two(text, 5) - 1,
    two(text, 8),
    two(text, 11),
    two(text, 14),
    two(text, 17),
    digit(text, 20) * 100 + two(text, 21),
  )
  const offsetMin = two(text, 24) * 60 + two(text, 26)
  return text.charCodeAt(23) === 45 /* - */ ? ms + offsetMin * 60_000 : ms - offsetMin * 60_000
}

const JIRA_FORMAT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{4}$/

/** An instant in Jira's own form, in UTC: "2026-03-02T09:00:00.000+0000". */
export function formatJiraDateMs(ms: number): string {
  return new Date(ms).toISOString().replace('Z', '+0000')
}

/** `parseJiraDate` as ms since the epoch (NaN when the text is not a date-time). */
export function parseJiraDateMs(text: string): number {
  if (text.length === 28 && JIRA_FORMAT.test(text)) return parseJiraFormat(text)
  const m = JIRA_DATE_TIME.exec(text)
  if (!m) return Number.NaN
  const utc = Date.UTC(
    Number(m[1]),
    Number(m[2]) - 1,
    Number(m[3]),
    Number(m[4]),
    Number(m[5]),
    Number(m[6] ?? 0),
    m[7] ? Number(m[7].padEnd(3, '0')) : 0,
  )
  if (!m[9]) return utc
  const offsetMin = (Number(m[10]) * 60 + Number(m[11])) * (m[9] === '-' ? -1 : 1)
  return utc - offsetMin * 60_000
}

/**
 * A duration as its text shows it: the whole minutes, the seconds past them dropped as
 * `formatDuration` drops them. A total over rows adds these, so that it reads as the rows' sum.
 */
export function shownSeconds(seconds: number): number {
  return Math.floor(Math.max(0, seconds) / 60) * 60
}

/** "1h 30m" for 5,400 s, "59m" below an hour (both rounded down). */
export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds))
  const hours = Math.floor(total / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  return hours >= 1 ? `${hours}h ${minutes}m` : `${minutes}m`
}

/** Keeps the digits and the first colon of a typed time. */
export function filterTimeInput(text: string): string {
  let seenColon = false
  let out = ''
  for (const ch of text) {
    if (ch >= '0' && ch <= '9') out += ch
    else if (ch === ':' && !seenColon) {
      seenColon = true
      out += ch
    }
  }
  return out
}
