import { Button } from '@mantine/core'
import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { ThemedRoot } from './ThemedRoot'
import { kolvexColorSchemes } from './handmade'
import { neutralVariants, schemeVariables } from './makeTheme'

describe('the theme in components', () => {
  it.each([
    ['filled', 'primary', 'var(--kv-primary-solidBg)', 'var(--kv-primary-solidColor)'],
    ['light', 'secondary', 'var(--kv-secondary-softBg)', 'var(--kv-secondary-softColor)'],
    ['outline', 'danger', 'transparent', 'var(--kv-danger-outlinedColor)'],
    ['subtle', 'neutral', 'transparent', 'var(--kv-neutral-plainColor)'],
  ])('a %s %s button draws with the palette variant tokens', (variant, color, background, text) => {
    render(
      <ThemedRoot palette="kolvex">
        <Button variant={variant} color={color}>
          Go
        </Button>
      </ThemedRoot>,
    )
    const button = screen.getByRole('button', { name: 'Go' })
    expect(button.style.getPropertyValue('--button-bg')).toBe(background)
    expect(button.style.getPropertyValue('--button-color')).toBe(text)
    expect(button.className).toContain('kv-button')
  })

  it('buttons default to the small size', () => {
    render(
      <ThemedRoot palette="kolvex">
        <Button>Go</Button>
      </ThemedRoot>,
    )
    expect(screen.getByRole('button', { name: 'Go' }).style.getPropertyValue('--button-height')).toBe(
      'var(--button-height-sm)',
    )
  })

  it('every token of a scheme becomes a variable, light hand-made neutrals borrowing from the ramp', () => {
    const light = schemeVariables(kolvexColorSchemes.light, false)
    expect(light['--kv-primary-softHoverBg']).toBe('#e8e840')
    expect(light['--kv-neutral-plainHoverBg']).toBe(kolvexColorSchemes.light.neutral[100])
    expect(light['--mantine-color-body']).toBe('#f7f7ef')
    const dark = schemeVariables(kolvexColorSchemes.dark, true)
    expect(dark['--kv-neutral-softActiveBg']).toBe('#424236')
    expect(dark['--kv-text-tertiary']).toBe('#626254')
    expect(neutralVariants(kolvexColorSchemes.dark.neutral, '#e8e8d8').plainHoverColor).toBe('#e8e8d8')
  })
})
