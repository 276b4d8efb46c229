// The month calendar with its day drawer. Empty stand-in until the view is built; the shell already
// passes what the view will use.
import type { FillGap } from './types'
import { ViewPlaceholder } from './ViewPlaceholder'

export interface CalendarViewProps {
  /** The calendar's own day drawer opened or closed. */
  onDrawerOpenChange: (open: boolean) => void
  /** Show the time log (e.g. for a day picked in the calendar). */
  onNavigateToTimelog: () => void
  /** A gap of a day to fill, or null when the fill-gap drawer should close. */
  onFillGapChange: (gap: FillGap | null) => void
}

export function CalendarView(_props: CalendarViewProps) {
  return <ViewPlaceholder id="calendar" title="Calendar" />
}
