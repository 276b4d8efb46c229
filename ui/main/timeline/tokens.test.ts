// Colour parsing and blending, and the tokens read from the theme's variables.
import { describe, expect, it } from 'vitest'
import { blendColour, cssColour, parseColour, readTimelineTokens } from './tokens'

describe('parseColour', () => {
  it.each([
    ['#abc', { r: 0xaa, g: 0xbb, b: 0xcc, a: 1 }],
    ['#A3E635', { r: 0xa3, g: 0xe6, b: 0x35, a: 1 }],
    ['#00000080', { r: 0, g: 0, b: 0, a: 128 / 255 }],
    ['  #ffffff  ', { r: 255, g: 255, b: 255, a: 1 }],
    ['rgb(10, 20, 30)', { r: 10, g: 20, b: 30, a: 1 }],
    ['rgba(10,20,30,0.5)', { r: 10, g: 20, b: 30, a: 0.5 }],
    ['rgba(10 20 30 / 0.25)', { r: 10, g: 20, b: 30, a: 0.25 }],
    ['rgb(100%, 0%, 50%)', { r: 255, g: 0, b: 127.5, a: 1 }],
    ['', { r: 0, g: 0, b: 0, a: 1 }],
    ['#abcd', { r: 0, g: 0, b: 0, a: 1 }],
    ['#ggg', { r: 0, g: 0, b: 0, a: 1 }],
    ['rgb(1, 2)', { r: 0, g: 0, b: 0, a: 1 }],
    ['rgb(a, b, c)', { r: 0, g: 0, b: 0, a: 1 }],
    ['var(--kv-primary-500)', { r: 0, g: 0, b: 0, a: 1 }],
    [null, { r: 0, g: 0, b: 0, a: 1 }],
  ])('%j', (text, colour) => {
    expect(parseColour(text)).toEqual(colour)
  })
})

describe('blendColour', () => {
  it('rounds the channels and keeps alpha as it falls', () => {
    const a = { r: 0, g: 0, b: 0, a: 0.2 }
    const b = { r: 255, g: 100, b: 1, a: 0.5 }
    expect(blendColour(a, b, 0)).toEqual(a)
    expect(blendColour(a, b, 1)).toEqual(b)
    expect(blendColour(a, b, 0.5)).toEqual({ r: 128, g: 50, b: 1, a: 0.35 })
    expect(cssColour({ r: 1, g: 2, b: 3, a: 0.5 }, 0.5)).toBe('rgba(1,2,3,0.25)')
  })
})

describe('readTimelineTokens', () => {
  it('reads the theme variables and the bar alpha of the mode', () => {
    const root = document.documentElement
    root.style.setProperty('--kv-primary-softBg', '#112233')
    root.style.setProperty('--kv-neutral-200', 'rgb(1, 2, 3)')
    root.setAttribute('data-mantine-color-scheme', 'dark')
    try {
      const dark = readTimelineTokens(root)
      expect(dark.primarySoftBg).toEqual({ r: 0x11, g: 0x22, b: 0x33, a: 1 })
      expect(dark.bgBarBase).toEqual({ r: 1, g: 2, b: 3, a: 1 })
      expect(dark.bgBarAlpha).toBe(0.42)
      expect(dark.warningSoftBg).toEqual({ r: 0, g: 0, b: 0, a: 1 })
      root.setAttribute('data-mantine-color-scheme', 'light')
      expect(readTimelineTokens(root).bgBarAlpha).toBe(0.2)
    } finally {
      root.removeAttribute('style')
      root.removeAttribute('data-mantine-color-scheme')
    }
  })
})
