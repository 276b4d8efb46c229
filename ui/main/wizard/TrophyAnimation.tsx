// The trophy beside the Jira identity's avatar, in the palette in force, played once from a lazily
// loaded light player. Where the system asks for reduced motion the player does not start on its own
// and would rest on the first frame, where the cup has not popped in yet: it is shown at its last.
import type { LottieHandle } from 'lottie-react'
import { lazy, Suspense, useRef } from 'react'
import { usePalette } from '../../shared/theme/usePalette'
import { TROPHY_SEGMENT, trophyAnimationFor } from './trophyAnimation'

const Lottie = lazy(() => import('lottie-react').then((module) => ({ default: module.LottieLight })))

export const TROPHY_BOX = 43

export function TrophyAnimation() {
  const palette = usePalette()
  const player = useRef<LottieHandle>(null)
  const size = { width: TROPHY_BOX, height: TROPHY_BOX }
  const ready = () => {
    if (window.matchMedia('(prefers-reduced-motion: reduce)').matches) player.current?.seek(TROPHY_SEGMENT[1])
  }
  return (
    <Suspense fallback={null}>
      <Lottie
        lottieRef={player}
        src={trophyAnimationFor(palette)}
        loop={false}
        autoplay
        segment={TROPHY_SEGMENT}
        subscriptions={{ ready }}
        style={size}
      />
    </Suspense>
  )
}
