// The edit state of an entry row's time fields: the linked texts, Escape, and one commit when the
// focus leaves the row's field group.
import { useCallback, useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react'
import { parseDurationText } from '../../../shared/time/clockText'
import { rangeChangeOf, textsOf, typeInto, type FieldName, type RangeChange, type TimeTexts } from './linkedTimes'

export interface RowFieldsOptions {
  startedAtMs: number
  durationSec: number
  /** The row cannot commit now (an update of it is in flight). */
  busy: boolean
  /** Sends a changed start and duration; resolves true on success. */
  commitRange: (change: RangeChange) => Promise<boolean>
  /** Sends a changed duration; resolves true on success. */
  commitDuration: (durationSec: number) => Promise<boolean>
}

export interface RowFields {
  texts: TimeTexts
  type: (field: FieldName, text: string) => void
  /** Restores the entry's texts. */
  restore: () => void
  /** For the field group: commits once the focus has left it. */
  onGroupBlur: (event: FocusEvent<HTMLElement>) => void
  /** For each of the three fields: Enter leaves the field, Escape restores and leaves without a commit. */
  onFieldKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void
}

export function useRowFields({
  startedAtMs,
  durationSec,
  busy,
  commitRange,
  commitDuration,
}: RowFieldsOptions): RowFields {
  const [texts, setTexts] = useState<TimeTexts>(() => textsOf(startedAtMs, durationSec))
  const latest = useRef(texts)
  const cancelNext = useRef(false)
  // Set from the moment a commit is sent until it ends: a second leaving in the meantime (Enter and
  // then the blur it causes, a double press) sends nothing more.
  const inFlight = useRef(false)

  const set = useCallback((next: TimeTexts) => {
    latest.current = next
    setTexts(next)
  }, [])

  // A refresh or a remote change fills the fields again (not the first render: they are filled).
  const shownFor = useRef({ startedAtMs, durationSec })
  useEffect(() => {
    if (shownFor.current.startedAtMs === startedAtMs && shownFor.current.durationSec === durationSec) return
    shownFor.current = { startedAtMs, durationSec }
    set(textsOf(startedAtMs, durationSec))
  }, [startedAtMs, durationSec, set])

  const restore = useCallback(() => set(textsOf(startedAtMs, durationSec)), [startedAtMs, durationSec, set])

  const type = useCallback((field: FieldName, text: string) => set(typeInto(latest.current, field, text)), [set])

  const onFieldKeyDown = useCallback(
    (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === 'Enter') {
        event.preventDefault()
        event.currentTarget.blur()
      } else if (event.key === 'Escape') {
        event.preventDefault()
        // The window's own Escape (which clears the selection) still hears it.
        cancelNext.current = true
        restore()
        event.currentTarget.blur()
      }
    },
    [restore],
  )

  const onGroupBlur = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const next = event.relatedTarget
      if (next instanceof Node && event.currentTarget.contains(next)) return
      const current = latest.current
      if (cancelNext.current) {
        cancelNext.current = false
        set({ ...current, lastTyped: null })
        return
      }
      if (busy || inFlight.current || current.lastTyped === null) return
      const run = async (send: () => Promise<boolean>) => {
        inFlight.current = true
        try {
          if (!(await send())) restore()
        } finally {
          inFlight.current = false
        }
      }
      if (current.lastTyped === 'range') {
        const change = rangeChangeOf(new Date(startedAtMs), current)
        if (!change) {
          restore()
          return
        }
        set({ ...current, start: change.start, end: change.end, lastTyped: null })
        if (change.startedAtMs === startedAtMs && change.durationSec === durationSec) return
        void run(() => commitRange(change))
        return
      }
      const seconds = parseDurationText(current.duration)
      if (seconds === null) {
        restore()
        return
      }
      set({ ...current, lastTyped: null })
      if (seconds === durationSec) return
      void run(() => commitDuration(seconds))
    },
    [busy, startedAtMs, durationSec, commitRange, commitDuration, restore, set],
  )

  return { texts, type, restore, onGroupBlur, onFieldKeyDown }
}
