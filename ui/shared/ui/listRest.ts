// Whether a long list is being scrolled, for work that can wait until it rests: a background read of
// a month of worklogs answers with hundreds of kilobytes, and reading them in while the list moves
// takes a frame or two from it.

/** The longest a read waits for the lists to rest, so that a list that never reports rest stalls nothing. */
export const REST_WAIT_CAP_MS = 5_000

let scrolling = 0
let waiting: (() => void)[] = []

/** A list started (true) or stopped (false) scrolling; every start is matched by one stop. */
export function reportListScrolling(active: boolean): void {
  scrolling = Math.max(0, scrolling + (active ? 1 : -1))
  if (scrolling > 0) return
  const resume = waiting
  waiting = []
  for (const go of resume) go()
}

/** Resolves at once while no list scrolls; else when they all rest, or after REST_WAIT_CAP_MS. */
export function whenListsRest(): Promise<void> {
  if (scrolling === 0) return Promise.resolve()
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, REST_WAIT_CAP_MS)
    waiting.push(() => {
      clearTimeout(timer)
      resolve()
    })
  })
}
