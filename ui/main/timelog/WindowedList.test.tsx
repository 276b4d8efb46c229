import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { SETTLE_MS, WindowedList } from './WindowedList'

afterEach(() => {
  vi.useRealTimers()
})

describe('a windowed list while it scrolls', () => {
  it('takes no pointer from the first scroll until it has been still for a moment', () => {
    vi.useFakeTimers()
    const items = Array.from({ length: 50 }, (_, i) => `item ${i}`)
    render(
      <div data-testid="scroller" style={{ overflowY: 'auto', height: 300 }}>
        <WindowedList testId="list" items={items} keyOf={(item) => item} estimate={() => 40} renderItem={(item) => <span>{item}</span>} />
      </div>,
    )
    const list = screen.getByTestId('list')
    expect(list.dataset.scrolling).toBeUndefined()
    fireEvent.scroll(screen.getByTestId('scroller'))
    expect(list.dataset.scrolling).toBe('true')
    // Each further scroll puts the moment off.
    act(() => { vi.advanceTimersByTime(SETTLE_MS - 10) })
    fireEvent.scroll(screen.getByTestId('scroller'))
    act(() => { vi.advanceTimersByTime(SETTLE_MS - 10) })
    expect(list.dataset.scrolling).toBe('true')
    act(() => { vi.advanceTimersByTime(10) })
    expect(list.dataset.scrolling).toBeUndefined()
  })
})
