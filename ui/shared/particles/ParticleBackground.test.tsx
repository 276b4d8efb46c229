// The background's frame loop and blow-away over a recording stand-in of the WebGL context (jsdom has
// none): without a context, with a program that does not link, and drawing.
import { act, render } from '@testing-library/react'
import { StrictMode, createRef } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../bridge'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { FRAME_GRACE_MS } from './blowAway'
import { ParticleBackground, type ParticleBackgroundHandle } from './ParticleBackground'
import { BLOW_AWAY_NOMINAL_MS } from './swirl'

interface FakeGl {
  calls: string[]
  context: WebGLRenderingContext
}

/** A context that records every call by name; `links` decides the program's link status. */
function fakeGl({ links = true } = {}): FakeGl {
  const calls: string[] = []
  let serial = 0
  const answers: Record<string, (...args: unknown[]) => unknown> = {
    getShaderParameter: () => true,
    getProgramParameter: () => links,
    getProgramInfoLog: () => 'link failed: varying mismatch',
    getAttribLocation: () => 0,
    createShader: () => ({ shader: ++serial }),
    createProgram: () => ({ program: ++serial }),
    createBuffer: () => ({ buffer: ++serial }),
    getUniformLocation: () => ({ uniform: ++serial }),
    getExtension: (name) => (name === 'WEBGL_lose_context' ? { loseContext: () => calls.push('loseContext') } : null),
  }
  const context = new Proxy({} as WebGLRenderingContext, {
    get(_, name: string) {
      if (/^[A-Z_]+$/.test(name)) return name.length
      return (...args: unknown[]) => {
        calls.push(name)
        return answers[name]?.(...args)
      }
    },
  })
  return { calls, context }
}

let frames: Map<number, FrameRequestCallback>
let nextFrame: number

/** Runs the waiting animation frame at time t. */
function runFrame(t: number) {
  const waiting = [...frames.entries()]
  frames.clear()
  for (const [, callback] of waiting) callback(t)
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] })
  frames = new Map()
  nextFrame = 1
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    frames.set(nextFrame, callback)
    return nextFrame++
  })
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => {
    frames.delete(id)
  })
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800)
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600)
  for (const level of ['warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  setBridge(null)
})

function mount(gl: WebGLRenderingContext | null) {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => gl as never)
  const handle = createRef<ParticleBackgroundHandle>()
  const view = render(
    <div style={{ position: 'relative' }}>
      <ParticleBackground palette="vyn" ref={handle} />
    </div>,
  )
  return { handle, view }
}

/** Whether the promise has settled by now. */
async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false
  void promise.then(() => {
    done = true
  })
  await act(async () => {
    await Promise.resolve()
  })
  return done
}

describe('without drawing', () => {
  it.each([
    ['no WebGL context', null],
    ['a program that does not link', 'unlinked'],
  ] as const)(
    'with %s nothing draws, and blowAway resolves after the nominal 0.93 s; a second call settles with the first',
    async (_, kind) => {
      const gl = kind === 'unlinked' ? fakeGl({ links: false }) : null
      const { handle } = mount(gl?.context ?? null)
      expect(frames.size).toBe(0)
      if (gl) {
        expect(gl.calls).not.toContain('drawArrays')
        expect(console.error).toHaveBeenCalledWith('[particles] program did not link:', 'link failed: varying mismatch')
      }

      const first = handle.current!.blowAway()
      await act(async () => {
        await vi.advanceTimersByTimeAsync(500)
      })
      const second = handle.current!.blowAway()
      expect(second).toBe(first)
      await act(async () => {
        await vi.advanceTimersByTimeAsync(BLOW_AWAY_NOMINAL_MS - 500 - 1)
      })
      expect(await settled(first)).toBe(false)
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1)
      })
      expect(await settled(first)).toBe(true)
      expect(await settled(second)).toBe(true)
    },
  )
})

describe('drawing', () => {
  it('keeps the context while the canvas stays in the page (strict mode runs the effect twice on one canvas)', async () => {
    const gl = fakeGl()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => gl.context as never)
    const view = render(
      <StrictMode>
        <div>
          <ParticleBackground palette="vyn" />
        </div>
      </StrictMode>,
    )
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1)
    })
    expect(gl.calls).not.toContain('loseContext')
    runFrame(0)
    expect(gl.calls.slice(gl.calls.lastIndexOf('deleteProgram'))).toContain('drawArrays')
    view.unmount()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1)
    })
    expect(gl.calls.filter((name) => name === 'loseContext')).toHaveLength(1)
  })

  it('draws each ring with one call a frame, and blowAway resolves when the frame loop sees the last ring gone', async () => {
    const gl = fakeGl()
    const { handle, view } = mount(gl.context)
    runFrame(0)
    expect(gl.calls.filter((name) => name === 'drawArrays')).toHaveLength(9)
    runFrame(16)
    expect(gl.calls.filter((name) => name === 'drawArrays')).toHaveLength(18)

    const start = performance.now()
    const first = handle.current!.blowAway()
    for (let t = 16; t < 900; t += 16) runFrame(start + t)
    expect(await settled(first)).toBe(false)
    runFrame(start + 940)
    expect(await settled(first)).toBe(true)
    // Unmounting stops the loop and frees the program and buffers, and the context once the canvas is gone.
    view.unmount()
    expect(frames.size).toBe(0)
    expect(gl.calls.filter((name) => name === 'deleteBuffer')).toHaveLength(9)
    expect(gl.calls).toContain('deleteProgram')
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1)
    })
    expect(gl.calls.at(-1)).toBe('loseContext')
  })

  it('settles a little after the nominal time when no frame comes (a hidden window), and when unmounted', async () => {
    const gl = fakeGl()
    const { handle, view } = mount(gl.context)
    runFrame(0)
    const stalled = handle.current!.blowAway()
    await act(async () => {
      await vi.advanceTimersByTimeAsync(BLOW_AWAY_NOMINAL_MS + FRAME_GRACE_MS - 1)
    })
    expect(await settled(stalled)).toBe(false)
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1)
    })
    expect(await settled(stalled)).toBe(true)
    view.unmount()

    const again = mount(fakeGl().context)
    runFrame(0)
    const waiting = again.handle.current!.blowAway()
    again.view.unmount()
    expect(await settled(waiting)).toBe(true)
  })

  it('taps through haptic_feedback "generic" when the pointer comes to rest on a point', async () => {
    const bridge = createFakeBridge()
    setBridge(bridge)
    const gl = fakeGl()
    let uploaded: Float32Array | null = null
    const context = new Proxy(gl.context, {
      get(target, name: string) {
        if (name === 'bufferSubData')
          return (_: number, __: number, data: Float32Array) => {
            uploaded ??= data.slice()
          }
        return Reflect.get(target, name) as unknown
      },
    })
    mount(context)
    runFrame(0)
    // The innermost ring's first point, as the first frame put it.
    const [x, y] = [uploaded![0]!, uploaded![1]!]
    act(() => {
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y }))
    })
    for (let t = 16; t < 400; t += 16) runFrame(t)
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0)
    })
    // Neighbouring points pulled towards the pointer may tap too; the rule itself is the swirl's.
    const taps = bridge.native.callsOf('haptic_feedback').map((call) => call.args)
    expect(taps.length).toBeGreaterThan(0)
    expect(taps.every((args) => JSON.stringify(args) === '{"pattern":"generic"}')).toBe(true)
  })
})
