// The running timer's note, under the tracker row: open only while a timer runs and the note is
// opened; Escape closes it.
import { TextInput } from '@mantine/core'
import { useEffect, useRef } from 'react'
import { useTracker } from './TrackerProvider'

export const NOTE_MAX_LENGTH = 1_000

export function TrackerNoteRow() {
  const tracker = useTracker()
  const open = tracker.isRunning && tracker.noteOpen
  const input = useRef<HTMLInputElement>(null)
  useEffect(() => {
    if (!open) {
      input.current?.blur()
      return
    }
    const timer = setTimeout(() => input.current?.focus(), 80)
    return () => clearTimeout(timer)
  }, [open])
  return (
    <div
      data-testid="tracker-note-row"
      data-open={open ? 'true' : 'false'}
      style={{
        maxHeight: open ? 52 : 0,
        opacity: open ? 1 : 0,
        overflow: 'hidden',
        transition: 'max-height 200ms ease, opacity 200ms ease',
        paddingTop: open ? 8 : 0,
      }}
    >
      <TextInput
        ref={input}
        aria-label="Note"
        placeholder="Add a note for this worklog…"
        maxLength={NOTE_MAX_LENGTH}
        tabIndex={open ? 0 : -1}
        value={tracker.note}
        onChange={(event) => tracker.setNote(event.currentTarget.value)}
        onFocus={tracker.onNoteFocus}
        onBlur={tracker.onNoteBlur}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return
          event.preventDefault()
          event.stopPropagation()
          tracker.toggleNote()
        }}
      />
    </div>
  )
}
