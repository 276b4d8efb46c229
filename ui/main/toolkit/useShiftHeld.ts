import { useEffect, useState } from 'react'

/**
 * Whether Shift is held: the window's key events for "Shift", released when the window loses the
 * focus (the key's release then goes elsewhere).
 */
export function useShiftHeld(): boolean {
  const [held, setHeld] = useState(false)
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (event.key === 'Shift') setHeld(true)
    }
    const up = (event: KeyboardEvent) => {
      if (event.key === 'Shift') setHeld(false)
    }
    const blur = () => setHeld(false)
    window.addEventListener('keydown', down)
    window.addEventListener('keyup', up)
    window.addEventListener('blur', blur)
    return () => {
      window.removeEventListener('keydown', down)
      window.removeEventListener('keyup', up)
      window.removeEventListener('blur', blur)
    }
  }, [])
  return held
}
