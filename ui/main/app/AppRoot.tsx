import { useEffect } from 'react'
import { setAppIcon } from '../../shared/commands/client'
import { appIconArgs } from '../../shared/theme/colourMode'
import { ThemedRoot, useRootPalette } from '../../shared/theme/ThemedRoot'
import { ErrorBoundary } from '../../shared/ui/ErrorBoundary'
import { AuthProvider } from '../auth/AuthProvider'
import { ConfigProvider } from '../config/ConfigProvider'
import { AppGate } from './AppGate'

/**
 * The main page's root: the palette's theme and the global styles, the Dock icon once after the first
 * render, and the render-error boundary around the account session, the synced configuration and the
 * gate that picks the splash, the first-run flow or the main shell.
 */
export function AppRoot() {
  const palette = useRootPalette()

  useEffect(() => {
    const { palette: stored, dark, mode } = appIconArgs()
    setAppIcon(stored, dark, mode).catch((error: unknown) => {
      console.warn('[theme] set_app_icon failed:', error)
    })
  }, [])

  return (
    <ThemedRoot palette={palette}>
      <ErrorBoundary>
        <AuthProvider>
          <ConfigProvider>
            <AppGate />
          </ConfigProvider>
        </AuthProvider>
      </ErrorBoundary>
    </ThemedRoot>
  )
}
