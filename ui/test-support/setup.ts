// jsdom lacks two browser interfaces that Mantine reads. Files that run in Node (the loopback fakes)
// have no window at all.
import { createElement } from 'react'
import { afterEach, vi } from 'vitest'
import { cleanup, configure } from '@testing-library/react'
import { createMemoryUserDataStore, setUserDataStore } from '../shared/uds/userData'
import { PATIENCE_MS } from './patience'

// The page's user-data store lives in memory in tests: no test opens the settings-store file by accident.
setUserDataStore(createMemoryUserDataStore())

const inBrowser = typeof window !== 'undefined'

// `findBy…` and `waitFor` end as soon as what they wait for is there; their bound only decides when a
// test gives up. The library's one second is shorter than a render takes on a loaded machine; so is
// vitest's own vi.waitFor default, which tests give PATIENCE_MS.
configure({ asyncUtilTimeout: PATIENCE_MS })

if (inBrowser && !window.matchMedia) {
  window.matchMedia = (query: string): MediaQueryList => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  })
}

if (inBrowser && !('ResizeObserver' in window)) {
  class ResizeObserverStub {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  }
  Object.assign(window, { ResizeObserver: ResizeObserverStub })
}

afterEach(() => {
  if (!inBrowser) return
  cleanup()
  window.localStorage.clear()
})

// The animation players draw on a canvas, which jsdom lacks: tests see what they were asked to play.
// (A test file may mock the module its own way.)
vi.mock('lottie-react', () => {
  const player = ({
    src,
    loop,
    speed,
    segment,
  }: {
    src: object
    loop?: boolean
    speed?: number
    segment?: readonly number[]
  }) =>
    createElement('span', {
      'data-testid': 'player',
      'data-loop': String(loop),
      'data-speed': String(speed),
      'data-segment': JSON.stringify(segment ?? null),
      'data-src-name': (src as { nm?: string }).nm ?? '',
    })
  return { LottieSvg: player, LottieLight: player }
})
