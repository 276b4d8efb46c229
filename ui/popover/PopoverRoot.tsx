import type { ReactNode } from 'react'
import { ThemedRoot, useRootPalette } from '../shared/theme/ThemedRoot'
import './popover.css'

/**
 * The popover's frame: the palette's theme (followed through "storage" events from the main page),
 * and the panel with the body background, rounded corners and a shadow over a transparent page.
 */
export function PopoverRoot({ children }: { children: ReactNode }) {
  const palette = useRootPalette()
  return (
    <ThemedRoot palette={palette}>
      <div data-testid="popover-frame" className="kv-popover-panel">
        {children}
      </div>
    </ThemedRoot>
  )
}
