import { act, render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { applyAppearanceMode, applyPalette, writeLocalSetting } from './appearance'
import { ThemedRoot, useRootPalette } from './ThemedRoot'
import { usePalette } from './usePalette'

function Probe() {
  const rootPalette = useRootPalette()
  const palette = usePalette()
  return (
    <ThemedRoot palette={rootPalette}>
      <span data-testid="palettes">{`${rootPalette}/${palette}`}</span>
    </ThemedRoot>
  )
}

const scheme = () => document.documentElement.getAttribute('data-mantine-color-scheme')
const primary = () => getComputedStyle(document.documentElement).getPropertyValue('--kv-primary-500').trim()

describe('changing palette and appearance in a page', () => {
  it('stores the palette and both the root and usePalette follow it', () => {
    render(<Probe />)
    expect(screen.getByTestId('palettes').textContent).toBe('kolvex/kolvex')
    act(() => applyPalette('nordic'))
    expect(localStorage.getItem('color-palette')).toBe('nordic')
    expect(screen.getByTestId('palettes').textContent).toBe('nordic/nordic')
  })

  it('switches the appearance mode at once and keeps it as "light", "dark" or "system"', () => {
    render(<Probe />)
    act(() => applyAppearanceMode('dark'))
    expect(localStorage.getItem('kolvex-color-scheme')).toBe('dark')
    expect(scheme()).toBe('dark')
    expect(primary()).toBe('#c0c000')
    act(() => applyAppearanceMode('light'))
    expect(scheme()).toBe('light')
    act(() => applyAppearanceMode('system'))
    expect(localStorage.getItem('kolvex-color-scheme')).toBe('system')
    expect(scheme()).toBe('light') // the test system prefers light
  })

  it('announces a removed key with a null value', () => {
    const seen: (string | null)[] = []
    const listener = (event: StorageEvent) => seen.push(event.newValue)
    window.addEventListener('storage', listener)
    localStorage.setItem('show-timeline', 'false')
    writeLocalSetting('show-timeline', null)
    window.removeEventListener('storage', listener)
    expect(seen).toEqual([null])
    expect(localStorage.getItem('show-timeline')).toBeNull()
  })
})
