// The header label's texts and how it reaches the page: as text nodes, so a key from Jira that looks
// like markup stays text.
import { describe, expect, it } from 'vitest'
import { minutesText, renderLabel, secondsText, updateTimelineLabel, type TimelineLabel } from './label'
import { createTimelineState } from './state'

describe('durations', () => {
  it.each([
    [-5, '0m'],
    [0, '0m'],
    [1, '1m'],
    [59, '59m'],
    [60, '1h'],
    [61, '1h 1m'],
    [125, '2h 5m'],
    [600, '10h'],
  ])('%d minutes read %s', (minutes, text) => {
    expect(minutesText(minutes)).toBe(text)
  })

  it('reads seconds in whole minutes, under a minute as 0m', () => {
    expect([secondsText(59), secondsText(60), secondsText(5399), secondsText(5400)]).toEqual([
      '0m',
      '1m',
      '1h 29m',
      '1h 30m',
    ])
  })
})

describe('renderLabel', () => {
  it('puts keys and summaries in as text, never as markup', () => {
    const el = document.createElement('div')
    const evil = '<img src=x onerror="window.__pwned=1">KV-1'
    const value: TimelineLabel = {
      text: `${evil} · x`,
      parts: [{ text: evil, bold: true }, { text: ' · 09:00' }, { arrow: true }, { text: '<b>10:00</b>' }],
    }
    renderLabel(el, value)
    expect(el.querySelector('img')).toBeNull()
    expect(el.querySelector('b')).toBeNull()
    expect(el.textContent).toBe(`${evil} · 09:00→<b>10:00</b>`)
    expect((el.firstChild as HTMLElement).style.fontWeight).toBe('700')
    expect(el.querySelector('.tl-label-arrow')?.getAttribute('aria-hidden')).toBe('true')
  })

  it('touches the element only when the text changes, and fades as it turns on or off', () => {
    const s = createTimelineState('2026-06-15')
    const el = document.createElement('div')
    s.interaction = { mode: 'hover', startMs: Date.UTC(2026, 5, 15, 9), endMs: Date.UTC(2026, 5, 15, 10) }
    expect(updateTimelineLabel(s, el, 0)).toBe(true)
    expect(s.headerLabelOpacity.target).toBe(1)
    const node = el.firstChild
    expect(updateTimelineLabel(s, el, 10)).toBe(false)
    expect(el.firstChild).toBe(node)
    s.interaction = { mode: 'idle' }
    expect(updateTimelineLabel(s, el, 20)).toBe(true)
    expect(s.headerLabelOpacity.target).toBe(0)
    expect(el.textContent).toBe('')
  })
})
