// The one way every stop button of the pages (the tracker, a quick start over another issue, the
// popover) ends the timer: the command, then what the user is told of its result. Nothing else
// happens here: the after-effects of a stop (the account's running-timer row, the ticketless run
// made a draft, the lists read again) follow the native events that announce it, wherever the stop
// was made, each in one subscriber of the page.
import type { StopTimerResult } from '../bridge'
import { stopTimer } from '../commands/client'
import type { ToastApi } from '../ui/Toast'

/** Said when a stop queued the run as a worklog. */
export const WORKLOG_SAVED = 'Worklog saved'
/** Said when a stop kept a ticketless run to become a draft. */
export const DRAFT_SAVED = 'Draft saved'

/**
 * Who tells the user of a ticketless run a stop kept: the main page's draft keeper, which knows
 * whether the draft was stored, queued offline or refused ("keeper"), or the stop's own page, where
 * the keeper's messages do not show ("here").
 */
export type DraftNotice = 'keeper' | 'here'

/**
 * Stops the timer and tells the user what became of the run: "Worklog saved" for a queued worklog,
 * "Draft saved" for a kept ticketless run when `draftNotice` is "here", nothing for a run under a
 * minute or no timer. A failure of the command rejects with its error and says nothing: the caller
 * decides how a failed stop is shown.
 */
export async function stopAndTell(toast: ToastApi | null, draftNotice: DraftNotice): Promise<StopTimerResult> {
  const result = await stopTimer()
  if (result.kind === 'jira') toast?.showToast(WORKLOG_SAVED, 'success')
  else if (result.kind === 'draft' && draftNotice === 'here') toast?.showToast(DRAFT_SAVED, 'success')
  return result
}
