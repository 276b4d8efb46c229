// The goals and free-days queue: every change of the goals and of the free days waits under
// "pending-config-queue" in the user-data store until the hosted service has taken it, so changes
// made offline reach the service later. The replay is single-flight and re-reads the queue before
// clearing what it sent: a change made while a send was under way stays queued.
import { z } from 'zod'
import { getHosted } from '../hosted/service'
import { isValidDay } from '../hosted/schemas'
import { mayFlushFor, type LocalQueue } from '../hosted/localWork'
import { UDS_KEYS, udsRead, udsSet } from '../uds/userData'

export type FreeDayAction = 'add' | 'remove'

export interface QueuedGoals {
  dailyHours?: number
  workingDays?: number
  /** The time of the latest change, ISO 8601. */
  updatedAt: string
}

export interface ConfigQueue {
  goals: QueuedGoals | null
  freeDays: Record<string, FreeDayAction>
}

const queueSchema = z.object({
  goals: z
    .object({
      dailyHours: z.number().min(1).max(24).optional(),
      workingDays: z.number().int().min(0).max(127).optional(),
      updatedAt: z.string(),
    })
    .nullable(),
  freeDays: z.record(z.string().refine(isValidDay), z.enum(['add', 'remove'])),
})

const empty = (): ConfigQueue => ({ goals: null, freeDays: {} })

/** The stored queue; an absent or unreadable one (logged) is empty. */
export function readConfigQueue(): ConfigQueue {
  const stored = udsRead(UDS_KEYS.CONFIG_QUEUE, queueSchema)
  if (!stored) return empty()
  const goals =
    stored.goals === null
      ? null
      : {
          ...(stored.goals.dailyHours === undefined ? {} : { dailyHours: stored.goals.dailyHours }),
          ...(stored.goals.workingDays === undefined ? {} : { workingDays: stored.goals.workingDays }),
          updatedAt: stored.goals.updatedAt,
        }
  return { goals, freeDays: { ...stored.freeDays } }
}

export function writeConfigQueue(queue: ConfigQueue): void {
  udsSet(UDS_KEYS.CONFIG_QUEUE, queue)
}

export const hasQueuedGoals = (): boolean => readConfigQueue().goals !== null
export const hasQueuedFreeDays = (): boolean => Object.keys(readConfigQueue().freeDays).length > 0
export const hasQueuedConfig = (): boolean => hasQueuedGoals() || hasQueuedFreeDays()

/** Lays the fields over the queued goals change (or an empty one) with the time of this change. */
export function queueGoalsChange(fields: Pick<QueuedGoals, 'dailyHours' | 'workingDays'>, updatedAt: string): void {
  const queue = readConfigQueue()
  queue.goals = { ...(queue.goals ?? {}), ...fields, updatedAt }
  writeConfigQueue(queue)
}

/** The last change of a day wins. */
export function queueFreeDayChange(day: string, action: FreeDayAction): void {
  const queue = readConfigQueue()
  queue.freeDays[day] = action
  writeConfigQueue(queue)
}

let replaying = false

/**
 * Sends the queue: the goals first, then the days in order; the first failure ends the replay.
 * Resolves true when at least one change reached the service. A queued change is cleared only while
 * it is still what was sent.
 */
export async function flushConfigQueue(): Promise<boolean> {
  if (replaying || !hasQueuedConfig()) return false
  replaying = true
  let sent = false
  try {
    const session = await getHosted().auth.getSession()
    if (!session) return false
    const userId = session.user.id
    if (!mayFlushFor(userId)) return false
    const tables = getHosted().tables

    const goals = readConfigQueue().goals
    if (goals) {
      try {
        await tables.goals.upsert({
          id: userId,
          updated_at: goals.updatedAt,
          ...(goals.dailyHours === undefined ? {} : { daily_hours: goals.dailyHours }),
          ...(goals.workingDays === undefined ? {} : { working_days: goals.workingDays }),
        })
      } catch (error) {
        console.warn('[config] goals replay failed:', error)
        return sent
      }
      sent = true
      const now = readConfigQueue()
      if (JSON.stringify(now.goals) === JSON.stringify(goals)) {
        now.goals = null
        writeConfigQueue(now)
      }
    }

    for (const [day, action] of Object.entries(readConfigQueue().freeDays)) {
      try {
        if (action === 'add') await tables.freeDays.add(userId, day)
        else await tables.freeDays.remove(userId, day)
      } catch (error) {
        console.warn(`[config] free day ${day} replay failed:`, error)
        return sent
      }
      sent = true
      const now = readConfigQueue()
      if (now.freeDays[day] === action) {
        delete now.freeDays[day]
        writeConfigQueue(now)
      }
    }
    return sent
  } catch (error) {
    console.warn('[config] replay stopped:', error)
    return sent
  } finally {
    replaying = false
  }
}

/** The queue as sign-out sees it. */
export const CONFIG_LOCAL_QUEUE: LocalQueue = {
  name: 'goal and free-day changes',
  pending: () => {
    const queue = readConfigQueue()
    return (queue.goals === null ? 0 : 1) + Object.keys(queue.freeDays).length
  },
  flush: flushConfigQueue,
}
