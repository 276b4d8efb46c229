// Ticketless time is never lost. Every stop of a ticketless timer of 60 s or more, wherever it
// happens (the tracker, the popover, the tray menu, the exit, the browser extension, a start over
// it), leaves the run in the native list of unclaimed drafts. The main page makes each one a hosted
// draft (or queues it in the pending-drafts queue when the service cannot be reached, or refuses
// it), and only then claims it off the native list.
//
// Each run is kept once: a page that stopped between the insert and the claim finds its stored twin
// (same duration and comment, start within a second) instead of inserting it again, and a run
// queued but not claimed is found in the queue. Runs are kept one after another.
import { claimUnclaimedDraft, listUnclaimedDrafts } from '../../shared/commands/client'
import type { UnclaimedDraftDto } from '../../shared/bridge'
import { createDraft, listDrafts } from '../../shared/offline/drafts'
import { enqueueCreate, readDraftQueue } from '../../shared/offline/draftQueue'
import { errorMessage, isNetworkError } from '../../shared/offline/isNetworkError'
import { isTwin } from '../../shared/offline/mergeDrafts'
import { formatDuration } from '../../shared/time/jira'
import type { ToastApi } from '../../shared/ui/Toast'
import { udsSettled } from '../../shared/uds/userData'

/** What became of a kept run: a hosted draft (new or found), or an entry of the pending-drafts queue. */
export type KeepOutcome = 'stored' | 'already-stored' | 'queued' | 'refused-queued'

export interface KeepContext {
  /** The page is offline right now: the service is not tried. */
  offline: () => boolean
  toast: ToastApi | null
  /** Called when a hosted draft was stored or the queue changed (the lists read again). */
  changed: () => void
}

export type KeptRun = Pick<UnclaimedDraftDto, 'id' | 'startedAtMs' | 'durationSec' | 'comment'>

/** The text of a draft that could not be stored. */
export function draftNotSavedText(durationSec: number, error: unknown): string {
  return `Couldn't save ${formatDuration(durationSec)} draft — ${errorMessage(error)}`
}

function inQueue(run: KeptRun): boolean {
  return readDraftQueue().some((entry) => entry.kind === 'create' && isTwin(entry, run))
}

async function storedTwin(run: KeptRun): Promise<boolean> {
  return (await listDrafts()).some((draft) => isTwin(draft, run))
}

function queue(run: KeptRun): void {
  // The insert may have reached the service before the failure: the replay looks for the twin first.
  if (!inQueue(run)) enqueueCreate(run.startedAtMs, run.durationSec, run.comment, { mayBeStored: true })
}

async function keepRun(run: KeptRun, ctx: KeepContext): Promise<KeepOutcome> {
  let outcome: KeepOutcome
  if (inQueue(run)) {
    outcome = 'queued'
  } else if (ctx.offline()) {
    queue(run)
    ctx.toast?.showToast('Draft saved offline', 'warning')
    outcome = 'queued'
  } else {
    try {
      if (await storedTwin(run)) {
        outcome = 'already-stored'
      } else {
        await createDraft(run.startedAtMs, run.durationSec, run.comment)
        ctx.toast?.showToast('Draft saved', 'success')
        outcome = 'stored'
      }
    } catch (error) {
      queue(run)
      if (isNetworkError(error)) {
        ctx.toast?.showToast('Draft saved offline', 'warning')
        outcome = 'queued'
      } else {
        console.warn('[drafts] the service refused a stopped run; it is queued:', errorMessage(error))
        ctx.toast?.showToast(draftNotSavedText(run.durationSec, error), 'danger')
        outcome = 'refused-queued'
      }
    }
  }
  ctx.changed()
  // The claim comes only once the queue entry (if any) is in the file.
  await udsSettled()
  try {
    await claimUnclaimedDraft(run.id)
  } catch (error) {
    // It stays on the native list; the next drain finds it stored or queued and claims it then.
    console.warn('[drafts] claim_unclaimed_draft failed:', errorMessage(error))
    keeping.delete(run.id)
  }
  return outcome
}

let chain: Promise<unknown> = Promise.resolve()
/** The runs being kept or kept by this page, by id: each is kept once, whoever asks first. */
const keeping = new Map<number, Promise<KeepOutcome>>()

/** Keeps one run (once per id, after the runs asked for before it). */
export function keepStoppedRun(run: KeptRun, ctx: KeepContext): Promise<KeepOutcome> {
  const known = keeping.get(run.id)
  if (known) return known
  const kept = chain.then(() => keepRun(run, ctx))
  keeping.set(run.id, kept)
  chain = kept.catch(() => {})
  return kept
}

/** Keeps every run on the native list; resolves when they are done. */
export async function drainUnclaimedDrafts(ctx: KeepContext): Promise<KeepOutcome[]> {
  let runs: UnclaimedDraftDto[]
  try {
    runs = await listUnclaimedDrafts()
  } catch (error) {
    console.warn('[drafts] list_unclaimed_drafts failed:', errorMessage(error))
    return []
  }
  return Promise.all(runs.map((run) => keepStoppedRun(run, ctx)))
}

/** Forgets which runs this page kept (tests; a new signed-in run of the page). */
export function resetKeptRuns(): void {
  keeping.clear()
  chain = Promise.resolve()
}
