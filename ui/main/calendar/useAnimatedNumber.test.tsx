import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useAnimatedNumber } from './useAnimatedNumber'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
})
afterEach(() => {
  vi.useRealTimers()
})

describe('useAnimatedNumber', () => {
  it('glides from 0 to 10 h over 0.9 s, at most 24 times a second, and shows 0 at once for a zero target', () => {
    const hook = renderHook(({ target }) => useAnimatedNumber(target, 900), { initialProps: { target: 36_000 } })
    const seen: number[] = []
    for (let ms = 0; ms < 1000; ms += 16) {
      act(() => {
        vi.advanceTimersByTime(16)
      })
      seen.push(hook.result.current)
    }
    expect(seen.at(-1)).toBe(36_000)
    const distinct = [...new Set(seen)]
    // Linear: the middle of the run shows about half.
    expect(seen[Math.round(450 / 16) - 1]).toBeGreaterThan(14_000)
    expect(seen[Math.round(450 / 16) - 1]).toBeLessThan(22_000)
    expect(distinct.length).toBeLessThanOrEqual(Math.ceil(0.9 * 24) + 2)
    expect(seen).toEqual([...seen].sort((a, b) => a - b))
    hook.rerender({ target: 0 })
    expect(hook.result.current).toBe(0)
  })

  it('a new target starts from the value shown', () => {
    const hook = renderHook(({ target }) => useAnimatedNumber(target, 900), { initialProps: { target: 9_000 } })
    act(() => {
      vi.advanceTimersByTime(1_000)
    })
    expect(hook.result.current).toBe(9_000)
    hook.rerender({ target: 18_000 })
    act(() => {
      vi.advanceTimersByTime(32)
    })
    expect(hook.result.current).toBeGreaterThanOrEqual(9_000)
    expect(hook.result.current).toBeLessThan(10_000)
    act(() => {
      vi.advanceTimersByTime(1_000)
    })
    expect(hook.result.current).toBe(18_000)
  })
})
