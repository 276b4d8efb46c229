// What would be lost by forgetting this machine's Jira connection and clearing the user's local data:
// worklog writes the native side has not sent yet, and the page's queues of hosted changes. Before
// either is thrown away the page tries to send them, waiting a bounded time while online.
import { getConnectivity, getPendingWritesSummary } from '../../shared/commands/client'
import { CONFIG_LOCAL_QUEUE } from '../../shared/config/configQueue'
import { localQueues, registerLocalQueue } from '../../shared/hosted/localWork'
import { DRAFTS_LOCAL_QUEUE } from '../../shared/offline/draftQueue'

registerLocalQueue(CONFIG_LOCAL_QUEUE)
registerLocalQueue(DRAFTS_LOCAL_QUEUE)

export interface UnsyncedWork {
  /** Worklog writes waiting for Jira (or being sent). */
  jira: number
  /** Of which failed and wait for the user. */
  failed: number
  /** Changes waiting for the hosted service, by queue name. */
  local: Record<string, number>
}

export function unsyncedTotal(work: UnsyncedWork): number {
  return work.jira + Object.values(work.local).reduce((sum, count) => sum + count, 0)
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

async function isOnline(): Promise<boolean> {
  try {
    return (await getConnectivity()).online
  } catch {
    return false
  }
}

async function jiraPending(): Promise<{ count: number; failed: number }> {
  try {
    return await getPendingWritesSummary()
  } catch (error) {
    console.warn('[auth] pending writes unknown:', error)
    // Unknown counts as waiting: better to ask than to lose.
    return { count: 1, failed: 0 }
  }
}

function localCounts(): Record<string, number> {
  return Object.fromEntries(localQueues().map((queue) => [queue.name, queue.pending()]))
}

/**
 * Tries to send what waits: the local queues once (they need the hosted session, so only while it
 * is held), then, while online, waits up to `timeoutMs` for the native queue to empty. Answers what
 * is left.
 */
export async function drainUnsyncedWork({
  timeoutMs = 10_000,
  pollMs = 500,
  sendLocal = true,
} = {}): Promise<UnsyncedWork> {
  if (sendLocal) {
    for (const queue of localQueues()) {
      if (queue.pending() === 0) continue
      try {
        await queue.flush()
      } catch (error) {
        console.warn(`[auth] sending ${queue.name} failed:`, error)
      }
    }
  }
  let pending = await jiraPending()
  if (pending.count > 0 && (await isOnline())) {
    const deadline = Date.now() + timeoutMs
    while (pending.count > 0 && Date.now() < deadline) {
      await sleep(Math.min(pollMs, Math.max(0, deadline - Date.now())))
      pending = await jiraPending()
    }
  }
  return { jira: pending.count, failed: pending.failed, local: localCounts() }
}
