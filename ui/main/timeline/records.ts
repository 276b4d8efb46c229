// The records of a day's free stretches and of an entry being added, which the timeline draws and the
// time log, the calendar, the shell's drawers and the entry form hand one another.

/** A free stretch of a day the user asked to fill with a new entry. */
export interface FillGap {
  /** "YYYY-MM-DD" */
  dateStr: string
  /** ms since the epoch */
  gapStartTime: number
  gapEndTime: number
  durationMinutes: number
}

/** The entry being added, shown ahead of time in the day's timeline. */
export interface LivePreview {
  dateStr: string
  /** ms since the epoch */
  startTime: number
  endTime: number
}
