import { useEffect, useState } from 'react'
import { PALETTE_CHANGE_EVENT, storedPalette } from './palettes'

/** The palette id of a "palette-change" event, or null when it carries none. */
export function paletteFromEvent(event: Event): string | null {
  const detail = (event as CustomEvent<unknown>).detail
  return typeof detail === 'string' ? detail : null
}

/** Announces a palette change made in this page to its components. */
export function announcePaletteChange(palette: string): void {
  window.dispatchEvent(new CustomEvent(PALETTE_CHANGE_EVENT, { detail: palette }))
}

/**
 * The current palette id: the stored one at first, then each "palette-change" event's. It does not
 * follow "storage" events; the root component does that for the theme.
 */
export function usePalette(): string {
  const [palette, setPalette] = useState(() => storedPalette())
  useEffect(() => {
    const onChange = (event: Event) => {
      const next = paletteFromEvent(event)
      if (next !== null) setPalette(next)
    }
    window.addEventListener(PALETTE_CHANGE_EVENT, onChange)
    return () => window.removeEventListener(PALETTE_CHANGE_EVENT, onChange)
  }, [])
  return palette
}
