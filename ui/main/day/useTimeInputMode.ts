// How the form takes an entry's length: an end time ("endtime", the default) or a duration. The
// settings screen writes the key and sends a "storage" event, which the form follows.
import { useCallback, useEffect, useState } from 'react'
import type { TimeInputMode } from './dayRules'

export const TIME_INPUT_MODE_KEY = 'time-input-mode'

export function readTimeInputMode(): TimeInputMode {
  try {
    return localStorage.getItem(TIME_INPUT_MODE_KEY) === 'duration' ? 'duration' : 'endtime'
  } catch {
    return 'endtime'
  }
}

/** The mode, read again on every window "storage" event; the setter writes it and tells the page. */
export function useTimeInputMode(): [TimeInputMode, (mode: TimeInputMode) => void] {
  const [mode, setMode] = useState<TimeInputMode>(readTimeInputMode)
  useEffect(() => {
    const reread = () => setMode(readTimeInputMode())
    window.addEventListener('storage', reread)
    return () => window.removeEventListener('storage', reread)
  }, [])
  const write = useCallback((next: TimeInputMode) => {
    localStorage.setItem(TIME_INPUT_MODE_KEY, next)
    window.dispatchEvent(new StorageEvent('storage', { key: TIME_INPUT_MODE_KEY, newValue: next }))
  }, [])
  return [mode, write]
}
