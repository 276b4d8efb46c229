import { describe, expect, it } from 'vitest'
import {
  PALETTES,
  SHADES,
  accentRange,
  auroraBorealColorSchemes,
  cyberLimeColorSchemes,
  getThemeForPalette,
  hexToRgb,
  kolvexColorSchemes,
  mixHex,
  neutralRange,
  readableOn,
  rgbToHex,
  schemeVariables,
  themeAurora,
  themeCyber,
  themeCzech,
  themeDefault,
  themeHalloween,
  themeLove,
  themeNordic,
  themeSakura,
  themeVYN,
  vynColorSchemes,
  appIconArgs,
  storedPalette,
  type ColourScheme,
} from '.'

describe('colour arithmetic', () => {
  it.each([
    ['#ffffff', '#000000', 0.5, '#808080'], // 127.5 rounds up
    ['#ffffff', '#000000', 1, '#ffffff'],
    ['#ffffff', '#000000', 0, '#000000'],
    ['#009E82', '#F0F7F5', 0.1, '#d8eeea'],
    ['#ABCDEF', '#abcdef', 0.37, '#abcdef'], // letter case of the input does not matter
    ['#010101', '#000000', 0.5, '#010101'], // 0.5 rounds up
  ])('mixHex(%s, %s, %f) is %s', (a, b, w, out) => expect(mixHex(a, b, w)).toBe(out))

  it.each([
    ['#A3E635', '#08100f'],
    ['#009E82', '#ffffff'],
    ['#ffffff', '#08100f'],
    ['#000000', '#ffffff'],
    ['#c0c000', '#08100f'],
    ['#c2185b', '#ffffff'],
  ])('readableOn(%s) is %s', (colour, text) => expect(readableOn(colour)).toBe(text))

  it('reads and writes #rrggbb', () => {
    expect(hexToRgb('#0aFf10')).toEqual({ r: 10, g: 255, b: 16 })
    expect(rgbToHex({ r: 10, g: 255, b: 16 })).toBe('#0aff10')
    expect(() => hexToRgb('teal')).toThrow()
  })
})

describe('derived palettes', () => {
  const light = auroraBorealColorSchemes.light
  const dark = auroraBorealColorSchemes.dark

  it.each<[string, (s: ColourScheme) => string, string]>([
    ['primary 50', (s) => s.primary[50], '#d8eeea'],
    ['primary 100', (s) => s.primary[100], '#c5e7e0'],
    ['primary 400', (s) => s.primary[400], '#43b7a2'],
    ['primary 600', (s) => s.primary[600], '#068670'],
    ['primary 900', (s) => s.primary[900], '#15463f'],
    ['primary solidHoverBg', (s) => s.primary.solidHoverBg, '#22aa92'],
    ['primary softBg', (s) => s.primary.softBg, '#bfe2dc'],
    ['background level2', (s) => s.background.level2, '#b8d3cf'],
    ['text tertiary', (s) => s.text.tertiary, '#688c88'],
    ['divider', (s) => s.divider, '#b3cfca'],
  ])('aurora light %s', (_name, pick, value) => expect(pick(light)).toBe(value))

  it('aurora dark: primary 900 and the solid text colour', () => {
    expect(dark.primary[900]).toBe('#b9e9e0')
    expect(dark.primary.solidColor).toBe('#08100f')
  })

  it('secondary groups use the background as their tint and their softBg for hovers', () => {
    const secondary = light.secondary
    expect(secondary.softBg).toBe(mixHex('#C07A10', '#F0F7F5', 0.12))
    expect(secondary.plainHoverBg).toBe(secondary.softBg)
    expect(secondary.outlinedHoverBg).toBe(secondary.softBg)
    expect(light.primary.plainHoverBg).toBe('#D0E8E4')
  })

  it('accentRange spans 50 to 900 around the base', () => {
    const group = accentRange('#336699', '#ffffff', '#eeeeee', '#000000')
    expect(group[500]).toBe('#336699')
    expect(SHADES.map((s) => group[s])).toHaveLength(10)
    expect(group.solidActiveBg).toBe(mixHex('#336699', '#ffffff', 0.74))
  })

  it('neutralRange takes the sidebar and background as its darkest shades in dark mode only', () => {
    const tokens = {
      sidebar: '#010203',
      background: '#040506',
      surface: '#070809',
      surfaceAlt: '#0a0b0c',
      primary: '#111111',
      secondary: '#222222',
      textPrimary: '#eeeeee',
      textSecondary: '#888888',
    }
    expect(neutralRange(tokens, true)[50]).toBe('#010203')
    expect(neutralRange(tokens, true)[100]).toBe('#040506')
    expect(neutralRange(tokens, false)[100]).toBe('#0a0b0c')
    expect(neutralRange(tokens, false)[50]).toBe(mixHex('#0a0b0c', '#070809', 0.25))
  })

  it('cyber dark keeps its input token, which inputs then use', () => {
    expect(cyberLimeColorSchemes.dark.background.input).toBe('#1B2138')
    expect(cyberLimeColorSchemes.light.background.input).toBeUndefined()
    expect(schemeVariables(cyberLimeColorSchemes.dark, true)['--kv-bg-input']).toBe('#1B2138')
    expect(schemeVariables(auroraBorealColorSchemes.dark, true)['--kv-bg-input']).toContain('color-mix')
  })

  it('status colours come from the vyn schemes in every palette', () => {
    for (const palette of PALETTES) {
      expect(palette.schemes.light.danger).toEqual(vynColorSchemes.light.danger)
      expect(palette.schemes.dark.warning).toEqual({
        500: '#e99f50',
        solidBg: '#e09036',
        solidHoverBg: '#c5770f',
        softBg: '#271a04',
        softColor: '#e5a059',
        plainColor: '#d8944d',
      })
    }
  })
})

describe('hand-made palettes', () => {
  it('kolvex keeps its own hand-picked hover, active and end-of-ramp tokens', () => {
    expect(kolvexColorSchemes.light.primary.softHoverBg).toBe('#e8e840')
    expect(kolvexColorSchemes.dark.neutral.softActiveBg).toBe('#424236')
    expect(kolvexColorSchemes.dark.neutral[900]).toBe('#eaeade')
    expect(kolvexColorSchemes.light.neutral[50]).toBe('#f8f8f3')
  })

  it('mono palettes share primary and secondary; czech has a red secondary', () => {
    for (const palette of PALETTES.filter((p) => p.group === 'Mono')) {
      expect(palette.schemes.light.secondary).toEqual(palette.schemes.light.primary)
    }
    const czech = PALETTES.find((p) => p.id === 'czech')!.schemes
    expect(czech.light.secondary[500]).toBe('#d7141a')
    expect(czech.dark.secondary[900]).toBe('#fcdadb')
  })

  it('every scheme has complete ramps of #rrggbb colours, light to dark in light mode', () => {
    const luminance = (hex: string) => {
      const { r, g, b } = hexToRgb(hex)
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    for (const palette of PALETTES) {
      for (const [mode, scheme] of Object.entries(palette.schemes) as [string, ColourScheme][]) {
        for (const group of [scheme.primary, scheme.secondary, scheme.neutral]) {
          for (const shade of SHADES)
            expect(group[shade], `${palette.id} ${mode} ${shade}`).toMatch(/^#[0-9a-fA-F]{6}$/)
          const first = luminance(group[50])
          const last = luminance(group[900])
          expect(mode === 'light' ? first > last : first < last, `${palette.id} ${mode} ramp direction`).toBe(true)
        }
        const dark = mode === 'dark'
        if (dark) expect(scheme.neutral.softActiveBg, `${palette.id} dark neutral variants`).toBeDefined()
      }
    }
  })
})

describe('getThemeForPalette', () => {
  it.each([
    ['kolvex', themeDefault],
    ['love', themeLove],
    ['halloween', themeHalloween],
    ['czech', themeCzech],
    ['aurora', themeAurora],
    ['sakura', themeSakura],
    ['cyber', themeCyber],
    ['nordic', themeNordic],
    ['vyn', themeVYN],
    ['', themeVYN],
    ['Kolvex', themeVYN],
    ['toString', themeVYN],
    ['nope', themeVYN],
  ])('%j gives its theme', (id, theme) => expect(getThemeForPalette(id)).toBe(theme))

  it('the theme carries the palette colours as Mantine tuples and its fixed constants', () => {
    expect(themeDefault.colors?.primaryLight?.[5]).toBe('#c0c000')
    expect(themeDefault.primaryShade).toEqual({ light: 5, dark: 5 })
    expect(themeDefault.radius).toEqual({ xs: '4px', sm: '8px', md: '12px', lg: '16px', xl: '20px' })
    expect(themeDefault.shadows?.md).toBe('0 4px 12px rgba(0,0,0,0.08), 0 0 0 1px rgba(0,0,0,0.02)')
    expect(themeDefault.fontFamily?.startsWith('"Outfit", -apple-system')).toBe(true)
  })
})

describe('stored palette and the Dock-icon arguments', () => {
  const storage = (entries: Record<string, string>) => ({ getItem: (key: string) => entries[key] ?? null })

  it.each<[Record<string, string>, boolean, { palette: string; dark: boolean; mode: string }]>([
    [{}, false, { palette: 'kolvex', dark: false, mode: 'system' }],
    [{}, true, { palette: 'kolvex', dark: true, mode: 'system' }],
    [{ 'color-palette': 'love', 'kolvex-color-scheme': 'dark' }, false, { palette: 'love', dark: true, mode: 'dark' }],
    [
      { 'color-palette': 'aurora', 'kolvex-color-scheme': 'light' },
      true,
      { palette: 'aurora', dark: false, mode: 'light' },
    ],
    [{ 'color-palette': 'Kolvex' }, false, { palette: 'Kolvex', dark: false, mode: 'system' }],
    [{ 'color-palette': '', 'kolvex-color-scheme': '' }, true, { palette: 'kolvex', dark: true, mode: 'system' }],
    [{ 'kolvex-color-scheme': 'purple' }, true, { palette: 'kolvex', dark: false, mode: 'purple' }],
  ])('%j with the system dark=%s gives %j', (entries, prefersDark, expected) => {
    expect(appIconArgs(storage(entries), prefersDark)).toEqual(expected)
  })

  it('a storage that throws gives the default palette', () => {
    expect(
      storedPalette({
        getItem: () => {
          throw new Error('denied')
        },
      }),
    ).toBe('kolvex')
  })
})
