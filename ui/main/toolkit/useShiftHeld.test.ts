import { act, renderHook } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { useShiftHeld } from './useShiftHeld'

const press = (type: 'keydown' | 'keyup', key: string) => () => window.dispatchEvent(new KeyboardEvent(type, { key }))
const blur = () => window.dispatchEvent(new Event('blur'))

describe('useShiftHeld', () => {
  it.each<[string, (() => void)[], boolean]>([
    ['nothing pressed', [], false],
    ['Shift down', [press('keydown', 'Shift')], true],
    ['another key down', [press('keydown', 'a')], false],
    ['Shift down, another key up', [press('keydown', 'Shift'), press('keyup', 'a')], true],
    ['Shift down and up', [press('keydown', 'Shift'), press('keyup', 'Shift')], false],
    ['Shift down, then the window loses the focus', [press('keydown', 'Shift'), blur], false],
  ])('%s: held is %s', (_name, events, held) => {
    const { result } = renderHook(() => useShiftHeld())
    for (const event of events) act(event)
    expect(result.current).toBe(held)
  })
})
