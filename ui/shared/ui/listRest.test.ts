import { afterEach, describe, expect, it, vi } from 'vitest'
import { REST_WAIT_CAP_MS, reportListScrolling, whenListsRest } from './listRest'

afterEach(() => {
  vi.useRealTimers()
})

/** Whether the promise has settled after the pending microtasks ran. */
async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false
  void promise.then(() => {
    done = true
  })
  await Promise.resolve()
  await Promise.resolve()
  return done
}

describe('waiting for the lists to rest', () => {
  it('goes on at once while no list scrolls, and waits until the last scrolling list rests', async () => {
    expect(await settled(whenListsRest())).toBe(true)
    reportListScrolling(true)
    reportListScrolling(true)
    const waiting = whenListsRest()
    expect(await settled(waiting)).toBe(false)
    reportListScrolling(false)
    expect(await settled(waiting)).toBe(false)
    reportListScrolling(false)
    expect(await settled(waiting)).toBe(true)
    // A stop too many leaves no debt behind.
    reportListScrolling(false)
    expect(await settled(whenListsRest())).toBe(true)
  })

  it('waits no longer than its cap for a list that never reports rest', async () => {
    vi.useFakeTimers()
    reportListScrolling(true)
    const waiting = whenListsRest()
    vi.advanceTimersByTime(REST_WAIT_CAP_MS - 1)
    expect(await settled(waiting)).toBe(false)
    vi.advanceTimersByTime(1)
    expect(await settled(waiting)).toBe(true)
    reportListScrolling(false)
  })
})
