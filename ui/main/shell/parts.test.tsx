// The small pieces of the shell: the ring's count, the shortcut panel's delay, the offline texts
// (the phone rule's table is in shared/validation).
import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ShortcutHint } from './ShortcutHint'
import { formatIndexedCount, ringTooltip } from './SyncRing'
import { backOnlineText } from './useOfflineNotices'
import { offlinePillText } from './OfflinePill'

describe('SyncRing', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1_000, '1.0k'],
    [1_234, '1.2k'],
    [9_999, '9.9k'],
    [10_000, '10k'],
    [12_345, '12k'],
  ])('writes %i as %s', (count, text) => expect(formatIndexedCount(count)).toBe(text))

  it.each([
    [{ count: 5, isSyncing: false, error: null, noConnection: true }, 'No Jira connection'],
    [{ count: 5, isSyncing: true, error: 'boom', noConnection: false }, 'Sync error — click to retry'],
    [{ count: 5, isSyncing: true, error: null }, 'Indexing Jira issues…'],
    [{ count: null, isSyncing: false, error: null }, 'Loading…'],
    [{ count: 1_234, isSyncing: false, error: null }, '1234 issues indexed — click to re-index'],
    [{ count: 0, isSyncing: false, error: null }, 'Not indexed — click to start'],
  ])('%j reads %s', (state, text) => expect(ringTooltip({ onTrigger: () => {}, ...state })).toBe(text))
})

describe('ShortcutHint', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  const hold = () => fireEvent.keyDown(window, { key: 'Control' })
  const render_ = () =>
    render(
      <MantineProvider env="test">
        <ShortcutHint />
      </MantineProvider>,
    )

  it('shows nothing after 700 ms of Ctrl and the panel at 800 ms, until Ctrl is released', () => {
    render_()
    hold()
    act(() => {
      vi.advanceTimersByTime(700)
    })
    expect(screen.queryByTestId('shortcut-hint')).toBeNull()
    act(() => {
      vi.advanceTimersByTime(100)
    })
    expect(screen.getByTestId('shortcut-hint').textContent).toContain('Ctrl+,')
    expect(screen.getByTestId('shortcut-hint').textContent).toContain('Re-index')
    fireEvent.keyUp(window, { key: 'Control' })
    expect(screen.queryByTestId('shortcut-hint')).toBeNull()
  })

  it('a release or a lost focus before 800 ms cancels it; key repeats do not restart the wait', () => {
    render_()
    hold()
    act(() => {
      vi.advanceTimersByTime(500)
    })
    fireEvent.keyDown(window, { key: 'Control', repeat: true })
    act(() => {
      vi.advanceTimersByTime(300)
    })
    expect(screen.getByTestId('shortcut-hint')).toBeTruthy()
    fireEvent.blur(window)
    expect(screen.queryByTestId('shortcut-hint')).toBeNull()
    hold()
    act(() => {
      vi.advanceTimersByTime(400)
    })
    fireEvent.keyUp(window, { key: 'Control' })
    act(() => {
      vi.advanceTimersByTime(1_000)
    })
    expect(screen.queryByTestId('shortcut-hint')).toBeNull()
  })
})

describe('texts', () => {
  it.each([
    [0, 'Back online'],
    [1, 'Back online — syncing 1 change…'],
    [3, 'Back online — syncing 3 changes…'],
  ])('back online with %i pending: %s', (count, text) => expect(backOnlineText(count)).toBe(text))
  it.each([
    [0, 'Offline'],
    [2, 'Offline · 2 pending'],
  ])('pill with %i pending: %s', (count, text) => expect(offlinePillText(count)).toBe(text))
})
