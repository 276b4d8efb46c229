import { lazy, Suspense } from 'react'
import { usePalette } from '../../shared/theme/usePalette'
import {
  RUNNING_ANIMATION_FRAMES,
  RUNNING_ANIMATION_SIZE,
  RUNNING_ANIMATION_SPEED,
  runningAnimationFor,
} from './runningAnimation'

// The light player, loaded on first use.
const Player = lazy(() => import('lottie-react').then((module) => ({ default: module.LottieLight })))

const size = { width: RUNNING_ANIMATION_SIZE, height: RUNNING_ANIMATION_SIZE }

/** The palette's looping animation beside the running time. */
export function RunningAnimation() {
  const palette = usePalette()
  return (
    <span
      data-testid="running-animation"
      data-palette={palette}
      style={{ display: 'inline-flex', flex: 'none', ...size }}
    >
      <Suspense fallback={<span style={size} />}>
        <Player
          src={runningAnimationFor(palette)}
          loop
          autoplay
          speed={RUNNING_ANIMATION_SPEED}
          segment={RUNNING_ANIMATION_FRAMES}
          style={size}
        />
      </Suspense>
    </span>
  )
}
