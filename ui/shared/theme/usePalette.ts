import { useEffect, useState } from 'react'
import { emitWindowEvent, onWindowEvent } from '../windowEvents'
import { storedPalette } from './palettes'

/** Calls `onPalette` with the palette id of each "palette-change" event that carries one. */
export function onPaletteChange(onPalette: (palette: string) => void): () => void {
  return onWindowEvent('palette-change', (palette: unknown) => {
    if (typeof palette === 'string') onPalette(palette)
  })
}

/** Announces a palette change made in this page to its components. */
export function announcePaletteChange(palette: string): void {
  emitWindowEvent('palette-change', palette)
}

/**
 * The current palette id: the stored one at first, then each "palette-change" event's. It does not
 * follow "storage" events; the root component does that for the theme.
 */
export function usePalette(): string {
  const [palette, setPalette] = useState(() => storedPalette())
  useEffect(() => onPaletteChange(setPalette), [])
  return palette
}
