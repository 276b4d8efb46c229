import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { announcePaletteChange } from '../theme/usePalette'
import { LoadingButton } from './LoadingButton'
import { LOADING_ANIMATION_SIZE, loadingAnimationFor } from './loadingAnimation'

// The player draws on a canvas jsdom lacks; the test sees what it was asked to play.
vi.mock('lottie-react', () => ({
  LottieLight: ({ src, loop, style }: { src: object; loop: boolean; style: object }) => (
    <span
      data-testid="player"
      data-loop={String(loop)}
      data-src={JSON.stringify(src)}
      data-style={JSON.stringify(style)}
    />
  ),
}))

function renderIn(mode: 'light' | 'dark', ui: React.ReactElement) {
  return render(
    <MantineProvider env="test" forceColorScheme={mode}>
      {ui}
    </MantineProvider>,
  )
}

describe('LoadingButton', () => {
  it('shows its label and takes clicks while not loading', () => {
    const click = vi.fn()
    renderIn('light', <LoadingButton onClick={click}>Save</LoadingButton>)
    fireEvent.click(screen.getByRole('button'))
    expect(screen.getByRole('button').textContent).toBe('Save')
    expect(click).toHaveBeenCalledTimes(1)
  })

  it("plays the palette's animation of the colour mode in force, looped at 31 × 9, and ignores clicks", async () => {
    const click = vi.fn()
    window.localStorage.setItem('color-palette', 'love')
    renderIn(
      'dark',
      <LoadingButton loading onClick={click}>
        Save
      </LoadingButton>,
    )
    const player = await screen.findByTestId('player')
    expect(JSON.parse(player.getAttribute('data-src')!)).toEqual(loadingAnimationFor('love', 'dark'))
    expect(player.getAttribute('data-loop')).toBe('true')
    expect(JSON.parse(player.getAttribute('data-style')!)).toEqual(LOADING_ANIMATION_SIZE)
    fireEvent.click(screen.getByRole('button'))
    expect(click).not.toHaveBeenCalled()
    act(() => announcePaletteChange('cyber'))
    expect(screen.getByTestId('loading-animation').getAttribute('data-palette')).toBe('cyber')
  })
})

describe('the loading animations', () => {
  it('differ by palette and mode, and an unknown palette uses the light animation of "kolvex"', () => {
    expect(loadingAnimationFor('love', 'light')).not.toEqual(loadingAnimationFor('love', 'dark'))
    expect(loadingAnimationFor('love', 'light')).not.toEqual(loadingAnimationFor('kolvex', 'light'))
    expect(loadingAnimationFor('no-such', 'dark')).toBe(loadingAnimationFor('kolvex', 'light'))
    expect(loadingAnimationFor('kolvex', 'light')).toMatchObject({ w: 31, h: 9, layers: [{}, {}, {}] })
  })
})
