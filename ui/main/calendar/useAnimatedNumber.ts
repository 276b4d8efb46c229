// A number that glides to its target: linearly over the duration from the value shown when the
// target changed, redrawn at most 24 times a second (and always on the last frame), in whole numbers.
import { useEffect, useRef, useState } from 'react'

const FRAME_MS = 1000 / 24

export function useAnimatedNumber(target: number, durationMs = 900): number {
  const [shown, setShown] = useState(0)
  const shownRef = useRef(0)
  useEffect(() => {
    const show = (value: number) => {
      shownRef.current = value
      setShown(value)
    }
    if (target === 0) {
      show(0)
      return
    }
    const from = shownRef.current
    let startedAt: number | null = null
    let drawnAt = -Infinity
    let frame = requestAnimationFrame(function step(time: number) {
      startedAt ??= time
      const progress = durationMs > 0 ? Math.min((time - startedAt) / durationMs, 1) : 1
      if (progress >= 1) {
        show(Math.round(target))
        return
      }
      if (time - drawnAt >= FRAME_MS) {
        drawnAt = time
        show(Math.round(from + (target - from) * progress))
      }
      frame = requestAnimationFrame(step)
    })
    return () => cancelAnimationFrame(frame)
  }, [target, durationMs])
  return shown
}
