// What the main shell hands the views it frames. Each view's own file names its props; these are the
// records several of them share.
import type { IssueDto } from '../../shared/bridge'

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

/** Starts the timer on an issue at once (the time log's quick start). */
export type QuickStart = (ticket: IssueDto) => Promise<void>
