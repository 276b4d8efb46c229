// A test page of the interface's animations, each at its size and in its place on its screen, under
// the product's theme: the wizard's trophy, a loading button's dots and the timer's running bars, in
// the palette named by ?palette= (stored before the first render, as the appearance settings store it).
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { RunningAnimation } from '../../main/tracker/RunningAnimation'
import { TROPHY_BOX, TrophyAnimation } from '../../main/wizard/TrophyAnimation'
import { PALETTE_STORAGE_KEY } from '../../shared/theme/palettes'
import { ThemedRoot, useRootPalette } from '../../shared/theme/ThemedRoot'
import { LoadingButton } from '../../shared/ui/LoadingButton'

const palette = new URLSearchParams(window.location.search).get('palette')
if (palette) localStorage.setItem(PALETTE_STORAGE_KEY, palette)

function Page() {
  return (
    <ThemedRoot palette={useRootPalette()}>
      <div
        style={{
          display: 'flex',
          gap: 40,
          padding: 40,
          alignItems: 'center',
          background: 'var(--kv-bg-body)',
          minHeight: '100vh',
        }}
      >
        <div data-testid="trophy" style={{ width: TROPHY_BOX, height: TROPHY_BOX }}>
          <TrophyAnimation />
        </div>
        <LoadingButton loading>Save</LoadingButton>
        <RunningAnimation />
      </div>
    </ThemedRoot>
  )
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
)
