import { act, render, renderHook, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ToastProvider, useToast, type ToastApi } from './Toast'

afterEach(() => {
  vi.useRealTimers()
})

function Grab({ into }: { into: { api: ToastApi | null } }) {
  into.api = useToast()
  return null
}

describe('the toast', () => {
  it('shows one message at a time for 1.8 s, a new one replacing it and starting its time again', () => {
    vi.useFakeTimers()
    const into: { api: ToastApi | null } = { api: null }
    render(
      <ToastProvider>
        <Grab into={into} />
      </ToastProvider>,
    )
    act(() => into.api!.showToast('Saved'))
    expect(screen.getByTestId('toast').textContent).toBe('✓Saved')
    expect(screen.getByTestId('toast').parentElement).toBe(document.body)
    act(() => {
      vi.advanceTimersByTime(1_000)
    })
    act(() => into.api!.showToast('Refreshing worklogs…', 'neutral'))
    expect(screen.getAllByTestId('toast')).toHaveLength(1)
    expect(screen.getByTestId('toast-spinner')).toBeTruthy()
    act(() => {
      vi.advanceTimersByTime(1_799)
    })
    expect(screen.getByTestId('toast').textContent).toBe('Refreshing worklogs…')
    act(() => {
      vi.advanceTimersByTime(1)
    })
    expect(screen.queryByTestId('toast')).toBeNull()
  })

  it.each([
    ['warning', '⚠'],
    ['danger', '⚠'],
    ['success', '✓'],
  ] as const)('a %s toast starts with %s', (colour, mark) => {
    const into: { api: ToastApi | null } = { api: null }
    render(
      <ToastProvider>
        <Grab into={into} />
      </ToastProvider>,
    )
    act(() => into.api!.showToast('Text', colour))
    expect(screen.getByTestId('toast').textContent).toBe(`${mark}Text`)
    expect(screen.getByTestId('toast').getAttribute('data-colour')).toBe(colour)
  })

  it('cannot be used outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => renderHook(() => useToast())).toThrow('useToast must be used inside <ToastProvider>')
  })
})
