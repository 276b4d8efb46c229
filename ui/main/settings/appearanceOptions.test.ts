import { describe, expect, it } from 'vitest'
import {
  PALETTE_GROUPS,
  PALETTE_LABELS,
  PALETTE_PREVIEW_TOKENS,
  isDarkMode,
  paletteGroupOf,
  previewTokens,
} from './appearanceOptions'

describe('appearance options', () => {
  it.each([
    ['light', 'light', false],
    ['light', 'dark', false],
    ['dark', 'light', true],
    ['dark', 'dark', true],
    ['system', 'light', false],
    ['system', 'dark', true],
    ['system', null, false],
    [null, 'dark', false],
    [undefined, 'light', false],
  ] as const)('mode %s with the system in %s is dark: %s', (mode, system, dark) => {
    expect(isDarkMode(mode, system)).toBe(dark)
  })

  it('groups the palettes in list order, Mono where the secondary equals the primary', () => {
    expect(PALETTE_GROUPS).toEqual({
      mono: ['vyn', 'kolvex', 'love', 'halloween'],
      dual: ['czech', 'aurora', 'sakura', 'cyber', 'nordic'],
    })
    for (const id of PALETTE_GROUPS.mono)
      expect(PALETTE_PREVIEW_TOKENS[id].light.secondary).toBe(PALETTE_PREVIEW_TOKENS[id].light.primary)
    for (const id of PALETTE_GROUPS.dual)
      expect(PALETTE_PREVIEW_TOKENS[id].light.secondary).not.toBe(PALETTE_PREVIEW_TOKENS[id].light.primary)
    expect(PALETTE_LABELS.aurora).toBe('Aurora Boreal')
    expect(paletteGroupOf('sakura')).toBe('dual')
    expect(paletteGroupOf('kolvex')).toBe('mono')
    expect(paletteGroupOf('no-such')).toBe('mono')
  })

  it('previews in the mode asked for; an unknown palette previews as the default', () => {
    expect(previewTokens('nordic', true).primary).toBe('#22D3EE')
    expect(previewTokens('nordic', false).primary).toBe('#0AA8C0')
    expect(previewTokens('no-such', true)).toBe(PALETTE_PREVIEW_TOKENS.kolvex.dark)
  })
})
