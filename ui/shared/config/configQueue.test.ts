import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryHosted } from '../../test-support/memoryHosted'
import { setWorkOwner } from '../hosted/localWork'
import { setHosted } from '../hosted/service'
import { createMemoryUserDataStore, setUserDataStore } from '../uds/userData'
import {
  flushConfigQueue,
  hasQueuedConfig,
  queueFreeDayChange,
  queueGoalsChange,
  readConfigQueue,
  writeConfigQueue,
} from './configQueue'

let hosted: MemoryHosted
let me: string

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  setUserDataStore(createMemoryUserDataStore())
  hosted = new MemoryHosted()
  setHosted(hosted)
  me = hosted.addUser('ada@example.com', 'secret-1')
  await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
})

afterEach(() => {
  setHosted(null)
  setUserDataStore(null)
  vi.restoreAllMocks()
})

describe('config queue', () => {
  it('folds changes: goals fields lay over each other with the latest time; the last change of a day wins', () => {
    queueGoalsChange({ dailyHours: 6 }, '2026-03-02T09:00:00.000Z')
    queueGoalsChange({ workingDays: 31 }, '2026-03-02T09:01:00.000Z')
    queueGoalsChange({ dailyHours: 7 }, '2026-03-02T09:02:00.000Z')
    queueFreeDayChange('2026-03-04', 'add')
    queueFreeDayChange('2026-03-04', 'remove')
    queueFreeDayChange('2026-03-05', 'add')
    expect(readConfigQueue()).toEqual({
      goals: { dailyHours: 7, workingDays: 31, updatedAt: '2026-03-02T09:02:00.000Z' },
      freeDays: { '2026-03-04': 'remove', '2026-03-05': 'add' },
    })
  })

  it('reads a damaged stored queue as empty', () => {
    setUserDataStore(
      createMemoryUserDataStore({ 'pending-config-queue': { goals: { dailyHours: 'x' }, freeDays: { nope: 'add' } } }),
    )
    expect(readConfigQueue()).toEqual({ goals: null, freeDays: {} })
  })

  it('replays goals with the time of the change, then the days; deleting a missing day is no error', async () => {
    queueGoalsChange({ dailyHours: 6 }, '2026-03-02T09:00:00.000Z')
    queueFreeDayChange('2026-03-04', 'remove')
    queueFreeDayChange('2026-03-05', 'add')
    expect(await flushConfigQueue()).toBe(true)
    expect(hasQueuedConfig()).toBe(false)
    expect(hosted.tableRows('goals')).toEqual([{ id: me, daily_hours: 6, updated_at: '2026-03-02T09:00:00.000Z' }])
    expect(hosted.tableRows('free_days')).toEqual([{ user_id: me, day: '2026-03-05' }])
    expect(await flushConfigQueue()).toBe(false)
  })

  it('stops at the first failure and keeps the rest', async () => {
    queueGoalsChange({ dailyHours: 6 }, '2026-03-02T09:00:00.000Z')
    queueFreeDayChange('2026-03-04', 'add')
    queueFreeDayChange('2026-03-05', 'add')
    hosted.failNext('freeDays.add', new TypeError('Failed to fetch'))
    expect(await flushConfigQueue()).toBe(true)
    expect(readConfigQueue()).toEqual({ goals: null, freeDays: { '2026-03-04': 'add', '2026-03-05': 'add' } })
  })

  it('keeps a goals change and a day change made while the replay was sending', async () => {
    queueGoalsChange({ dailyHours: 6 }, '2026-03-02T09:00:00.000Z')
    queueFreeDayChange('2026-03-04', 'add')
    hosted.delay('goals.upsert', 20)
    hosted.delay('freeDays.add', 20)
    const replay = flushConfigQueue()
    await new Promise((resolve) => setTimeout(resolve, 10))
    queueGoalsChange({ dailyHours: 7 }, '2026-03-02T09:05:00.000Z')
    await new Promise((resolve) => setTimeout(resolve, 20))
    queueFreeDayChange('2026-03-04', 'remove')
    expect(await replay).toBe(true)
    expect(readConfigQueue()).toEqual({
      goals: { dailyHours: 7, updatedAt: '2026-03-02T09:05:00.000Z' },
      freeDays: { '2026-03-04': 'remove' },
    })
    expect(await flushConfigQueue()).toBe(true)
    expect(hosted.tableRows('goals')[0]).toMatchObject({ daily_hours: 7 })
    expect(hosted.tableRows('free_days')).toEqual([])
  })

  it("is single-flight, and sends nothing without a session or into another user's account", async () => {
    queueFreeDayChange('2026-03-04', 'add')
    hosted.delay('freeDays.add', 10)
    const [first, second] = await Promise.all([flushConfigQueue(), flushConfigQueue()])
    expect([first, second]).toEqual([true, false])

    writeConfigQueue({ goals: null, freeDays: { '2026-03-06': 'add' } })
    setWorkOwner('someone-else')
    expect(await flushConfigQueue()).toBe(false)
    setWorkOwner(null)
    await hosted.auth.signOut()
    expect(await flushConfigQueue()).toBe(false)
    expect(hasQueuedConfig()).toBe(true)
  })
})
