// What both entry rows do besides editing: the flash after a change, the answer to a timeline click
// on the selected entry, the focus reports to the view, and waking a row's fields.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { flushSync } from 'react-dom'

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
  row: RefObject<HTMLElement | null>,
  duration: RefObject<HTMLInputElement | null>,
  isSelected: boolean,
  clickPulse: number,
  shake: boolean,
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
    timers.push(
      setTimeout(() => {
        duration.current?.focus()
        duration.current?.select()
      }, FOCUS_AFTER_PULSE_MS),
    )
    return () => timers.forEach(clearTimeout)
  }, [clickPulse, isSelected, shake, row, duration])
  return shaking
}

/**
 * The focus reports of a row's fields: focused at once, left on the next turn unless the focus is
 * still inside the row.
 */
export function useFocusReports(
  row: RefObject<HTMLElement | null>,
  id: string,
  onFocusChange?: (id: string, focused: boolean) => void,
) {
  const onFieldFocus = useCallback(() => onFocusChange?.(id, true), [id, onFocusChange])
  const onFieldBlur = useCallback(() => {
    setTimeout(() => {
      if (row.current && row.current.contains(document.activeElement)) return
      onFocusChange?.(id, false)
    }, 0)
  }, [id, onFocusChange, row])
  return { onFieldFocus, onFieldBlur }
}

/**
 * Whether a row shows its fields as inputs. In a long list a row starts with a still picture of its
 * fields, their text drawn in the fields' boxes: inputs are the dearest part of a row to mount, and
 * every batch of them added to the page makes the browser look over all its form fields again, so a
 * list that brought in rows of inputs while scrolling missed frames. The row wakes for good the first
 * time the pointer or the focus enters it (Tab reaches its issue chip before its fields), and stays
 * awake while it is selected, so that a timeline click can focus its duration.
 */
export function useWakingFields(
  still: boolean,
  selected: boolean,
): { awake: boolean; wakeProps: { onPointerEnter?: () => void; onFocus?: () => void } } {
  const [woken, setWoken] = useState(false)
  // At once, not on the next turn: a press right after the pointer arrives lands on the inputs.
  const wake = useCallback(() => flushSync(() => setWoken(true)), [])
  if (!still || woken) return { awake: true, wakeProps: {} }
  return { awake: selected, wakeProps: { onPointerEnter: wake, onFocus: wake } }
}
