// The time log: the user's entries of a period. Empty stand-in until the view is built; the shell
// already passes what the view will use.
import type { FillGap, LivePreview, QuickStart } from './types'
import { ViewPlaceholder } from './ViewPlaceholder'

export interface TimeLogViewProps {
  onQuickStart: QuickStart
  onFillGap: (gap: FillGap) => void
  livePreview: LivePreview | null
}

export function TimeLogView(_props: TimeLogViewProps) {
  return <ViewPlaceholder id="timelog" title="Time Log" />
}
