// Tweens of the timeline's animated values and the cubic-bezier easing curves they follow. A tween is
// stepped by the frame loop with the high-resolution clock; it never schedules anything itself.

export type Easing = (p: number) => number

const NEWTON_STEPS = 8
const NEWTON_MAX_ERROR = 0.00001
const NEWTON_MIN_SLOPE = 0.000001

/** The CSS cubic-bezier curve through (0,0), (x1,y1), (x2,y2), (1,1), solved for x by Newton's method. */
export function cubicBezierEasing(x1: number, y1: number, x2: number, y2: number): Easing {
  // Polynomial coefficients of x(t) and y(t).
  const cx = 3 * x1,
    bx = 3 * (x2 - x1) - cx,
    ax = 1 - cx - bx
  const cy = 3 * y1,
    by = 3 * (y2 - y1) - cy,
    ay = 1 - cy - by
  const sampleX = (t: number) => ((ax * t + bx) * t + cx) * t
  const sampleY = (t: number) => ((ay * t + by) * t + cy) * t
  const slopeX = (t: number) => (3 * ax * t + 2 * bx) * t + cx
  return (input: number) => {
    const p = Math.min(1, Math.max(0, input))
    let t = p
    for (let i = 0; i < NEWTON_STEPS; i++) {
      const error = sampleX(t) - p
      if (Math.abs(error) < NEWTON_MAX_ERROR) break
      const slope = slopeX(t)
      if (Math.abs(slope) < NEWTON_MIN_SLOPE) break
      t -= error / slope
    }
    return sampleY(t)
  }
}

export const EASE_DEFAULT = cubicBezierEasing(0.25, 0.1, 0.25, 1)
export const EASE_IN_OUT = cubicBezierEasing(0.42, 0, 0.58, 1)
/** Goes past the target and settles back (the preview block's moves). */
export const EASE_OVERSHOOT = cubicBezierEasing(0.34, 1.56, 0.64, 1)

export class Tween {
  value: number
  from: number
  target: number
  t0 = 0
  dur = 0
  easeFn: Easing | undefined

  constructor(value: number, easeFn?: Easing) {
    this.value = value
    this.from = value
    this.target = value
    this.easeFn = easeFn
  }

  /** Heads for a target from the current value; a duration of 0 or less jumps there. */
  set(target: number, dur: number, now: number): void {
    if (dur <= 0) {
      this.value = this.from = this.target = target
      this.dur = 0
      return
    }
    this.from = this.value
    this.target = target
    this.t0 = now
    this.dur = dur
  }

  /** Advances to time `now`; reports whether the tween is still running. */
  step(now: number): boolean {
    if (this.dur <= 0 || this.value === this.target) return false
    const p = Math.min(1, Math.max(0, (now - this.t0) / this.dur))
    if (p >= 1) {
      this.value = this.target
      this.dur = 0
      return false
    }
    this.value = this.from + (this.target - this.from) * (this.easeFn ?? EASE_DEFAULT)(p)
    return true
  }

  get running(): boolean {
    return this.dur > 0 && this.value !== this.target
  }
}
