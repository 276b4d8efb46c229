// The pointer machine driven without a DOM: a test clock and timers, synthetic pointer events, and the
// frame's hover update run where the page would run a frame.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useTimeZone } from '../../test-support/tz'
import { draftEntry, worklogEntry } from '../../test-support/timelineEntries'
import type { LivePreview } from './records'
import { applyTimelineInputs, relayoutWithPreview, runTimelineFrame, type TimelineInputs } from './frame'
import {
  onPointerCancel,
  onPointerDown,
  onPointerEnter,
  onPointerLeave,
  onPointerMove,
  onPointerUp,
  setShiftHeld,
  type TimelineEnv,
} from './interaction'
import { timelineLabel, updateTimelineLabel } from './label'
import { localTimeOnDay, timeToX } from './layout'
import { createTimelineState, type TimelineState } from './state'

const DAY = '2026-06-15'
const MID_BAND = 20

function at(clock: string): number {
  const [h, m] = clock.split(':').map(Number)
  return localTimeOnDay(DAY, h!, m!)
}

/**
 * A timeline 990 px wide over 05:30–22:00 (60 px an hour, a pixel a minute) with blocks at
 * 08:00–09:00 (w1), 12:00–13:00 (w2), an overlap 15:00–16:00 (w3) with 15:30–16:30 (w4), and a draft
 * 18:00–19:00 (d1). Free: the open start, 09:00–12:00 (3 h, long), 13:00–15:00 and 16:30–18:00
 * (short), and the open end from 19:00.
 */
function setup(extra: Partial<TimelineInputs> = {}) {
  let now = 1_000
  let seq = 0
  const timers = new Map<number, { due: number; fn: () => void }>()
  const haptics: string[] = []
  const captured = new Set<number>()
  let frames = 0
  const env: TimelineEnv = {
    now: () => now,
    // Not today: the layout has no now line and no timer.
    wallNow: () => at('12:00') + 30 * 24 * 3_600_000,
    setTimeout: (fn, ms) => {
      const id = ++seq
      timers.set(id, { due: now + ms, fn })
      return id as unknown as ReturnType<typeof setTimeout>
    },
    clearTimeout: (id) => {
      timers.delete(id as unknown as number)
    },
    haptic: (pattern) => {
      haptics.push(pattern)
    },
    requestFrame: () => {
      frames++
    },
    capturePointer: (id) => {
      captured.add(id)
    },
    releasePointer: (id) => {
      captured.delete(id)
    },
  }
  const calls = {
    onGapClick: vi.fn<(s: number, e: number) => void>(),
    onBlockSelect: vi.fn<(id: string) => void>(),
    onArrowClick: vi.fn<(id: string, s: number, e: number) => void>(),
    onOverlapFix: vi.fn(),
    onHoverChange: vi.fn(),
  }
  const s: TimelineState = createTimelineState(DAY)
  const inputs: TimelineInputs = {
    day: DAY,
    entries: [
      worklogEntry('w1', at('08:00'), 3600),
      worklogEntry('w2', at('12:00'), 3600, 'KV-2'),
      worklogEntry('w3', at('15:00'), 3600, 'KV-3'),
      worklogEntry('w4', at('15:30'), 3600, 'KV-4'),
      draftEntry('d1', at('18:00'), 3600),
    ],
    selectedEntryId: null,
    inserting: null,
    timerState: null,
    ...calls,
    ...extra,
  }
  applyTimelineInputs(s, env, inputs)
  s.cssWidth = 990
  relayoutWithPreview(s, env, true)

  const x = (clock: string) => timeToX(s, at(clock))
  const ev = (px: number, py = MID_BAND) => ({ x: px, y: py, pointerId: 1, button: 0, buttons: 1 })
  const frame = () =>
    runTimelineFrame(
      s,
      env,
      () => {},
      () => updateTimelineLabel(s, null, now),
    )
  const advance = (ms: number) => {
    const until = now + ms
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.due <= until).sort((a, b) => a[1].due - b[1].due)[0]
      if (!due) break
      timers.delete(due[0])
      now = due[1].due
      due[1].fn()
    }
    now = until
  }
  const hoverAt = (px: number, py = MID_BAND) => {
    onPointerMove(s, env, { ...ev(px, py), buttons: 0 })
    frame()
  }
  const update = (patch: Partial<TimelineInputs>) => {
    Object.assign(inputs, patch)
    applyTimelineInputs(s, env, { ...inputs })
  }
  return { s, env, x, ev, frame, advance, hoverAt, update, haptics, captured, calls, frames: () => frames }
}

afterEach(() => vi.restoreAllMocks())

describe('pointer on free space', () => {
  it('a quick click fills the hover proposal', () => {
    const t = setup()
    t.hoverAt(t.x('10:10'))
    expect(t.s.interaction).toEqual({ mode: 'hover', startMs: at('09:40'), endMs: at('10:40') })
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    t.advance(50)
    onPointerUp(t.s, t.env, t.ev(t.x('10:10')))
    expect(t.calls.onGapClick).toHaveBeenCalledExactlyOnceWith(at('09:40'), at('10:40'))
    expect(t.s.heldGhost).toEqual({ startMs: at('09:40'), endMs: at('10:40'), isDrag: false })
    expect(t.s.interaction.mode).toBe('idle')
    expect(t.s.snapNextInserting).toBe(true)
    expect(t.haptics).not.toContain('levelChange')
  })

  it('a press held 80 ms still becomes a drag; released in place it fills the proposal there', () => {
    const t = setup()
    t.hoverAt(t.x('10:10'))
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    t.advance(79)
    expect(t.s.interaction.mode).toBe('hover')
    t.advance(1)
    expect(t.s.interaction).toEqual({ mode: 'drag', anchorMs: at('10:10'), startMs: at('10:10'), endMs: at('10:10') })
    expect(t.captured.has(1)).toBe(true)
    expect(t.haptics).toEqual(['levelChange'])
    t.frame()
    onPointerUp(t.s, t.env, t.ev(t.x('10:10')))
    expect(t.calls.onGapClick).toHaveBeenCalledExactlyOnceWith(at('09:40'), at('10:40'))
    expect(t.haptics).toEqual(['levelChange', 'levelChange'])
    expect(t.captured.size).toBe(0)
  })

  it('a 5 px move starts a drag at once, and the release fills the drawn range', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('10:10') + 5))
    expect(t.s.interaction.mode).toBe('drag')
    onPointerMove(t.s, t.env, t.ev(t.x('10:50')))
    t.frame()
    expect(t.s.interaction).toMatchObject({ startMs: at('10:10'), endMs: at('10:50') })
    expect(timelineLabel(t.s).text).toBe('10:10 – 10:50 · 40m')
    onPointerUp(t.s, t.env, t.ev(t.x('10:50')))
    expect(t.calls.onGapClick).toHaveBeenCalledExactlyOnceWith(at('10:10'), at('10:50'))
    expect(t.s.heldGhost?.isDrag).toBe(true)
  })

  it('a 4 px move is still a click', () => {
    const t = setup()
    t.hoverAt(t.x('10:10'))
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('10:10'), MID_BAND + 4))
    expect(t.s.interaction.mode).toBe('hover')
  })

  it('a drag under a minute fills nothing and leaves the proposal as the hover', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('10:10'), MID_BAND + 5))
    t.frame()
    expect(timelineLabel(t.s).text).toBe('Drawing…')
    onPointerUp(t.s, t.env, t.ev(t.x('10:10'), MID_BAND + 5))
    expect(t.calls.onGapClick).not.toHaveBeenCalled()
    expect(t.s.interaction).toEqual({ mode: 'hover', startMs: at('09:40'), endMs: at('10:40') })
  })

  it('a drag that left the canvas and came back fills nothing and fades out', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('10:40')))
    t.frame()
    onPointerMove(t.s, t.env, t.ev(t.x('10:40'), -30))
    onPointerLeave(t.s, t.env) // ignored while dragging
    expect(t.s.interaction.mode).toBe('drag')
    onPointerMove(t.s, t.env, t.ev(t.x('11:00')))
    t.frame()
    onPointerUp(t.s, t.env, t.ev(t.x('11:00')))
    expect(t.calls.onGapClick).not.toHaveBeenCalled()
    expect(t.s.ghostFadeOut).toMatchObject({ startMs: at('10:10'), endMs: at('11:00'), isDrag: true })
    expect(t.s.interaction.mode).toBe('idle')
  })

  it('a drag is held inside its free interval', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('14:30')))
    t.frame()
    onPointerMove(t.s, t.env, t.ev(t.x('07:00')))
    t.frame()
    expect(t.s.interaction).toMatchObject({ startMs: at('09:00'), endMs: at('10:10') })
    onPointerMove(t.s, t.env, t.ev(t.x('13:30')))
    t.frame()
    onPointerUp(t.s, t.env, t.ev(t.x('13:30')))
    expect(t.calls.onGapClick).toHaveBeenCalledExactlyOnceWith(at('10:10'), at('12:00'))
  })

  it('with Shift a click proposes a line and fills nothing, while a Shift-drag fills', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    t.hoverAt(t.x('20:10'))
    expect(t.s.interaction).toEqual({ mode: 'hover', startMs: at('20:10'), endMs: at('20:10') })
    onPointerDown(t.s, t.env, t.ev(t.x('20:10')))
    onPointerUp(t.s, t.env, t.ev(t.x('20:10')))
    expect(t.calls.onGapClick).not.toHaveBeenCalled()
    onPointerDown(t.s, t.env, t.ev(t.x('20:10')))
    onPointerMove(t.s, t.env, t.ev(t.x('21:10')))
    t.frame()
    onPointerUp(t.s, t.env, t.ev(t.x('21:10')))
    expect(t.calls.onGapClick).toHaveBeenCalledExactlyOnceWith(at('20:10'), at('21:10'))
  })

  it('while the add-entry form previews a range, hovering shows no proposal', () => {
    const preview: LivePreview = { dateStr: DAY, startTime: at('20:00'), endTime: at('21:00') }
    const t = setup({ inserting: preview })
    t.hoverAt(t.x('10:10'))
    expect(t.s.interaction.mode).toBe('idle')
    expect(t.s.insertingLeftPx.value).toBeCloseTo(t.x('20:00'), 6)
  })

  it('leaving and cancelling drop the hover and any pending press', () => {
    const t = setup()
    t.hoverAt(t.x('10:10'))
    t.advance(200)
    t.frame() // the ghost has faded in
    onPointerLeave(t.s, t.env)
    expect(t.s.interaction.mode).toBe('idle')
    expect(t.s.latestPointer).toBeNull()
    expect(t.s.ghostFadeOut).toMatchObject({ startMs: at('09:40'), endMs: at('10:40') })
    onPointerEnter(t.s, t.env, t.ev(t.x('10:10')))
    onPointerDown(t.s, t.env, t.ev(t.x('10:10')))
    onPointerCancel(t.s, t.env, t.ev(t.x('10:10')))
    t.advance(200)
    expect(t.s.interaction.mode).toBe('idle')
    onPointerUp(t.s, t.env, t.ev(t.x('10:10')))
    expect(t.calls.onGapClick).not.toHaveBeenCalled()
  })
})

describe('pointer on blocks', () => {
  it('a click selects the block, except on the block whose selection the press cleared', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('12:30')))
    onPointerUp(t.s, t.env, t.ev(t.x('12:30')))
    expect(t.calls.onBlockSelect).toHaveBeenCalledExactlyOnceWith('w2')
    t.update({ selectedEntryId: 'w2' })
    onPointerDown(t.s, t.env, t.ev(t.x('12:30')))
    t.update({ selectedEntryId: null }) // the row lost the focus to the canvas
    onPointerUp(t.s, t.env, t.ev(t.x('12:30')))
    expect(t.calls.onBlockSelect).toHaveBeenCalledTimes(1)
    onPointerDown(t.s, t.env, t.ev(t.x('12:30')))
    onPointerUp(t.s, t.env, t.ev(t.x('10:00'))) // released off the block
    expect(t.calls.onBlockSelect).toHaveBeenCalledTimes(1)
  })

  it('a click on an overlap selects its first member', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('16:00')))
    onPointerUp(t.s, t.env, t.ev(t.x('16:00')))
    expect(t.calls.onBlockSelect).toHaveBeenCalledExactlyOnceWith('w3')
  })

  it('Shift-click on an overlap applies the fix; released elsewhere it applies none', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    onPointerDown(t.s, t.env, t.ev(t.x('15:45')))
    onPointerUp(t.s, t.env, t.ev(t.x('10:00')))
    expect(t.calls.onOverlapFix).not.toHaveBeenCalled()
    onPointerDown(t.s, t.env, t.ev(t.x('15:45')))
    onPointerUp(t.s, t.env, t.ev(t.x('16:10')))
    expect(t.calls.onOverlapFix).toHaveBeenCalledExactlyOnceWith([
      { entryId: 'w3', newStartMs: at('15:00'), newEndMs: at('15:45') },
      { entryId: 'w4', newStartMs: at('15:45'), newEndMs: at('16:30') },
    ])
    expect(t.haptics).toEqual(['alignment'])
    expect(t.calls.onBlockSelect).not.toHaveBeenCalled()
  })

  it('Shift-press at a block end stretches it into the gap; the outer end of the day offers nothing', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    onPointerDown(t.s, t.env, t.ev(t.x('09:00') - 10))
    onPointerUp(t.s, t.env, t.ev(t.x('09:00') - 10))
    expect(t.calls.onArrowClick).toHaveBeenCalledExactlyOnceWith('w1', at('08:00'), at('12:00'))
    onPointerDown(t.s, t.env, t.ev(t.x('08:00') + 10))
    onPointerUp(t.s, t.env, t.ev(t.x('08:00') + 10))
    expect(t.calls.onArrowClick).toHaveBeenCalledTimes(1)
    expect(t.calls.onBlockSelect).toHaveBeenCalledExactlyOnceWith('w1') // no extension: a plain block click
  })

  it('reports an overlap under the pointer for the tooltip, and labels blocks with their keys', () => {
    const t = setup()
    t.hoverAt(t.x('15:45'))
    expect(t.calls.onHoverChange).toHaveBeenLastCalledWith(
      expect.objectContaining({ kind: 'cluster', leftPx: t.x('15:00') }),
    )
    expect(timelineLabel(t.s).text).toBe('2 overlapping entries')
    t.hoverAt(t.x('12:30'))
    expect(t.calls.onHoverChange).toHaveBeenLastCalledWith(null)
    expect(timelineLabel(t.s).text).toBe('KV-2 · 12:00 – 13:00 · 1h')
    t.hoverAt(t.x('18:30'))
    expect(timelineLabel(t.s).text).toBe('Tracking · 18:00 – 19:00 · 1h')
  })
})

describe('Shift hovers', () => {
  it('an arrow hover names the planned change and plays once as it begins', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    t.hoverAt(t.x('09:00') - 5)
    expect([t.s.hoveredArrowDir, t.s.hoveredArrowClusterIdx]).toEqual(['right', 0])
    expect(timelineLabel(t.s).text).toBe('KV-1 · 08:00 – 09:00 · 1h → 08:00 – 12:00 · 4h')
    t.hoverAt(t.x('09:00') - 6)
    expect(t.haptics).toEqual(['alignment'])
  })

  it('over an overlap it offers the fix', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    t.hoverAt(t.x('15:45'))
    expect(timelineLabel(t.s).text).toBe('Fix 2 overlapping entries · click to apply')
    expect(t.s.overlapHoverTween.target).toBe(1)
  })

  it('between two blocks it previews a split, and no click acts on it', () => {
    const t = setup()
    setShiftHeld(t.s, t.env, true)
    t.hoverAt(t.x('10:30'))
    expect(t.s.shiftGapHoverActive).toBe(true)
    expect(t.s.shiftGapHoverFi).toMatchObject({ start: at('09:00'), end: at('12:00') })
    expect(timelineLabel(t.s).text).toBe('KV-1 · 08:00 → 10:30 → 13:00 · KV-2')
    t.hoverAt(t.x('20:30'))
    expect(t.s.shiftGapHoverActive).toBe(false)
  })

  it('a Shift press with the pointer on the bar cross-fades the ghost and resumes the hover after 110 ms', () => {
    const t = setup()
    t.hoverAt(t.x('20:10'))
    setShiftHeld(t.s, t.env, true)
    expect(t.s.crossFadePinned).toBe(true)
    t.frame()
    expect(t.s.interaction).toMatchObject({ mode: 'hover', startMs: at('19:40') })
    t.advance(110)
    expect(t.s.crossFadePinned).toBe(false)
    expect(t.s.interaction).toEqual({ mode: 'hover', startMs: at('20:10'), endMs: at('20:10') })
  })
})

describe('haptics of the hover', () => {
  it('plays once on entering a short interval and on touching a closed edge', () => {
    const t = setup()
    t.hoverAt(t.x('14:00'))
    t.hoverAt(t.x('14:20'))
    expect(t.haptics).toEqual(['alignment'])
    // 11:00–12:00 after clamping: the interval's closed end, and a whole hour that is no edge.
    t.hoverAt(t.x('11:40'))
    expect(t.haptics).toEqual(['alignment', 'alignment', 'alignment'])
    t.hoverAt(t.x('11:50'))
    expect(t.haptics).toHaveLength(3)
  })

  it.each(['UTC', 'Asia/Kolkata'])('plays on a local whole hour in %s', (zone) => {
    useTimeZone(zone)
    const t = setup()
    t.hoverAt(t.x('10:28')) // proposes 10:00–11:00
    expect(t.s.interaction).toMatchObject({ startMs: at('10:00'), endMs: at('11:00') })
    expect(t.haptics).toEqual(['alignment'])
    t.hoverAt(t.x('10:29'))
    expect(t.haptics).toEqual(['alignment'])
    t.hoverAt(t.x('10:45')) // 10:15–11:15: no hour
    t.hoverAt(t.x('10:29'))
    expect(t.haptics).toEqual(['alignment', 'alignment'])
  })

  it('a drag ticks on every new 10-minute slot and on each new snap point', () => {
    const t = setup()
    onPointerDown(t.s, t.env, t.ev(t.x('10:12')))
    onPointerMove(t.s, t.env, t.ev(t.x('10:25')))
    t.frame() // slot 10:20
    onPointerMove(t.s, t.env, t.ev(t.x('10:27')))
    t.frame() // same slot
    onPointerMove(t.s, t.env, t.ev(t.x('10:58')))
    t.frame() // snaps to 11:00
    onPointerMove(t.s, t.env, t.ev(t.x('11:01')))
    t.frame() // still 11:00
    expect(t.haptics).toEqual(['levelChange', 'alignment', 'alignment'])
  })
})

describe('the frame loop', () => {
  it('stops asking for frames once nothing changes', () => {
    const t = setup()
    let draws = 0
    const run = () =>
      runTimelineFrame(
        t.s,
        t.env,
        () => {
          draws++
        },
        () => updateTimelineLabel(t.s, null, t.env.now()),
      )
    run()
    const before = t.frames()
    t.advance(1000)
    run()
    expect(t.frames()).toBe(before)
    const drawn = draws
    run()
    expect(draws).toBe(drawn)
  })
})
