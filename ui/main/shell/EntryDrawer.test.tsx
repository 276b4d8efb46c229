// The entry drawer tells its content when it has come to rest: at the end of its slide in (the
// drawer's own transform, not another property or a child's transition), or after twice the slide's
// time on a page that runs no transition; no longer once it starts to leave.
import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { usePanelInPlace } from '../../shared/ui/panelInPlace'
import { DRAWER_MS, EntryDrawer } from './EntryDrawer'

afterEach(() => {
  vi.useRealTimers()
})

function Content() {
  return <span data-testid="content">{usePanelInPlace() ? 'in place' : 'moving'}</span>
}

const drawer = (open: boolean) => (
  <MantineProvider env="test">
    <EntryDrawer open={open} label="Fill gap" layer={360}>
      <Content />
    </EntryDrawer>
  </MantineProvider>
)
const content = () => screen.getByTestId('content').textContent
const aside = () => screen.getByTestId('drawer-fill-gap')

describe('EntryDrawer', () => {
  it('is in place once its own slide in has ended, and no longer once it closes', () => {
    const view = render(drawer(false))
    expect(content()).toBe('moving')
    view.rerender(drawer(true))
    expect(content()).toBe('moving')
    // Neither another property's end nor a transition of the content counts.
    fireEvent.transitionEnd(aside(), { propertyName: 'visibility' })
    fireEvent.transitionEnd(screen.getByTestId('content'), { propertyName: 'transform' })
    expect(content()).toBe('moving')
    fireEvent.transitionEnd(aside(), { propertyName: 'transform' })
    expect(content()).toBe('in place')
    expect(aside().getAttribute('data-in-place')).toBe('true')
    view.rerender(drawer(false))
    expect(content()).toBe('moving')
    expect(aside().getAttribute('data-in-place')).toBe('false')
    // The end of the slide out does not put it back in place.
    fireEvent.transitionEnd(aside(), { propertyName: 'transform' })
    expect(content()).toBe('moving')
  })

  it('is in place after twice the slide time when no transition ends', () => {
    vi.useFakeTimers()
    const view = render(drawer(false))
    view.rerender(drawer(true))
    act(() => {
      vi.advanceTimersByTime(2 * DRAWER_MS - 1)
    })
    expect(content()).toBe('moving')
    act(() => {
      vi.advanceTimersByTime(1)
    })
    expect(content()).toBe('in place')
  })
})
