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
      <WindowedList
        testId="list"
        items={items}
        keyOf={(item) => item}
        estimate={() => 40}
        renderItem={(item) => <span>{item}</span>}
      />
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
    act(() => {
      vi.advanceTimersByTime(SETTLE_MS - 10)
    })
    fireEvent.scroll(screen.getByTestId('scroller'))
    act(() => {
      vi.advanceTimersByTime(SETTLE_MS - 10)
    })
    expect(list.dataset.scrolling).toBe('true')
    act(() => {
      vi.advanceTimersByTime(10)
    })
    expect(list.dataset.scrolling).toBeUndefined()
  })

  it('holds background reads back while it scrolls, and lets them go when it rests or goes away', async () => {
    vi.useFakeTimers()
    let read = 0
    const view = renderList()
    fireEvent.scroll(screen.getByTestId('scroller'))
    void whenListsRest().then(() => {
      read += 1
    })
    await act(async () => {
      vi.advanceTimersByTime(SETTLE_MS - 1)
    })
    expect(read).toBe(0)
    await act(async () => {
      vi.advanceTimersByTime(1)
    })
    expect(read).toBe(1)
    // A list taken away while it scrolls does not leave reads waiting.
    fireEvent.scroll(screen.getByTestId('scroller'))
    void whenListsRest().then(() => {
      read += 1
    })
    view.unmount()
    await act(async () => {
      await Promise.resolve()
    })
    expect(read).toBe(2)
  })
})

describe('a windowed list measuring its items', () => {
  // A recording stand-in of the browser's observer: `deliver` runs the callback as the browser would
  // after a layout, and the list's answers to it are noted.
  class RecordingObserver {
    static all: RecordingObserver[] = []
    observed = new Set<Element>()
    observedDuringDelivery: Element[] = []
    private delivering = false
    constructor(private readonly callback: ResizeObserverCallback) {
      RecordingObserver.all.push(this)
    }
    observe(element: Element) {
      this.observed.add(element)
      if (this.delivering) this.observedDuringDelivery.push(element)
    }
    unobserve(element: Element) {
      this.observed.delete(element)
    }
    disconnect() {
      this.observed.clear()
    }
    deliver(height: number) {
      const entries = [...this.observed].map((target) => ({
        target,
        borderBoxSize: [{ blockSize: height, inlineSize: 300 }],
      }))
      this.delivering = true
      try {
        this.callback(entries as unknown as ResizeObserverEntry[], this as unknown as ResizeObserver)
      } finally {
        this.delivering = false
      }
    }
  }

  it("observes the items its new heights bring in from the next frame, never inside the observer's own callback", () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] })
    vi.stubGlobal('ResizeObserver', RecordingObserver)
    try {
      const many = Array.from({ length: 300 }, (_, i) => `item ${i}`)
      render(
        <div style={{ overflowY: 'auto', height: 300 }}>
          <WindowedList
            testId="list"
            items={many}
            keyOf={(item) => item}
            estimate={() => 40}
            renderItem={(item) => <span>{item}</span>}
          />
        </div>,
      )
      // One observer watches the items, another the scroll container.
      const items = [...document.querySelectorAll('[data-window-key]')]
      const observer = RecordingObserver.all.find((o) => items.some((item) => o.observed.has(item))) ?? null
      expect(observer).not.toBeNull()
      expect(items.every((item) => observer!.observed.has(item))).toBe(true)
      // Every item measures half its estimate: more of them fit, and the list mounts them at once.
      act(() => {
        observer!.deliver(20)
      })
      const mounted = [...document.querySelectorAll('[data-window-key]')]
      expect(mounted.length).toBeGreaterThan(items.length)
      // Observed inside the callback, at the depth of the items just measured, they would be held
      // back: the browser's "ResizeObserver loop completed with undelivered notifications".
      expect(observer!.observedDuringDelivery).toEqual([])
      act(() => {
        vi.advanceTimersToNextFrame()
      })
      expect(mounted.every((item) => observer!.observed.has(item))).toBe(true)
    } finally {
      vi.unstubAllGlobals()
    }
  })
})
