// The running timer's whole seconds since its start, recomputed at once and then every minute; 0
// while no timer runs.
import { useEffect, useState } from 'react'

export const LIVE_SECONDS_INTERVAL_MS = 60_000

function elapsed(startedAt: number | null): number {
  return startedAt === null ? 0 : Math.max(0, Math.floor((Date.now() - startedAt) / 1000))
}

export function useLiveSeconds(isRunning: boolean, startedAt: number | null | undefined): number {
  const start = isRunning && typeof startedAt === 'number' ? startedAt : null
  const [seconds, setSeconds] = useState(() => elapsed(start))
  useEffect(() => {
    setSeconds(elapsed(start))
    if (start === null) return
    const timer = setInterval(() => setSeconds(elapsed(start)), LIVE_SECONDS_INTERVAL_MS)
    return () => clearInterval(timer)
  }, [start])
  return seconds
}
