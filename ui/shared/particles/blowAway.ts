// The promise behind `blowAway()`. It settles when the frame loop has seen the last ring fade; and,
// so that whoever waits on it (the set-up wizard's last screen) never hangs, also when nothing draws
// (no WebGL context, or a program that failed to link) after the nominal time, and when frames are
// held back (a hidden window gets no animation frames) a little after it. A second call while one
// runs returns the first call's promise: the clock is not restarted, so the rings do not come back.
import { BLOW_AWAY_NOMINAL_MS } from './swirl'

/** Extra time given to a drawing background before the promise settles without its last frame. */
export const FRAME_GRACE_MS = 1_000

export interface BlowAwayGate {
  blowAway(): Promise<void>
  /** The frame loop saw no ring visible any more. */
  faded(): void
  /** The background goes away: a waiting promise settles now. */
  dispose(): void
}

export interface BlowAwayOptions {
  /** Whether frames are being drawn. */
  drawing: () => boolean
  /** Starts the blow-away in the swirl (only called while drawing). */
  start: () => void
}

export function createBlowAwayGate({ drawing, start }: BlowAwayOptions): BlowAwayGate {
  let pending: Promise<void> | null = null
  let resolve: (() => void) | null = null
  let timer: ReturnType<typeof setTimeout> | null = null

  const settle = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    const waiting = resolve
    resolve = null
    waiting?.()
  }

  return {
    blowAway() {
      if (pending) return pending
      pending = new Promise<void>((done) => {
        resolve = done
      })
      const draws = drawing()
      if (draws) start()
      timer = setTimeout(settle, draws ? BLOW_AWAY_NOMINAL_MS + FRAME_GRACE_MS : BLOW_AWAY_NOMINAL_MS)
      return pending
    },
    faded: settle,
    dispose: settle,
  }
}
