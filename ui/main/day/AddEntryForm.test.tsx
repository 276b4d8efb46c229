// The add-entry form over the fake native and the in-memory hosted service: both time modes, the
// save of a draft (stored, queued offline, failing), and a second click while the first save runs.
import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { listDrafts } from '../../shared/offline/drafts'
import { readDraftQueue } from '../../shared/offline/draftQueue'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { AddEntryForm } from './AddEntryForm'
import { TIME_INPUT_MODE_KEY } from './useTimeInputMode'
import { PATIENCE_MS } from '../../test-support/patience'

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  localStorage.clear()
})

async function setUp(mode: 'endtime' | 'duration' = 'endtime') {
  localStorage.setItem(TIME_INPUT_MODE_KEY, mode)
  layer = await setUpDataLayer({
    native: { config: { baseUrl: 'https://kv.example', email: 'a@example.com', apiToken: 't' } },
  })
  return layer
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement
const change = (label: string, value: string) => fireEvent.change(input(label), { target: { value } })
const total = () => screen.getByTestId('form-total').textContent

describe('AddEntryForm', () => {
  it('books 23:30 to 00:15 as 2,700 s and moves on to the next day', async () => {
    const l = await setUp()
    const saved: number[] = []
    render(
      <AddEntryForm
        onSaved={(ms) => saved.push(ms)}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="23:30"
        initialEndTime="00:15"
      />,
      { wrapper: l.wrapper },
    )
    expect(screen.getByTestId('next-day-notice').textContent).toBe('End time is on the next day')
    expect(total()).toBe('45m')
    fireEvent.change(screen.getByLabelText('Comment (optional)'), { target: { value: 'late fix' } })
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save draft' }))
    })
    await vi.waitFor(() => expect(saved).toEqual([new Date(2025, 1, 3, 23, 30).getTime()]), { timeout: PATIENCE_MS })
    const drafts = await listDrafts()
    expect(drafts.map((d) => [d.startedAtMs, d.durationSec, d.comment])).toEqual([
      [new Date(2025, 1, 3, 23, 30).getTime(), 2700, 'late fix'],
    ])
    expect(input('Date').value).toBe('04/02/2025')
    expect(input('Start time').value).toBe('00:15')
    expect(input('End time').value).toBe('00:30')
    expect((screen.getByLabelText('Comment (optional)') as HTMLTextAreaElement).value).toBe('')
  })

  it('shows "—" and "Invalid duration" for an end equal to the start, and the next-day notice for an 8h chip at 20:00', async () => {
    const l = await setUp()
    render(
      <AddEntryForm
        onSaved={() => {}}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="10:00"
        initialEndTime="10:00"
      />,
      { wrapper: l.wrapper },
    )
    expect(total()).toBe('—')
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save draft' }))
    })
    expect(screen.getByTestId('form-error').textContent).toBe('Invalid duration')
    expect(await listDrafts()).toEqual([])
    change('Start time', '20:00')
    fireEvent.click(screen.getByText('8h'))
    expect(input('End time').value).toBe('04:00')
    expect(screen.getByTestId('next-day-notice')).toBeTruthy()
    expect(total()).toBe('8h')
  })

  it('sets the end from a duration and follows a mode change', async () => {
    const l = await setUp('duration')
    const previews: unknown[] = []
    render(
      <AddEntryForm
        onSaved={() => {}}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="08:00"
        initialDurationMinutes={90}
        onPreviewChange={(p) => previews.push(p)}
      />,
      { wrapper: l.wrapper },
    )
    expect(screen.getByText('Start time & duration')).toBeTruthy()
    expect(total()).toBe('1h 30m')
    expect(previews.at(-1)).toEqual({
      dateStr: '2025-02-03',
      startTime: new Date(2025, 1, 3, 8).getTime(),
      endTime: new Date(2025, 1, 3, 9, 30).getTime(),
    })
    fireEvent.click(screen.getByText('2h'))
    expect(total()).toBe('2h')
    act(() => {
      localStorage.setItem(TIME_INPUT_MODE_KEY, 'endtime')
      window.dispatchEvent(new StorageEvent('storage', { key: TIME_INPUT_MODE_KEY, newValue: 'endtime' }))
    })
    expect(screen.getByText('Start & end time')).toBeTruthy()
    expect(input('End time').value).toBe('10:00')
  })

  it('kept mounted by its host: an untouched form takes the minute of each opening, a changed one keeps its times', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2026, 2, 16, 11, 37) })
    try {
      const l = await setUp()
      const form = (open: boolean) => <AddEntryForm open={open} onSaved={() => {}} onClose={() => {}} />
      const view = render(form(false), { wrapper: l.wrapper })
      vi.setSystemTime(new Date(2026, 2, 16, 11, 43))
      view.rerender(form(true))
      expect([input('Start time').value, input('End time').value]).toEqual(['11:43', '11:43'])
      expect(document.activeElement).toBe(screen.getByTestId('ticket-input'))
      change('Start time', '09:00')
      // The host closes its panel (another view shows) and opens it again later.
      view.rerender(form(false))
      vi.setSystemTime(new Date(2026, 2, 16, 14, 10))
      view.rerender(form(true))
      expect([input('Start time').value, input('End time').value]).toEqual(['09:00', '11:43'])
      // Escape closes it as its close button does: reset, and the next opening takes its own minute.
      fireEvent.keyDown(screen.getByTestId('ticket-input'), { key: 'Escape' })
      view.rerender(form(false))
      vi.setSystemTime(new Date(2026, 2, 16, 15, 2))
      view.rerender(form(true))
      expect([input('Start time').value, input('End time').value]).toEqual(['15:02', '15:02'])
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['the ticket field', () => screen.getByTestId('ticket-input')],
    ['the comment', () => screen.getByLabelText('Comment (optional)')],
    ['the end time', () => input('End time')],
  ])('Escape in %s closes the form', async (_, target) => {
    const l = await setUp()
    const onClose = vi.fn()
    render(
      <AddEntryForm
        onSaved={() => {}}
        onClose={onClose}
        initialDate="2025-02-03"
        initialStartTime="09:00"
        initialEndTime="10:00"
      />,
      { wrapper: l.wrapper },
    )
    fireEvent.keyDown(target(), { key: 'Escape' })
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('tells the listener null when the form goes away', async () => {
    const l = await setUp()
    const previews: unknown[] = []
    const view = render(
      <AddEntryForm
        onSaved={() => {}}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="08:00"
        initialEndTime="09:00"
        onPreviewChange={(p) => previews.push(p)}
      />,
      { wrapper: l.wrapper },
    )
    expect(previews.at(-1)).not.toBeNull()
    view.unmount()
    expect(previews.at(-1)).toBeNull()
  })

  it('books once on a double click: the button is disabled while the write runs', async () => {
    const l = await setUp()
    // The write runs until the clicks are done, however busy the machine.
    const finishWrite = l.hosted.hold('drafts.insert')
    let saved = 0
    render(
      <AddEntryForm
        onSaved={() => {
          saved += 1
        }}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="09:00"
        initialEndTime="10:00"
      />,
      { wrapper: l.wrapper },
    )
    const button = screen.getByRole('button', { name: 'Save draft' })
    await act(async () => {
      fireEvent.click(button)
      fireEvent.click(button)
    })
    expect(button.hasAttribute('disabled')).toBe(true)
    fireEvent.click(button)
    finishWrite()
    await vi.waitFor(() => expect(saved).toBe(1), { timeout: PATIENCE_MS })
    // One write was asked for, and one draft stored.
    expect(l.hosted.log.filter((operation) => operation === 'drafts.insert')).toHaveLength(1)
    expect(saved).toBe(1)
    expect(await listDrafts()).toHaveLength(1)
  })

  it('keeps every field when the write fails and queues the draft when the service is unreachable', async () => {
    const l = await setUp()
    l.hosted.failNext('drafts.insert', new Error('Error: row rejected'))
    let saved = 0
    render(
      <AddEntryForm
        onSaved={() => {
          saved += 1
        }}
        onClose={() => {}}
        initialDate="2025-02-03"
        initialStartTime="09:00"
        initialEndTime="10:00"
      />,
      { wrapper: l.wrapper },
    )
    fireEvent.change(screen.getByLabelText('Comment (optional)'), { target: { value: 'keep me' } })
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save draft' }))
    })
    await vi.waitFor(() => expect(screen.getByTestId('form-error').textContent).toBe('row rejected'), {
      timeout: PATIENCE_MS,
    })
    expect(saved).toBe(0)
    expect((screen.getByLabelText('Comment (optional)') as HTMLTextAreaElement).value).toBe('keep me')
    expect(input('Start time').value).toBe('09:00')

    l.hosted.failNext('drafts.insert', new TypeError('Failed to fetch'))
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Save draft' }))
    })
    await vi.waitFor(() => expect(saved).toBe(1), { timeout: PATIENCE_MS })
    expect(readDraftQueue().map((op) => op.kind)).toEqual(['create'])
    expect(input('Start time').value).toBe('10:00')
  })
})
