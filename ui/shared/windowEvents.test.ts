import { afterEach, describe, expect, it } from 'vitest'
import { emitWindowEvent, onWindowEvent } from './windowEvents'

describe('window events', () => {
  const stops: (() => void)[] = []
  afterEach(() => stops.splice(0).forEach((stop) => stop()))

  it('hands each listener of the name the detail sent, and null for an event without one', () => {
    const days: string[] = []
    const reindexes: unknown[] = []
    stops.push(onWindowEvent('timelog:open-day', (day) => days.push(day)))
    stops.push(onWindowEvent('trigger-reindex', (detail) => reindexes.push(detail)))
    emitWindowEvent('timelog:open-day', '2026-03-02')
    emitWindowEvent('trigger-reindex')
    // A sender outside the helpers (a plain Event) reads as one without a detail.
    window.dispatchEvent(new Event('trigger-reindex'))
    expect(days).toEqual(['2026-03-02'])
    expect(reindexes).toEqual([null, null])
  })

  it('keeps a false or zero detail as sent', () => {
    const heard: unknown[] = []
    stops.push(onWindowEvent('auto-check-updates-changed', (on) => heard.push(on)))
    stops.push(onWindowEvent('pending-drafts-changed', (length) => heard.push(length)))
    emitWindowEvent('auto-check-updates-changed', false)
    emitWindowEvent('pending-drafts-changed', 0)
    expect(heard).toEqual([false, 0])
  })

  it('stops calling a listener once its stop function ran', () => {
    const heard: number[] = []
    const stop = onWindowEvent('pending-drafts-changed', (length) => heard.push(length))
    emitWindowEvent('pending-drafts-changed', 1)
    stop()
    emitWindowEvent('pending-drafts-changed', 2)
    expect(heard).toEqual([1])
  })
})
