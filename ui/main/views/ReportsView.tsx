// Reports of booked time. Empty stand-in until the view is built.
import { ViewPlaceholder } from './ViewPlaceholder'

export function ReportsView() {
  return <ViewPlaceholder id="reports" title="Reports" />
}
