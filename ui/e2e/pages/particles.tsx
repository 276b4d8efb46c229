// A test page of the particle background alone, full window, in the palette named by ?palette=, with
// handles for the test and the benchmark: blowAway, and the frame times the page saw.
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import { StrictMode, useEffect, useRef } from 'react'
import { createRoot } from 'react-dom/client'
import { ParticleBackground, type ParticleBackgroundHandle } from '../../shared/particles'
import { createSwirl, resizeSwirl, stepSwirl } from '../../shared/particles/swirl'

declare global {
  interface Window {
    __particles?: {
      blowAway: () => Promise<number>
      /** Animation-frame times seen since the page started, ms. */
      frames: number[]
      /** Mean ms of `frames` steps of the swirl model alone (no drawing), the pointer resting at the centre. */
      stepCost: (frames: number) => number
    }
  }
}

const params = new URLSearchParams(window.location.search)
const frames: number[] = []
const record = (t: number) => {
  frames.push(t)
  requestAnimationFrame(record)
}
requestAnimationFrame(record)

function Page() {
  const handle = useRef<ParticleBackgroundHandle>(null)
  useEffect(() => {
    window.__particles = {
      frames,
      blowAway: async () => {
        const start = performance.now()
        await handle.current!.blowAway()
        return performance.now() - start
      },
      stepCost: (count) => {
        const swirl = createSwirl()
        resizeSwirl(swirl, window.innerWidth, window.innerHeight)
        swirl.pointer = { x: window.innerWidth / 2, y: window.innerHeight / 2 }
        const start = performance.now()
        for (let i = 0; i < count; i += 1) stepSwirl(swirl, i * (1000 / 60))
        return (performance.now() - start) / count
      },
    }
  }, [])
  return (
    <div
      data-testid="particles"
      style={{ position: 'fixed', inset: 0, background: params.get('background') ?? '#101418' }}
    >
      {!params.has('off') && <ParticleBackground palette={params.get('palette') ?? 'kolvex'} ref={handle} />}
    </div>
  )
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
)
