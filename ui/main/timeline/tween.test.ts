// Tweens and easing curves, with the curves checked against an independent solver (bisection on x).
import { describe, expect, it } from 'vitest'
import { EASE_DEFAULT, EASE_IN_OUT, EASE_OVERSHOOT, Tween, cubicBezierEasing } from './tween'

/** y of the curve at x, by bisection: slow but sure, to hold Newton's result against. */
function bisect(x1: number, y1: number, x2: number, y2: number, x: number): number {
  const at = (a: number, b: number, t: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3
  let lo = 0,
    hi = 1
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2
    if (at(x1, x2, mid) < x) lo = mid
    else hi = mid
  }
  return at(y1, y2, (lo + hi) / 2)
}

describe('easing curves', () => {
  it.each([
    ['default', EASE_DEFAULT, [0.25, 0.1, 0.25, 1]],
    ['ease-in-out', EASE_IN_OUT, [0.42, 0, 0.58, 1]],
    ['overshoot', EASE_OVERSHOOT, [0.34, 1.56, 0.64, 1]],
  ] as const)('%s follows its cubic-bezier curve', (_name, ease, [x1, y1, x2, y2]) => {
    for (const p of [0.1, 0.25, 0.5, 0.75, 0.9]) expect(ease(p)).toBeCloseTo(bisect(x1, y1, x2, y2, p), 4)
    expect(ease(0)).toBe(0)
    expect(ease(1)).toBeCloseTo(1, 10)
  })

  it('holds its input to 0 … 1, is symmetric for ease-in-out and goes past 1 on the overshoot', () => {
    expect(EASE_IN_OUT(-3)).toBe(0)
    expect(EASE_IN_OUT(7)).toBeCloseTo(1, 10)
    expect(EASE_IN_OUT(0.5)).toBeCloseTo(0.5, 5)
    expect(EASE_DEFAULT(0.5)).toBeCloseTo(0.8024, 3)
    expect(Math.max(...[0.5, 0.6, 0.7, 0.8].map(EASE_OVERSHOOT))).toBeGreaterThan(1.05)
  })

  it('stops on a flat slope instead of dividing by it', () => {
    const flat = cubicBezierEasing(0, 0, 1, 1)
    expect(Number.isFinite(flat(0))).toBe(true)
    expect(flat(0.5)).toBeCloseTo(0.5, 4)
  })
})

describe('Tween', () => {
  it('jumps when the duration is 0 or less', () => {
    const t = new Tween(0)
    t.set(1, 0, 100)
    expect([t.value, t.from, t.target, t.dur]).toEqual([1, 1, 1, 0])
    expect(t.step(200)).toBe(false)
    t.set(0.5, -5, 300)
    expect(t.value).toBe(0.5)
  })

  it('runs from the current value and ends exactly on the target', () => {
    const t = new Tween(0, (p) => p)
    t.set(10, 100, 1000)
    expect(t.step(1000)).toBe(true)
    expect(t.value).toBe(0)
    expect(t.step(1050)).toBe(true)
    expect(t.value).toBe(5)
    t.set(0, 100, 1050) // a new target restarts from where it is
    expect(t.from).toBe(5)
    expect(t.step(1100)).toBe(true)
    expect(t.value).toBe(2.5)
    expect(t.step(1150)).toBe(false)
    expect([t.value, t.dur]).toEqual([0, 0])
    expect(t.step(2000)).toBe(false)
  })

  it('uses the default curve when given none', () => {
    const t = new Tween(0)
    t.set(1, 100, 0)
    t.step(50)
    expect(t.value).toBeCloseTo(EASE_DEFAULT(0.5), 10)
  })
})
