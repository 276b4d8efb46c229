// A button whose loading indicator is the palette's looping animation in the colour mode in force.
import { Button, useComputedColorScheme, type ButtonProps } from '@mantine/core'
import { lazy, Suspense, type ComponentPropsWithoutRef } from 'react'
import { usePalette } from '../theme/usePalette'
import { LOADING_ANIMATION_SIZE, loadingAnimationFor } from './loadingAnimation'

// The light player (no expressions, none needed; the pages allow no eval), loaded on first use, so that
// pages that never show it do not pay for it. The other animations use it too: one engine in the chunk.
const Lottie = lazy(() => import('lottie-react').then((module) => ({ default: module.LottieLight })))

export type LoadingButtonProps = ButtonProps &
  Omit<ComponentPropsWithoutRef<'button'>, keyof ButtonProps> & { loading?: boolean }

/** The looping loading animation of the current palette and colour mode. */
export function LoadingDots() {
  const palette = usePalette()
  // "system" resolves to the system's mode; without a mode the scheme counts as light.
  const mode = useComputedColorScheme('light')
  const placeholder = <span style={{ display: 'inline-block', ...LOADING_ANIMATION_SIZE }} />
  return (
    <span
      data-testid="loading-animation"
      data-palette={palette}
      data-mode={mode}
      style={{ display: 'inline-flex', ...LOADING_ANIMATION_SIZE }}
    >
      <Suspense fallback={placeholder}>
        <Lottie src={loadingAnimationFor(palette, mode)} loop autoplay style={LOADING_ANIMATION_SIZE} />
      </Suspense>
    </span>
  )
}

export function LoadingButton({ loading = false, children, onClick, ...props }: LoadingButtonProps) {
  return (
    <Button
      {...props}
      data-loading={loading || undefined}
      aria-busy={loading || undefined}
      onClick={loading ? (event) => event.preventDefault() : onClick}
    >
      {loading ? <LoadingDots /> : children}
    </Button>
  )
}
