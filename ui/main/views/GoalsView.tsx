// The goals screen. Empty stand-in until the view is built.
import { ViewPlaceholder } from './ViewPlaceholder'

export function GoalsView() {
  return <ViewPlaceholder id="goals" title="Goals" />
}
