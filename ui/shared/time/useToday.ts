// Today's local date, kept current: it rolls over by itself a second after midnight, and is read
// again when the window gains the focus, when the page becomes visible, and every minute (a machine
// waking from sleep fires no timers on time).
import { useEffect, useState } from 'react'
import { formatDay } from './jira'

export const TODAY_POLL_MS = 60_000

/** Milliseconds from `now` to one second after the next local midnight. */
export function msUntilAfterMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1, 0)
  return next.getTime() - now.getTime()
}

/** Today as "YYYY-MM-DD". */
export function useToday(): string {
  const [today, setToday] = useState(() => formatDay(new Date()))
  useEffect(() => {
    // The text changes only when the day does, so the periods built on it stay put otherwise.
    const read = () => setToday(formatDay(new Date()))
    let midnight: ReturnType<typeof setTimeout>
    const arm = () => {
      midnight = setTimeout(() => {
        read()
        arm()
      }, msUntilAfterMidnight(new Date()))
    }
    arm()
    const poll = setInterval(read, TODAY_POLL_MS)
    const onVisible = () => {
      if (document.visibilityState === 'visible') read()
    }
    window.addEventListener('focus', read)
    document.addEventListener('visibilitychange', onVisible)
    return () => {
      clearTimeout(midnight)
      clearInterval(poll)
      window.removeEventListener('focus', read)
      document.removeEventListener('visibilitychange', onVisible)
    }
  }, [])
  return today
}
