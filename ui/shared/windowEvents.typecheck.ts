// Compile-time checks of the closed map of window events, run by `tsc --noEmit`: each line below must
// fail to type-check, or tsc reports the unused expectation.
import { emitWindowEvent, onWindowEvent } from './windowEvents'

export function misspeltWindowEventsDoNotCompile(): void {
  // @ts-expect-error: no such event
  emitWindowEvent('timelog:open-days', '2026-03-02')
  // @ts-expect-error: a detail of the wrong kind
  emitWindowEvent('auto-check-updates-changed', 'off')
  // @ts-expect-error: an event with a detail needs it
  emitWindowEvent('timelog:open-day')
  // @ts-expect-error: an event without a detail takes none
  emitWindowEvent('trigger-reindex', true)
  // @ts-expect-error: the handler reads the detail as its own type
  onWindowEvent('pending-drafts-changed', (length: string) => length)
  // An event without a detail goes without one.
  emitWindowEvent('kolvex:online')
}
