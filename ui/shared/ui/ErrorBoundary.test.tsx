import { fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ErrorBoundary } from './ErrorBoundary'
import { KolvexLogoFull, LogoMark } from './Logo'

function Thrower({ message }: { message: string }): never {
  throw new Error(message)
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('ErrorBoundary', () => {
  it('renders its children while they render', () => {
    render(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    )
    expect(screen.getByText('fine')).toBeTruthy()
  })

  it('shows the full fallback with the message and stack, and logs both lines', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    render(
      <ErrorBoundary>
        <Thrower message="boom in render" />
      </ErrorBoundary>,
    )
    expect(screen.getByText('Something went wrong')).toBeTruthy()
    expect(screen.getByRole('alert').textContent).toContain(
      'The app ran into an unexpected error.Reloading will safely restart it.',
    )
    const details = screen.getByText('Show error details').parentElement!
    expect(details.textContent).toMatch(/boom in render\n\nError: boom in render\n\s+at Thrower/)
    expect(screen.getByRole('button', { name: 'Reload App' })).toBeTruthy()
    const logged = errors.mock.calls.map((call) => call[0])
    expect(logged).toContain('[ErrorBoundary] Unhandled render error:')
    expect(logged).toContain('[ErrorBoundary] Component stack:')
  })

  it('shows the compact fallback when compact, with a default text for an empty message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    render(
      <ErrorBoundary compact>
        <Thrower message="" />
      </ErrorBoundary>,
    )
    expect(screen.getByTestId('compact-fallback').textContent).toContain('An unexpected error occurred.')
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy()
  })

  it('reloads the page from the fallback', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const reload = vi.fn()
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload })
    render(
      <ErrorBoundary>
        <Thrower message="x" />
      </ErrorBoundary>,
    )
    fireEvent.click(screen.getByRole('button', { name: 'Reload App' }))
    expect(reload).toHaveBeenCalledTimes(1)
  })
})

describe('logos', () => {
  it.each([
    [32, 89],
    [36, 100],
    [10, 28],
  ])('the wordmark at height %i is %i wide', (height, width) => {
    const { container } = render(<KolvexLogoFull height={height} />)
    const svg = container.querySelector('svg')!
    expect(svg.getAttribute('height')).toBe(String(height))
    expect(svg.getAttribute('width')).toBe(String(width))
    expect(svg.getAttribute('viewBox')).toBe('0 0 582.3 209.9')
    expect(svg.querySelectorAll('path')).toHaveLength(7)
  })

  it('reveals the glyphs in order when animated, and not when motion is reduced', () => {
    const { container, unmount } = render(<KolvexLogoFull animated />)
    const rects = [...container.querySelectorAll('rect')]
    expect(rects.map((r) => r.getAttribute('x'))).toEqual(['17', '92', '195', '263', '359', '426', '542'])
    expect(rects.every((r) => r.id.startsWith('logo-clip-') && r.id.endsWith('-rect'))).toBe(true)
    expect((rects[6] as SVGElement).style.animation).toContain('1780ms')
    unmount()
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (query) => ({ matches: query.includes('reduce'), media: query }) as MediaQueryList,
    )
    const reduced = render(<KolvexLogoFull animated />)
    expect(reduced.container.querySelectorAll('rect')).toHaveLength(0)
  })

  it('the mark is square and hidden from assistive technology', () => {
    const { container } = render(<LogoMark size={48} />)
    const svg = container.querySelector('svg')!
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('aria-hidden')]).toEqual([
      '48',
      '48',
      'true',
    ])
  })
})
