// What both entry rows do besides editing: the flash after a change, the answer to a timeline click
// on the selected entry, and the focus reports to the view.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'

export type Flash = 'none' | 'success' | 'error'

export const FLASH_CLEAR_MS = 1_400

/** The row's flash: a sweep shown for 1,300 ms, cleared after 1,400 ms. */
export function useFlash(): [Flash, (kind: 'success' | 'error') => void] {
  const [flash, setFlash] = useState<{ kind: Flash; serial: number }>({ kind: 'none', serial: 0 })
  useEffect(() => {
    if (flash.kind === 'none') return
    const timer = setTimeout(() => setFlash((f) => ({ ...f, kind: 'none' })), FLASH_CLEAR_MS)
    return () => clearTimeout(timer)
  }, [flash])
  const trigger = useCallback((kind: 'success' | 'error') => setFlash((f) => ({ kind, serial: f.serial + 1 })), [])
  return [flash.kind, trigger]
}

export const SHAKE_MS = 500
export const FOCUS_AFTER_PULSE_MS = 80

/**
 * When the view's click counter changes while the row is selected: scroll it into view, shake it
 * (worklog rows), and 80 ms later focus the duration with its text selected. The first counter value
 * the row sees does nothing.
 */
export function useSelectionPulse(
  row: RefObject<HTMLElement | null>, duration: RefObject<HTMLInputElement | null>, isSelected: boolean, clickPulse: number, shake: boolean,
): boolean {
  const seen = useRef(clickPulse)
  const [shaking, setShaking] = useState(false)
  useEffect(() => {
    if (seen.current === clickPulse) return
    seen.current = clickPulse
    if (!isSelected) return
    row.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' })
    const timers: ReturnType<typeof setTimeout>[] = []
    if (shake) {
      setShaking(true)
      timers.push(setTimeout(() => setShaking(false), SHAKE_MS))
    }
    timers.push(setTimeout(() => {
      duration.current?.focus()
      duration.current?.select()
    }, FOCUS_AFTER_PULSE_MS))
    return () => timers.forEach(clearTimeout)
  }, [clickPulse, isSelected, shake, row, duration])
  return shaking
}

/**
 * The focus reports of a row's fields: focused at once, left on the next turn unless the focus is
 * still inside the row.
 */
export function useFocusReports(row: RefObject<HTMLElement | null>, id: string, onFocusChange?: (id: string, focused: boolean) => void) {
  const onFieldFocus = useCallback(() => onFocusChange?.(id, true), [id, onFocusChange])
  const onFieldBlur = useCallback(() => {
    setTimeout(() => {
      if (row.current && row.current.contains(document.activeElement)) return
      onFocusChange?.(id, false)
    }, 0)
  }, [id, onFocusChange, row])
  return { onFieldFocus, onFieldBlur }
}
