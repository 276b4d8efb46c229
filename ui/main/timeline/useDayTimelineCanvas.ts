// The day timeline's canvas: one state record for the component's life, a frame loop that runs only
// while something changes, drawing off screen at the device pixel ratio and copied in one step, the
// size observer, the colours re-read on a palette or mode change, and the pointer handlers.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react'
import type { TimerStateDto } from '../../shared/bridge'
import { triggerHaptic } from '../../shared/ui/haptics'
import type { TimeLogEntry } from '../../shared/query/entries'
import { PALETTE_STORAGE_KEY } from '../../shared/theme/palettes'
import { onWindowEvent } from '../../shared/windowEvents'
import type { LivePreview } from './records'
import { drawTimeline } from './draw'
import { applyTimelineInputs, relayoutWithPreview, runTimelineFrame } from './frame'
import {
  onPointerCancel,
  onPointerDown,
  onPointerEnter,
  onPointerLeave,
  onPointerMove,
  onPointerUp,
  setShiftHeld,
  type TimelineEnv,
  type TimelinePointerEvent,
} from './interaction'
import { updateTimelineLabel } from './label'
import { localDayOf, type TimelineChange } from './layout'
import { CANVAS_HEIGHT_PX, createTimelineState, type TimelineHover, type TimelineState } from './state'
import { readTimelineTokens } from './tokens'

export const TODAY_REDRAW_MS = 60_000
const PULSE_STYLE_ID = 'tl-arrow-pulse-style'
const PULSE_CSS = `@keyframes tl-arrow-pulse { from { transform: translateX(-2px) } to { transform: translateX(2px) } }
.tl-label-arrow { display: inline-block; width: 11px; margin: 0 5px; color: var(--kv-secondary-plainColor);
  animation: tl-arrow-pulse 1s ease-in-out infinite alternate; }`

export interface DayTimelineCanvasInputs {
  day: string
  entries: readonly TimeLogEntry[]
  selectedEntryId: string | null
  inserting: LivePreview | null
  timerState: TimerStateDto | null | undefined
  shiftHeld: boolean
  onGapClick?: (startMs: number, endMs: number) => void
  onBlockSelect?: (entryId: string) => void
  onArrowClick?: (entryId: string, newStartMs: number, newEndMs: number) => void
  onOverlapFix?: (changes: TimelineChange[]) => void
  onHoverChange?: (hover: TimelineHover | null) => void
}

type Surface = OffscreenCanvas | HTMLCanvasElement

function makeSurface(width: number, height: number): Surface {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

function ensurePulseStyle(): void {
  if (document.getElementById(PULSE_STYLE_ID)) return
  const style = document.createElement('style')
  style.id = PULSE_STYLE_ID
  style.textContent = PULSE_CSS
  document.head.appendChild(style)
}

export function useDayTimelineCanvas(inputs: DayTimelineCanvasInputs) {
  const [state] = useState<TimelineState>(() => createTimelineState(inputs.day, inputs.shiftHeld))
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const containerRef = useRef<HTMLDivElement>(null)
  const labelRef = useRef<HTMLDivElement>(null)
  const surfaceRef = useRef<Surface | null>(null)

  const env = useMemo<TimelineEnv>(() => {
    const paint = () => {
      const canvas = canvasRef.current
      const surface = surfaceRef.current
      if (!canvas || !surface || !state.tokens) return
      const off = surface.getContext('2d') as CanvasRenderingContext2D | null
      const ctx = canvas.getContext('2d')
      if (!off || !ctx) return
      off.setTransform(state.dpr, 0, 0, state.dpr, 0, 0)
      drawTimeline(off, state, state.tokens, Date.now())
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, canvas.width, canvas.height)
      ctx.drawImage(surface, 0, 0)
    }
    const label = () => {
      const el = labelRef.current
      updateTimelineLabel(state, el, performance.now())
      if (el) {
        const opacity = String(state.headerLabelOpacity.value)
        if (el.style.opacity !== opacity) el.style.opacity = opacity
      }
    }
    const self: TimelineEnv = {
      now: () => performance.now(),
      wallNow: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (id) => clearTimeout(id),
      haptic: triggerHaptic,
      requestFrame: () => {
        if (state.rafId === null)
          state.rafId = requestAnimationFrame(() => {
            runTimelineFrame(state, self, paint, label)
          })
      },
      capturePointer: (id) => {
        try {
          canvasRef.current?.setPointerCapture(id)
        } catch {
          /* the pointer is gone already */
        }
      },
      releasePointer: (id) => {
        try {
          if (canvasRef.current?.hasPointerCapture(id)) canvasRef.current.releasePointerCapture(id)
        } catch {
          /* nothing held */
        }
      },
    }
    return self
  }, [state])

  const {
    day,
    entries,
    selectedEntryId,
    inserting,
    timerState,
    onGapClick,
    onBlockSelect,
    onArrowClick,
    onOverlapFix,
    onHoverChange,
  } = inputs
  useLayoutEffect(() => {
    applyTimelineInputs(state, env, {
      day,
      entries,
      selectedEntryId,
      inserting,
      timerState,
      onGapClick,
      onBlockSelect,
      onArrowClick,
      onOverlapFix,
      onHoverChange,
    })
  }, [
    state,
    env,
    day,
    entries,
    selectedEntryId,
    inserting,
    timerState,
    onGapClick,
    onBlockSelect,
    onArrowClick,
    onOverlapFix,
    onHoverChange,
  ])

  const firstShift = useRef(true)
  useEffect(() => {
    if (firstShift.current) {
      firstShift.current = false
      return
    }
    if (canvasRef.current) canvasRef.current.style.cursor = 'default'
    setShiftHeld(state, env, inputs.shiftHeld)
  }, [state, env, inputs.shiftHeld])

  // Mount: colours, size, observers.
  useLayoutEffect(() => {
    const canvas = canvasRef.current
    const container = containerRef.current
    if (!canvas || !container) return
    ensurePulseStyle()
    state.tokens = readTimelineTokens()
    let measured = false
    const measure = () => {
      const width = Math.max(1, Math.round(container.clientWidth))
      const dpr = window.devicePixelRatio || 1
      if (measured && width === state.cssWidth && dpr === state.dpr) return
      measured = true
      state.cssWidth = width
      state.dpr = dpr
      relayoutWithPreview(state, env, true)
      const pixelWidth = Math.round(width * dpr)
      const pixelHeight = Math.round(CANVAS_HEIGHT_PX * dpr)
      surfaceRef.current = makeSurface(pixelWidth, pixelHeight)
      canvas.width = pixelWidth
      canvas.height = pixelHeight
      canvas.style.width = `${width}px`
      canvas.style.height = `${CANVAS_HEIGHT_PX}px`
      state.dirty = true
      if (state.rafId !== null) cancelAnimationFrame(state.rafId)
      state.rafId = null
      env.requestFrame()
    }
    measure()
    const resize = new ResizeObserver(measure)
    resize.observe(container)
    const rereadTokens = () => {
      state.tokens = readTimelineTokens()
      state.dirty = true
      env.requestFrame()
    }
    const mode = new MutationObserver(rereadTokens)
    mode.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ['data-mantine-color-scheme', 'class', 'style'],
    })
    // The new palette's variables are in place only after its render: read them on the next frame.
    const stopFollowingPalette = onWindowEvent('palette-change', () => requestAnimationFrame(rereadTokens))
    const onStorage = (e: StorageEvent) => {
      if (e.key === PALETTE_STORAGE_KEY) requestAnimationFrame(rereadTokens)
    }
    window.addEventListener('storage', onStorage)
    return () => {
      resize.disconnect()
      mode.disconnect()
      stopFollowingPalette()
      window.removeEventListener('storage', onStorage)
      if (state.rafId !== null) cancelAnimationFrame(state.rafId)
      state.rafId = null
    }
  }, [state, env])

  // On today the now line and the timer block move: a redraw every minute.
  useEffect(() => {
    if (day !== localDayOf(Date.now())) return
    const id = setInterval(() => {
      relayoutWithPreview(state, env, false)
      state.dirty = true
      env.requestFrame()
    }, TODAY_REDRAW_MS)
    return () => clearInterval(id)
  }, [state, env, day])

  const toEvent = useCallback((e: ReactPointerEvent<HTMLCanvasElement>): TimelinePointerEvent => {
    const rect = e.currentTarget.getBoundingClientRect()
    return {
      x: e.clientX - rect.left,
      y: e.clientY - rect.top,
      pointerId: e.pointerId,
      button: e.button,
      buttons: e.buttons,
    }
  }, [])

  const handlers = useMemo(
    () => ({
      onPointerEnter: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerEnter(state, env, toEvent(e)),
      onPointerMove: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerMove(state, env, toEvent(e)),
      onPointerLeave: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerLeave(state, env, toEvent(e)),
      onPointerDown: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerDown(state, env, toEvent(e)),
      onPointerUp: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerUp(state, env, toEvent(e)),
      onPointerCancel: (e: ReactPointerEvent<HTMLCanvasElement>) => onPointerCancel(state, env, toEvent(e)),
    }),
    [state, env, toEvent],
  )

  return { canvasRef, containerRef, labelRef, state, ...handlers }
}
