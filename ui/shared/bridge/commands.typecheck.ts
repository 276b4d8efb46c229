// Compile-time checks of the closed command map, run by `tsc --noEmit`: each line below must fail to
// type-check, or tsc reports the unused expectation.
import { invoke } from '.'

export function misspeltCallsDoNotCompile(): void {
  // @ts-expect-error: no such command
  void invoke('get_worklog_rnage', { startDate: '', endDate: '', startMs: 0, endMs: 0, forceFresh: false })
  // @ts-expect-error: misspelt argument key
  void invoke('create_worklog', { issueid: '1', startedAtMs: 0, durationSec: 60, comment: null })
  // @ts-expect-error: a missing required argument
  void invoke('save_config', { baseUrl: 'b', email: 'e', hourlyRate: null, currency: null })
  // @ts-expect-error: a value of the wrong kind
  void invoke('set_tray_available', { available: 'yes' })
  // @ts-expect-error: a command with arguments needs its argument object
  void invoke('set_app_icon')
  // A command without arguments may go without an object.
  void invoke('get_timer_state')
}
