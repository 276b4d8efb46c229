// Whether the pointer is over a tooltip's target, for tooltips opened by hand. The target's own enter
// and leave events are not enough: a target that is replaced or changes under a still pointer (a
// timer started from the tray turns Start into Stop) hears no leave, nor does one the pointer leaves
// together with the window, and its tooltip then stays over whatever lies next to it (the window's
// own buttons above the tracker).
import { useCallback, useEffect, useState } from 'react'

export interface HoverTarget {
  hovered: boolean
  /** For the target element. */
  targetProps: {
    onMouseEnter: () => void
    onMouseMove: () => void
    onMouseLeave: () => void
  }
}

/**
 * Hover of one target, taken back when the pointer leaves the target or the page, when the page is
 * hidden, and whenever `change` differs from the last render's (a new state or label of the target):
 * the pointer's next move over the target brings it back. (The page's idea of what lies under a
 * pointer that has not moved is as stale as the leave it missed.)
 */
export function useHoverTarget(change: unknown): HoverTarget {
  const [hovered, setHovered] = useState(false)
  const [seen, setSeen] = useState(change)
  if (!Object.is(seen, change)) {
    setSeen(change)
    setHovered(false)
  }

  useEffect(() => {
    const leave = () => setHovered(false)
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') leave()
    }
    const root = document.documentElement
    root.addEventListener('mouseleave', leave)
    document.addEventListener('visibilitychange', onVisibility)
    return () => {
      root.removeEventListener('mouseleave', leave)
      document.removeEventListener('visibilitychange', onVisibility)
    }
  }, [])

  const enter = useCallback(() => setHovered(true), [])
  const leave = useCallback(() => setHovered(false), [])
  return { hovered, targetProps: { onMouseEnter: enter, onMouseMove: enter, onMouseLeave: leave } }
}
