// A slowly turning swirl of glowing points in the palette's colours, filling its positioned
// container: the points lean towards the pointer, a light haptic tap is felt when the pointer touches
// one, and `blowAway()` sends every point flying outwards with the rings fading from the centre out.
// The swirl itself is computed in swirl.ts; this component sizes the canvas, follows the pointer and
// runs the frame loop over the WebGL layer.
import { useEffect, useImperativeHandle, useRef, type Ref } from 'react'
import { triggerHaptic } from '../ui/haptics'
import { createBlowAwayGate, type BlowAwayGate } from './blowAway'
import { createSwirlRenderer } from './gl'
import { ABSENT, createSwirl, particleColors, resizeSwirl, startBlowAway, stepSwirl } from './swirl'

export interface ParticleBackgroundHandle {
  /** Resolves once every ring has faded out after the call. */
  blowAway(): Promise<void>
}

export interface ParticleBackgroundProps {
  /** Palette id; a change takes effect on the next frame. */
  palette: string
  ref?: Ref<ParticleBackgroundHandle>
}

const MAX_RATIO = 2

export function ParticleBackground({ palette, ref }: ParticleBackgroundProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const paletteRef = useRef(palette)
  const gateRef = useRef<BlowAwayGate | null>(null)
  useEffect(() => {
    paletteRef.current = palette
  }, [palette])

  useImperativeHandle(
    ref,
    () => ({
      blowAway: () => gateRef.current?.blowAway() ?? Promise.resolve(),
    }),
    [],
  )

  useEffect(() => {
    const canvas = canvasRef.current!
    const swirl = createSwirl()
    const renderer = createSwirlRenderer(canvas, swirl)
    const gate = createBlowAwayGate({
      drawing: () => renderer !== null,
      start: () => startBlowAway(swirl, performance.now()),
    })
    gateRef.current = gate
    if (!renderer) return () => gate.dispose()

    const container = canvas.parentElement
    const size = () => {
      const width = container ? container.clientWidth : window.innerWidth
      const height = container ? container.clientHeight : window.innerHeight
      if (width === 0 || height === 0) return
      const ratio = Math.min(window.devicePixelRatio || 1, MAX_RATIO)
      resizeSwirl(swirl, width, height)
      renderer.resize(width, height, ratio)
    }
    size()

    const onMove = (event: MouseEvent) => {
      const box = canvas.getBoundingClientRect()
      swirl.pointer.x = event.clientX - box.left
      swirl.pointer.y = event.clientY - box.top
    }
    const onLeave = () => {
      swirl.pointer.x = ABSENT
      swirl.pointer.y = ABSENT
    }
    window.addEventListener('mousemove', onMove)
    document.documentElement.addEventListener('mouseleave', onLeave)
    const observer = typeof ResizeObserver === 'undefined' || !container ? null : new ResizeObserver(size)
    if (container) observer?.observe(container)

    let frame = 0
    let sizedFrames = 0
    const loop = (t: number) => {
      // The container's size may settle during the first frames after mounting.
      if (sizedFrames < 2 || swirl.width === 0) {
        sizedFrames += 1
        size()
      }
      const result = stepSwirl(swirl, t, performance.now())
      if (result.drawn) {
        renderer.draw(swirl, particleColors(paletteRef.current))
        if (result.taps > 0) triggerHaptic('generic')
        if (swirl.blowStart !== null && result.visibleRings === 0) gate.faded()
      }
      frame = requestAnimationFrame(loop)
    }
    frame = requestAnimationFrame(loop)

    return () => {
      cancelAnimationFrame(frame)
      observer?.disconnect()
      window.removeEventListener('mousemove', onMove)
      document.documentElement.removeEventListener('mouseleave', onLeave)
      renderer.dispose()
      gate.dispose()
      // Once the canvas has left the page, its context goes with it. A canvas still in the page is
      // drawn on again (the effect run once more on the same canvas, as in development's strict mode).
      setTimeout(() => {
        if (!canvas.isConnected) renderer.loseContext()
      }, 0)
    }
  }, [])

  return (
    <canvas
      ref={canvasRef}
      aria-hidden
      data-testid="particle-background"
      style={{ position: 'absolute', inset: 0, display: 'block', pointerEvents: 'none' }}
    />
  )
}
