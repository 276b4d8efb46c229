import { describe, expect, it } from 'vitest'
import type { IssueDto } from '../shared/bridge'
import {
  buildPopoverModel,
  formatPopoverElapsed,
  formatShortDuration,
  goalProgress,
  longSessionLevel,
  type PopoverModelInput,
} from './model'

const NOW = Date.UTC(2025, 5, 15, 12)
const issue = (key: string, statusCategory?: string): IssueDto => ({
  issueKey: key,
  issueId: key.replace(/\D/g, ''),
  summary: `Summary of ${key}`,
  ...(statusCategory ? { statusCategory } : {}),
})

function input(over: Partial<PopoverModelInput> = {}): PopoverModelInput {
  return {
    now: NOW,
    timerIssueKey: null,
    timerIssueId: null,
    timerStartedAtMs: null,
    timerSummary: null,
    timerComment: null,
    activeBrowserIssue: null,
    otherBrowserIssues: [],
    recentIssues: [],
    todayTotalSeconds: 0,
    dailyGoalHours: null,
    widgetFormat: 'hh:mm:ss',
    ...over,
  }
}

const running = (key = 'KV-9') => ({ timerIssueKey: key, timerIssueId: '9', timerStartedAtMs: NOW - 90_000 })
const keys = (rows: { issueKey: string }[]) => rows.map((row) => row.issueKey)

describe('formatters', () => {
  it.each([
    ['hh:mm:ss', 3_723, '01:02:03'],
    ['hh:mm', 3_723, '01:02'],
    ['hm_long', 3_723, '1h 02m 03s'],
    ['h_long', 3_723, '1h 02m'],
    ['hh:mm:ss', 123 * 3600, '123:00:00'],
    ['hh:mm:ss', -5, '00:00:00'],
    ['hm_long', 59.9, '0h 00m 59s'],
  ] as const)('formatPopoverElapsed %s of %d s is %s', (format, seconds, text) => {
    expect(formatPopoverElapsed(seconds, format)).toBe(text)
  })

  it.each([
    [0, '0m'],
    [45 * 60, '45m'],
    [3_900, '1h 05m'],
    [12 * 3600 + 1800, '12h 30m'],
    [-10, '0m'],
  ])('formatShortDuration %d s is %s', (s, text) => {
    expect(formatShortDuration(s)).toBe(text)
  })

  it.each([
    [239, 'none'],
    [240, 'soft'],
    [359, 'soft'],
    [360, 'strong'],
  ] as const)('%d minutes of running: %s', (minutes, level) => {
    expect(longSessionLevel(minutes * 60)).toBe(level)
  })

  it.each([
    [9 * 3600, 8, { percent: 100, reached: true, label: '9h 00m / 8h' }],
    [2 * 3600, 8, { percent: 25, reached: false, label: '2h 00m / 8h' }],
    [8 * 3600, 8, { percent: 100, reached: true, label: '8h 00m / 8h' }],
    [3600, null, { percent: 0, reached: false, label: '1h 00m / 0h' }],
  ] as const)('today %d s against a goal of %s h', (total, goal, expected) => {
    expect(goalProgress(total, goal)).toEqual(expected)
  })
})

describe('buildPopoverModel', () => {
  it('shows no active row when the active tab shows the running issue, and that key nowhere else', () => {
    const model = buildPopoverModel(
      input({
        ...running('KV-9'),
        activeBrowserIssue: issue('KV-9'),
        otherBrowserIssues: [issue('KV-9'), issue('KV-1')],
        recentIssues: [issue('KV-9'), issue('KV-2')],
      }),
    )
    expect(model.activeBrowserIssue).toBeNull()
    expect(keys(model.otherBrowserIssues)).toEqual(['KV-1'])
    expect(keys(model.recentIssues)).toEqual(['KV-2'])
    expect(model.timer).toMatchObject({
      isRunning: true,
      issueKey: 'KV-9',
      elapsedSeconds: 90,
      elapsedLabel: '00:01:30',
      issueTitle: '',
    })
  })

  it('lists each other tab once, without the active or running key, at most two, first of each key winning', () => {
    const first = { ...issue('KV-3'), summary: 'first' }
    const model = buildPopoverModel(
      input({
        ...running('KV-9'),
        activeBrowserIssue: issue('KV-1'),
        otherBrowserIssues: [
          issue('KV-1'),
          issue('KV-9'),
          first,
          { ...issue('KV-3'), summary: 'second' },
          issue('KV-4'),
          issue('KV-5'),
        ],
      }),
    )
    expect(model.activeBrowserIssue).toMatchObject({ issueKey: 'KV-1', source: 'browser-active', action: 'switch' })
    expect(model.otherBrowserIssues).toMatchObject([
      { issueKey: 'KV-3', title: 'first', source: 'browser' },
      { issueKey: 'KV-4' },
    ])
  })

  it('lists closed recent issues disabled while idle (three at most) and leaves them out while running (two at most)', () => {
    const recent = [issue('KV-1', 'done'), issue('KV-2'), issue('KV-3'), issue('KV-4'), issue('KV-5')]
    const idle = buildPopoverModel(input({ recentIssues: recent }))
    expect(idle.recentIssues.map((r) => [r.issueKey, r.action, r.isClosed])).toEqual([
      ['KV-1', 'disabled', true],
      ['KV-2', 'start', false],
      ['KV-3', 'start', false],
    ])
    const busy = buildPopoverModel(input({ ...running('KV-9'), recentIssues: recent }))
    expect(busy.recentIssues.map((r) => [r.issueKey, r.action])).toEqual([
      ['KV-2', 'switch'],
      ['KV-3', 'switch'],
    ])
  })

  it('never repeats a browser issue under Recent, the active key included even when its row is suppressed', () => {
    const model = buildPopoverModel(
      input({
        ...running('KV-9'),
        activeBrowserIssue: issue('KV-9'),
        otherBrowserIssues: [issue('KV-1')],
        recentIssues: [issue('KV-1'), issue('KV-9'), issue('KV-2')],
      }),
    )
    expect(keys(model.recentIssues)).toEqual(['KV-2'])
  })

  it('counts a timer started before midnight whole into the live seconds, and none while idle', () => {
    const started = NOW - 14 * 3600_000
    const model = buildPopoverModel(
      input({ ...running(), timerStartedAtMs: started, todayTotalSeconds: 600, dailyGoalHours: 8 }),
    )
    expect(model.todayLiveSeconds).toBe(14 * 3600)
    expect(model.todayTotalSeconds).toBe(600)
    expect(model.dailyGoalHours).toBe(8)
    expect(buildPopoverModel(input({ todayTotalSeconds: 600 })).todayLiveSeconds).toBe(0)
  })

  it('shows a ticketless timer as running without a key, every row switching it', () => {
    const model = buildPopoverModel(
      input({
        timerStartedAtMs: NOW - 120_000,
        timerComment: 'call',
        activeBrowserIssue: issue('KV-1'),
        recentIssues: [issue('KV-2')],
      }),
    )
    expect(model.timer).toMatchObject({
      isRunning: true,
      issueKey: null,
      issueId: null,
      elapsedSeconds: 120,
      comment: 'call',
    })
    expect(model.activeBrowserIssue?.action).toBe('switch')
    expect(model.recentIssues.map((r) => r.action)).toEqual(['switch'])
    expect(model.todayLiveSeconds).toBe(120)
  })
})
