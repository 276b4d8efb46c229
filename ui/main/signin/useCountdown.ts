import { useCallback, useEffect, useState } from 'react'

/**
 * Seconds left, lowered by one a second after each change while above 0. `restart(n)` starts it at
 * n again (also when it already holds n, so a second resend within the same second counts).
 */
export function useCountdown(): [number, (seconds: number) => void] {
  const [state, setState] = useState({ left: 0, serial: 0 })
  useEffect(() => {
    if (state.left <= 0) return
    const timer = setTimeout(() => setState((current) => ({ left: current.left - 1, serial: current.serial })), 1_000)
    return () => clearTimeout(timer)
  }, [state])
  const restart = useCallback(
    (seconds: number) => setState((current) => ({ left: seconds, serial: current.serial + 1 })),
    [],
  )
  return [state.left, restart]
}
