// The texts of the entry time fields: a local time as "HH:MM" and a typed duration read as seconds.

const two = (n: number) => (n < 10 ? `0${n}` : String(n))

/** The local time of a date as "HH:MM". */
export function formatClockTime(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}`
}

// "1h 30m", "1h", "45m", "1 h 30 m": hours with "h", then minutes with "m", either may be left out,
// blanks allowed before each letter and between the two parts.
const HOURS_MINUTES = /^(?:(\d+)\s*h)?\s*(?:(\d+)\s*m)?$/
const MINUTES_ONLY = /^\d+$/

/**
 * A typed duration in seconds: "1h 30m", "1h30m", "1 h 30 m", "45m", or a bare number of minutes
 * ("90"). Null for anything else, and for a duration of zero ("0", "0h 0m"), or an empty text.
 */
export function parseDurationText(text: string): number | null {
  const typed = text.trim().toLowerCase()
  if (typed === '') return null
  if (MINUTES_ONLY.test(typed)) {
    const minutes = Number(typed)
    return minutes > 0 ? minutes * 60 : null
  }
  const match = HOURS_MINUTES.exec(typed)
  if (!match || (match[1] === undefined && match[2] === undefined)) return null
  const seconds = Number(match[1] ?? 0) * 3600 + Number(match[2] ?? 0) * 60
  return seconds > 0 ? seconds : null
}
