import { MantineProvider } from '@mantine/core'
import { useEffect, useMemo, useState, type ReactNode } from 'react'
import { kolvexColorSchemeManager } from './colourMode'
import { kolvexCssVariablesResolver } from './makeTheme'
import { PALETTE_STORAGE_KEY, getThemeForPalette, storedPalette } from './palettes'
import { onPaletteChange } from './usePalette'

/**
 * The palette a page root themes itself with: the stored one, then every "palette-change" event of
 * this page and every non-empty "storage" change of the key (the other window's, or a synthetic one).
 */
export function useRootPalette(): string {
  const [palette, setPalette] = useState(() => storedPalette())
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === PALETTE_STORAGE_KEY && event.newValue) setPalette(event.newValue)
    }
    const stopFollowingPalette = onPaletteChange(setPalette)
    window.addEventListener('storage', onStorage)
    return () => {
      window.removeEventListener('storage', onStorage)
      stopFollowingPalette()
    }
  }, [])
  return palette
}

const colorSchemeManager = kolvexColorSchemeManager()

/** The theme provider of a page: the palette's theme, the stored appearance mode ("system" by default). */
export function ThemedRoot({ palette, children }: { palette: string; children: ReactNode }) {
  const theme = useMemo(() => getThemeForPalette(palette), [palette])
  return (
    <MantineProvider
      theme={theme}
      defaultColorScheme="auto"
      colorSchemeManager={colorSchemeManager}
      cssVariablesResolver={kolvexCssVariablesResolver}
    >
      {children}
    </MantineProvider>
  )
}
