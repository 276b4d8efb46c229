// Clock times of the tracker's start field and the running time's formats.

const two = (n: number) => String(n).padStart(2, '0')

/** The local time now as "HH:MM". */
export function currentClockText(now: Date = new Date()): string {
  return `${two(now.getHours())}:${two(now.getMinutes())}`
}

/** A local instant's "HH:MM". */
export function clockTextOf(ms: number): string {
  return currentClockText(new Date(ms))
}

export interface ClockTime {
  hours: number
  minutes: number
}

/** "H:MM" or "HH:MM" with hours 0 to 23 and minutes 0 to 59 (blanks around ignored); else null. */
export function parseClockTime(text: string): ClockTime | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim())
  if (!match) return null
  const hours = Number(match[1])
  const minutes = Number(match[2])
  return hours <= 23 && minutes <= 59 ? { hours, minutes } : null
}

/**
 * The clock time on today's local date (seconds and milliseconds 0); a result later than now is
 * the same time of yesterday (a start typed at 00:10 as 23:50).
 */
export function startFromClockTime(time: ClockTime, now: number = Date.now()): number {
  const day = new Date(now)
  day.setHours(time.hours, time.minutes, 0, 0)
  if (day.getTime() > now) day.setDate(day.getDate() - 1)
  return day.getTime()
}

/** The start a clock text means, or null when it does not parse. */
export function startFromClockText(text: string, now: number = Date.now()): number | null {
  const time = parseClockTime(text)
  return time ? startFromClockTime(time, now) : null
}

export type ElapsedFormat = 'hh:mm:ss' | 'hh:mm' | 'hm_long' | 'h_long'

/** Elapsed whole seconds in one of the four formats; hours never wrap. Unknown formats are "hh:mm:ss". */
export function formatElapsed(seconds: number, format: string): string {
  const total = Math.max(0, Math.floor(seconds))
  const h = Math.floor(total / 3600)
  const m = Math.floor((total % 3600) / 60)
  const s = total % 60
  switch (format) {
    case 'hh:mm':
      return `${two(h)}:${two(m)}`
    case 'hm_long':
      return `${h}h ${two(m)}m ${two(s)}s`
    case 'h_long':
      return `${h}h ${two(m)}m`
    default:
      return `${two(h)}:${two(m)}:${two(s)}`
  }
}
