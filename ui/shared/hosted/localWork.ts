// The page's queues of changes waiting for the hosted service (drafts, goals and free days), and
// whose they are. Sign-out and a lost session consult them so that nothing waiting is thrown away
// unasked, and a queue is never sent into another user's account.
import { udsDelete, udsGet, udsSet } from '../uds/userData'

export interface LocalQueue {
  /** Shown to the user when asking whether to discard ("drafts", "goal changes"). */
  name: string
  /** How many changes wait. */
  pending(): number
  /** Tries to send them; true when something reached the service. */
  flush(): Promise<boolean>
}

const queues = new Map<string, LocalQueue>()

/** Registers a queue (once per name; a second registration replaces the first). */
export function registerLocalQueue(queue: LocalQueue): void {
  queues.set(queue.name, queue)
}

export function localQueues(): LocalQueue[] {
  return [...queues.values()]
}

/** The user-data key naming the user whose changes the queues hold (kept across sign-outs). */
export const WORK_OWNER_KEY = 'local-work-owner'

export function workOwner(): string | null {
  const value = udsGet(WORK_OWNER_KEY)
  return typeof value === 'string' && value !== '' ? value : null
}

export function setWorkOwner(userId: string | null): void {
  if (userId === null) udsDelete(WORK_OWNER_KEY)
  else udsSet(WORK_OWNER_KEY, userId)
}

/** Whether the queues may be sent with this user's session. */
export function mayFlushFor(userId: string): boolean {
  const owner = workOwner()
  return owner === null || owner === userId
}

/** What still waits in the local queues, by queue name. */
export function pendingLocalWork(): Record<string, number> {
  return Object.fromEntries(localQueues().map((queue) => [queue.name, queue.pending()]))
}
