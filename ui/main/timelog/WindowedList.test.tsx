import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { whenListsRest } from '../../shared/ui/listRest'
import { SETTLE_MS, WindowedList } from './WindowedList'

afterEach(() => {
  vi.useRealTimers()
})

const items = Array.from({ length: 50 }, (_, i) => `item ${i}`)

function renderList() {
  return render(
    <div data-testid="scroller" style={{ overflowY: 'auto', height: 300 }}>
      <WindowedList testId="list" items={items} keyOf={(item) => item} estimate={() => 40} renderItem={(item) => <span>{item}</span>} />
    </div>,
  )
}

describe('a windowed list while it scrolls', () => {
  it('takes no pointer from the first scroll until it has been still for a moment', () => {
    vi.useFakeTimers()
    renderList()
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

  it('holds background reads back while it scrolls, and lets them go when it rests or goes away', async () => {
    vi.useFakeTimers()
    let read = 0
    const view = renderList()
    fireEvent.scroll(screen.getByTestId('scroller'))
    void whenListsRest().then(() => { read += 1 })
    await act(async () => { vi.advanceTimersByTime(SETTLE_MS - 1) })
    expect(read).toBe(0)
    await act(async () => { vi.advanceTimersByTime(1) })
    expect(read).toBe(1)
    // A list taken away while it scrolls does not leave reads waiting.
    fireEvent.scroll(screen.getByTestId('scroller'))
    void whenListsRest().then(() => { read += 1 })
    view.unmount()
    await act(async () => { await Promise.resolve() })
    expect(read).toBe(2)
  })
})
