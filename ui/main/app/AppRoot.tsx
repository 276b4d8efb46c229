import { useEffect, type ReactNode } from 'react'
import { setAppIcon } from '../../shared/commands/client'
import { appIconArgs } from '../../shared/theme/colourMode'
import { ThemedRoot, useRootPalette } from '../../shared/theme/ThemedRoot'
import { ErrorBoundary } from '../../shared/ui/ErrorBoundary'
import { Splash } from './Splash'

/**
 * The main page's root: the palette's theme and the global styles, the Dock icon once after the first
 * render, and the render-error boundary around the interface. The account session, the synced
 * configuration and the gate that picks the first-run flow or the main shell mount inside the
 * boundary; until they exist the gate's first state, the splash, is what shows.
 */
export function AppRoot({ children }: { children?: ReactNode }) {
  const palette = useRootPalette()

  useEffect(() => {
    const { palette: stored, dark, mode } = appIconArgs()
    setAppIcon(stored, dark, mode).catch((error: unknown) => {
      console.warn('[theme] set_app_icon failed:', error)
    })
  }, [])

  return (
    <ThemedRoot palette={palette}>
      <ErrorBoundary>{children ?? <Splash />}</ErrorBoundary>
    </ThemedRoot>
  )
}
