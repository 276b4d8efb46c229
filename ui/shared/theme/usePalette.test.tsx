import { act, renderHook } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { announcePaletteChange, usePalette } from './usePalette'

describe('usePalette', () => {
  it('starts from the stored palette, or the default', () => {
    expect(renderHook(() => usePalette()).result.current).toBe('kolvex')
    localStorage.setItem('color-palette', 'nordic')
    expect(renderHook(() => usePalette()).result.current).toBe('nordic')
  })

  it('follows "palette-change" events but not "storage" events', () => {
    const { result } = renderHook(() => usePalette())
    act(() => announcePaletteChange('sakura'))
    expect(result.current).toBe('sakura')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'color-palette', newValue: 'cyber' }))
    })
    expect(result.current).toBe('sakura')
  })
})
