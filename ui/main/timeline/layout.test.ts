// The timeline's layout on real days in four zones, two of them across a daylight-saving change and
// one offset by half an hour (where local whole hours are not whole hours since the epoch).
import { describe, expect, it } from 'vitest'
import { useTimeZone } from '../../test-support/tz'
import { draftEntry, worklogEntry } from '../../test-support/timelineEntries'
import type { TimeLogEntry } from '../../shared/query/entries'
import {
  computeHourTicks,
  dragRange,
  emptyLayout,
  gapSnapPoints,
  insertingOverlaps,
  localTimeOnDay,
  planGapExtension,
  planOverlapFix,
  pressAnchor,
  proposeGapFill,
  relayoutTimeline,
  snapToNearest,
  timeToX,
  xToTime,
  type TimelineLayout,
} from './layout'

/** Each zone with the days it is checked on: an ordinary summer day and its daylight-saving changes. */
const ZONES: [string, string[]][] = [
  ['UTC', ['2026-06-15']],
  ['Europe/Prague', ['2026-06-15', '2026-03-29', '2026-10-25']],
  ['America/New_York', ['2026-06-15', '2026-03-08', '2026-11-01']],
  ['Asia/Kolkata', ['2026-06-15']],
]

// "HH:mm" (or "HH:mm:ss") on the day, hours past 23 running into the next day; a suffix "-2h" or "+2h"
// moves it by two hours of real time, which is how the open ends reach beyond the span even across a
// daylight-saving change.
type Clock = string
type Range = [Clock, Clock]

interface Case {
  name: string
  /** Entries as [start, end] (a third item "draft" makes it a draft); ids are e1, e2, … */
  entries?: [Clock, Clock, 'draft'?][]
  /** Makes the day today, at this time. */
  now?: Clock
  timerFrom?: Clock
  preview?: Range
  shift?: boolean
  width?: number
  clusters?: [Clock, Clock, number][]
  band?: { starts: Clock[]; leftRounded: boolean[]; rightRounded: boolean[]; rightBordered: boolean[] }
  span?: Range
  free?: [Clock, Clock, boolean][]
  ticks?: { first: Clock; count: number }
  fix?: { cluster: number; gives: Range[] | null }
  clicks?: [Clock, Range | null][]
  presses?: [Clock, Clock][]
  drags?: { anchor: Clock; to: Clock; gives: Range | null; snappedTo: Clock | null }[]
  extensions?: { cluster: number; dir: 'left' | 'right'; gives: [string, Clock, Clock] | null }[]
  overlaps?: boolean
}

const CASES: Case[] = [
  {
    name: 'half an hour of overlap joins two entries; the fix lays them end to end in proportion',
    entries: [
      ['09:00', '10:00'],
      ['09:30', '10:30'],
    ],
    clusters: [['09:00', '10:30', 2]],
    fix: {
      cluster: 0,
      gives: [
        ['09:00', '09:45'],
        ['09:45', '10:30'],
      ],
    },
  },
  {
    name: 'a fix keeps order and shares of three members, the last taking the remainder',
    entries: [
      ['09:00', '10:00'],
      ['09:20', '09:50'],
      ['09:40', '10:10'],
    ],
    clusters: [['09:00', '10:10', 3]],
    fix: {
      cluster: 0,
      gives: [
        ['09:00', '09:35'],
        ['09:35', '09:52:30'],
        ['09:52:30', '10:10'],
      ],
    },
  },
  {
    name: 'a 4-minute overlap stays two clusters, drawn overlapping and unsnapped',
    entries: [
      ['09:00', '10:00'],
      ['09:56', '11:00'],
    ],
    clusters: [
      ['09:00', '10:00', 1],
      ['09:56', '11:00', 1],
    ],
    band: {
      starts: ['09:00', '09:56'],
      leftRounded: [true, true],
      rightRounded: [true, true],
      rightBordered: [true, true],
    },
    fix: { cluster: 0, gives: null },
  },
  {
    name: 'a 5-minute overlap that is the whole shorter entry joins',
    entries: [
      ['09:00', '10:00'],
      ['09:50', '09:55'],
    ],
    clusters: [['09:00', '10:00', 2]],
  },
  {
    name: 'a 10-minute entry inside a 3-hour one joins it',
    entries: [
      ['09:00', '12:00'],
      ['10:00', '10:10'],
    ],
    clusters: [['09:00', '12:00', 2]],
  },
  {
    name: 'a zero-length entry never joins',
    entries: [
      ['09:00', '10:00'],
      ['09:30', '09:30'],
    ],
    clusters: [
      ['09:00', '10:00', 1],
      ['09:30', '09:30', 1],
    ],
  },
  {
    name: 'a 4-minute gap snaps into one band with no free interval between',
    entries: [
      ['09:00', '10:00'],
      ['10:04', '11:00'],
    ],
    clusters: [
      ['09:00', '10:00', 1],
      ['10:04', '11:00', 1],
    ],
    band: {
      starts: ['09:00', '10:00'],
      leftRounded: [true, false],
      rightRounded: [false, true],
      rightBordered: [false, true],
    },
    free: [
      ['05:30-2h', '09:00', false],
      ['11:00', '22:00+2h', false],
    ],
    extensions: [
      { cluster: 0, dir: 'right', gives: null },
      { cluster: 1, dir: 'left', gives: null },
    ],
  },
  {
    name: 'an empty day spans 05:30 to 22:00 with one open interval; clicks snap to local whole hours',
    span: ['05:30', '22:00'],
    free: [['05:30-2h', '22:00+2h', false]],
    ticks: { first: '06:00', count: 17 },
    clicks: [
      ['14:10', ['13:40', '14:40']],
      ['14:28', ['14:00', '15:00']],
      ['14:35', ['14:05', '15:05']],
    ],
    presses: [
      ['14:01', '14:00'],
      ['14:02', '14:00'],
      ['14:03', '14:03'],
    ],
    overlaps: false,
  },
  {
    name: 'a narrow bar puts ticks two hours apart',
    width: 600,
    ticks: { first: '06:00', count: 9 },
  },
  {
    name: 'today before 05:30 the span starts 30 minutes before now',
    now: '04:10',
    span: ['03:40', '22:00'],
    free: [['03:40-2h', '22:00+2h', false]],
  },
  {
    name: 'an entry at 04:00 widens the span to 03:30, one ending at 23:00 to 23:30',
    entries: [
      ['04:00', '05:00'],
      ['22:00', '23:00'],
    ],
    span: ['03:30', '23:30'],
    extensions: [
      { cluster: 0, dir: 'left', gives: null },
      { cluster: 0, dir: 'right', gives: ['e1', '04:00', '22:00'] },
      { cluster: 1, dir: 'right', gives: null },
    ],
  },
  {
    name: 'clicks in a free interval from 12:00 to 18:00 centre, clamp and snap an hour',
    entries: [
      ['11:00', '12:00'],
      ['18:00', '19:00'],
    ],
    free: [
      ['05:30-2h', '11:00', false],
      ['12:00', '18:00', false],
      ['19:00', '22:00+2h', false],
    ],
    clicks: [
      ['14:10', ['13:40', '14:40']],
      ['14:28', ['14:00', '15:00']],
      ['12:10', ['12:00', '13:00']],
      ['17:55', ['17:00', '18:00']],
      ['11:30', null],
    ],
    drags: [
      { anchor: '14:00', to: '16:20', gives: ['14:00', '16:20'], snappedTo: null },
      { anchor: '14:00', to: '16:58', gives: ['14:00', '17:00'], snappedTo: '17:00' },
      { anchor: '14:00', to: '20:30', gives: ['14:00', '18:00'], snappedTo: null },
      { anchor: '14:00', to: '10:00', gives: ['12:00', '14:00'], snappedTo: null },
      { anchor: '14:00', to: '12:02', gives: ['12:00', '14:00'], snappedTo: '12:00' },
      { anchor: '11:30', to: '14:00', gives: null, snappedTo: null },
    ],
  },
  {
    name: 'a click in a 2-hour gap between blocks proposes the whole gap; inner ends extend into it',
    entries: [
      ['08:00', '10:00'],
      ['12:00', '13:00', 'draft'],
    ],
    clicks: [['11:00', ['10:00', '12:00']]],
    extensions: [
      { cluster: 0, dir: 'left', gives: null },
      { cluster: 0, dir: 'right', gives: ['e1', '08:00', '12:00'] },
      { cluster: 1, dir: 'left', gives: ['e2', '10:00', '13:00'] },
      { cluster: 1, dir: 'right', gives: null },
    ],
  },
  {
    name: 'an overlap cluster extends its earliest-starting and latest-ending members',
    entries: [
      ['06:00', '07:00'],
      ['09:00', '10:00'],
      ['09:30', '11:00'],
      ['12:00', '13:00'],
    ],
    extensions: [
      { cluster: 1, dir: 'left', gives: ['e2', '07:00', '10:00'] },
      { cluster: 1, dir: 'right', gives: ['e3', '09:30', '12:00'] },
    ],
  },
  {
    name: 'the running timer is a block up to now and widens the span past 22:00',
    now: '22:40',
    timerFrom: '21:00',
    entries: [['19:00', '20:00']],
    span: ['05:30', '23:10'],
    free: [
      ['05:30-2h', '19:00', false],
      ['20:00', '21:00', true],
      ['22:40', '23:10+2h', true],
    ],
    extensions: [{ cluster: 0, dir: 'right', gives: ['e1', '19:00', '21:00'] }],
  },
  {
    name: 'the preview occupies its time and counts as overlapping beyond 2 minutes',
    entries: [['09:00', '10:00']],
    preview: ['09:50', '11:00'],
    free: [
      ['05:30-2h', '09:00', false],
      ['11:00', '22:00+2h', false],
    ],
    overlaps: true,
  },
  {
    name: 'a preview overlapping by exactly 2 minutes does not count',
    entries: [['09:00', '10:00']],
    preview: ['09:58', '11:00'],
    overlaps: false,
  },
  {
    name: 'a preview that ends before it starts runs into the next day and widens the span',
    preview: ['23:00', '00:30'],
    span: ['05:30', '25:00'],
  },
  {
    name: 'with Shift the preview leaves its time free and a click proposes a line',
    entries: [['09:00', '10:00']],
    preview: ['10:00', '11:00'],
    shift: true,
    free: [
      ['05:30-2h', '09:00', false],
      ['10:00', '22:00+2h', false],
    ],
    clicks: [['14:10', ['14:10', '14:10']]],
  },
]

function clockOf(day: string) {
  return (clock: Clock): number => {
    const shift = /([+-])2h$/.exec(clock)
    const [h, m, s] = clock
      .replace(/[+-]2h$/, '')
      .split(':')
      .map(Number)
    const base = localTimeOnDay(day, h!, m!) + (s ?? 0) * 1000
    return shift ? base + (shift[1] === '+' ? 1 : -1) * 2 * 3_600_000 : base
  }
}

function buildLayout(
  c: Case,
  day: string,
): { layout: TimelineLayout; at: (clock: Clock) => number; entries: TimeLogEntry[] } {
  const at = clockOf(day)
  const entries = (c.entries ?? []).map(([s, e, kind], i) => {
    const id = `e${i + 1}`
    const sec = (at(e) - at(s)) / 1000
    return kind === 'draft' ? draftEntry(id, at(s), sec) : worklogEntry(id, at(s), sec)
  })
  const layout = emptyLayout(day, c.width ?? 640)
  layout.entries = [...entries].reverse() // the time log hands them newest first
  layout.shiftHeld = c.shift ?? false
  if (c.preview) layout.inserting = { dateStr: day, startTime: at(c.preview[0]), endTime: at(c.preview[1]) }
  if (c.timerFrom)
    layout.timerState = { isRunning: true, issueKey: 'KV-9', issueId: '9', startedAt: at(c.timerFrom), comment: null }
  // Not today unless the case says so: a moment a year later.
  relayoutTimeline(layout, c.now ? at(c.now) : at('12:00') + 365 * 24 * 3_600_000)
  return { layout, at, entries }
}

describe.each(ZONES)('day timeline layout in %s', (zone, days) => {
  describe.each(days)('on %s', (day) => {
    it.each(CASES.map((c) => [c.name, c] as const))('%s', (_name, c) => {
      useTimeZone(zone)
      const { layout, at } = buildLayout(c, day)
      const range = (r: Range) => ({ startMs: at(r[0]), endMs: at(r[1]) })

      if (c.clusters) {
        expect(layout.clusters.map((cl) => [cl.startMs, cl.endMs, cl.members.length])).toEqual(
          c.clusters.map(([s, e, n]) => [at(s), at(e), n]),
        )
      }
      if (c.band) {
        expect(layout.snappedStarts).toEqual(c.band.starts.map(at))
        expect(layout.snappedEnds).toEqual(layout.clusters.map((cl) => cl.endMs))
        expect(layout.leftRounded).toEqual(c.band.leftRounded)
        expect(layout.rightRounded).toEqual(c.band.rightRounded)
        expect(layout.rightBordered).toEqual(c.band.rightBordered)
      }
      if (c.span) expect([layout.rangeStartMs, layout.rangeEndMs]).toEqual(c.span.map(at))
      if (c.free)
        expect(layout.freeIntervals).toEqual(c.free.map(([s, e, isShort]) => ({ start: at(s), end: at(e), isShort })))
      if (c.ticks) {
        expect(layout.hourTicks[0]).toBe(at(c.ticks.first))
        expect(layout.hourTicks).toHaveLength(c.ticks.count)
        for (const tick of layout.hourTicks) expect(new Date(tick).getMinutes()).toBe(0)
      }
      if (c.fix) {
        const plan = planOverlapFix(layout.clusters[c.fix.cluster]!)
        expect(plan?.map((p) => [p.newStartMs, p.newEndMs]) ?? null).toEqual(
          c.fix.gives?.map(([s, e]) => [at(s), at(e)]) ?? null,
        )
      }
      for (const [click, gives] of c.clicks ?? []) {
        expect(proposeGapFill(layout, at(click)), `click at ${click}`).toEqual(gives ? range(gives) : null)
      }
      for (const [press, anchor] of c.presses ?? [])
        expect(pressAnchor(layout, at(press)), `press at ${press}`).toBe(at(anchor))
      for (const d of c.drags ?? []) {
        expect(dragRange(layout, at(d.anchor), at(d.to)), `drag ${d.anchor} → ${d.to}`).toEqual(
          d.gives ? { ...range(d.gives), snappedTo: d.snappedTo ? at(d.snappedTo) : null } : null,
        )
      }
      for (const x of c.extensions ?? []) {
        expect(planGapExtension(layout, x.cluster, x.dir), `cluster ${x.cluster} ${x.dir}`).toEqual(
          x.gives ? { entryId: x.gives[0], newStartMs: at(x.gives[1]), newEndMs: at(x.gives[2]) } : null,
        )
      }
      if (c.overlaps !== undefined) expect(insertingOverlaps(layout)).toBe(c.overlaps)
    })
  })
})

describe('snapping to local whole hours', () => {
  it.each(ZONES.map(([zone]) => zone))(
    'every snap point inside an open interval is a local whole hour in %s',
    (zone) => {
      useTimeZone(zone)
      const at = clockOf('2026-06-15')
      const points = gapSnapPoints({ start: at('03:30'), end: at('24:00'), isShort: false }, at('05:30'), at('22:00'))
      expect(points.map((p) => new Date(p).toTimeString().slice(0, 5))).toEqual(
        Array.from({ length: 20 }, (_, i) => `${String(i + 4).padStart(2, '0')}:00`).concat('00:00'),
      )
    },
  )

  it('closed ends come first and ties go to the first point', () => {
    expect(snapToNearest(100, [90, 110], 10)).toBe(90)
    expect(snapToNearest(100, [110, 90], 10)).toBe(110)
    expect(snapToNearest(100, [80, 120], 10)).toBe(100)
    expect(snapToNearest(100, [100 + 10, 100 + 11], 10)).toBe(110)
  })
})

describe('bar geometry', () => {
  const layout = { rangeStartMs: 1000, rangeEndMs: 2000, cssWidth: 500 }

  it.each([
    [1000, 0],
    [1500, 250],
    [2000, 500],
    [0, -2],
    [5000, 502],
  ])('time %d is at x %d, held within two pixels of the bar', (t, x) => {
    expect(timeToX(layout, t)).toBe(x)
  })

  it.each([
    [0, 1000],
    [250, 1500],
    [500, 2000],
    [-40, 1000],
    [900, 2000],
  ])('x %d reads as time %d, held within the span', (x, t) => {
    expect(xToTime(layout, x)).toBe(t)
  })

  it('an empty span puts everything at 0 and a zero width does not divide by zero', () => {
    expect(timeToX({ rangeStartMs: 5, rangeEndMs: 5, cssWidth: 500 }, 9)).toBe(0)
    expect(xToTime({ rangeStartMs: 0, rangeEndMs: 100, cssWidth: 0 }, 0.5)).toBe(50)
    expect(computeHourTicks(5, 5, 500)).toEqual([])
  })
})
