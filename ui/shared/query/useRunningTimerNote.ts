// The note field of a running timer: shows the timer's comment, sends what is typed 400 ms after the
// last key (blank as null), and at once when the field loses focus.
import { useCallback, useEffect, useRef, useState } from 'react'
import { updateTimerComment } from '../commands/client'

export const NOTE_DEBOUNCE_MS = 400

export interface RunningTimerNote {
  note: string
  setNote: (text: string) => void
  onFocus: () => void
  onBlur: () => void
  /** Sends a waiting change at once. */
  flush: () => void
}

function send(text: string): void {
  updateTimerComment(text.trim() === '' ? null : text).catch(() => {})
}

export function useRunningTimerNote(comment: string | null | undefined, isRunning: boolean): RunningTimerNote {
  // What the user typed, shown instead of the comment while the field has focus, and after it until
  // the timer's comment changes (so the field does not flash the old comment until the next poll).
  const [typed, setTyped] = useState<{ text: string; over: string | null } | null>(null)
  const [focused, setFocused] = useState(false)
  const waiting = useRef<{ timer: ReturnType<typeof setTimeout>; text: string } | null>(null)
  const current = comment ?? null

  const flush = useCallback(() => {
    const pending = waiting.current
    if (!pending) return
    clearTimeout(pending.timer)
    waiting.current = null
    send(pending.text)
  }, [])

  const setNote = useCallback(
    (text: string) => {
      setTyped({ text, over: current })
      if (waiting.current) clearTimeout(waiting.current.timer)
      const timer = setTimeout(() => {
        waiting.current = null
        send(text)
      }, NOTE_DEBOUNCE_MS)
      waiting.current = { timer, text }
    },
    [current],
  )

  const onFocus = useCallback(() => setFocused(true), [])
  const onBlur = useCallback(() => {
    setFocused(false)
    flush()
  }, [flush])

  // A send still waiting when the component goes is made at once.
  useEffect(
    () => () => {
      const pending = waiting.current
      if (!pending) return
      clearTimeout(pending.timer)
      waiting.current = null
      send(pending.text)
    },
    [],
  )

  let note: string
  if (!isRunning) note = ''
  else if (typed && (focused || typed.over === current)) note = typed.text
  else note = current ?? ''

  // Once the timer stops, or its comment moved on while the field is left alone, typing starts over.
  useEffect(() => {
    if (!isRunning || (!focused && typed && typed.over !== current)) setTyped(null)
  }, [isRunning, focused, typed, current])

  return { note, setNote, onFocus, onBlur, flush }
}
