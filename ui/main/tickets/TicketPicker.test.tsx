// The ticket field in a panel that slides in (PanelInPlace): its list waits for the panel to come to
// rest and opens then if the field still has the focus; a panel that starts to leave takes the list
// with it. Outside such a panel the list opens at once.
import { act, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, describe, expect, it } from 'vitest'
import type { IssueDto } from '../../shared/bridge'
import { PanelInPlace } from '../../shared/ui/panelInPlace'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { TicketField } from './TicketPicker'

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
})

function Host({ inPlace }: { inPlace: boolean }) {
  const [ticket, setTicket] = useState<IssueDto | null>(null)
  return (
    <PanelInPlace.Provider value={inPlace}>
      <TicketField value={ticket} onChange={setTicket} />
    </PanelInPlace.Provider>
  )
}

async function renderField(inPlace: boolean) {
  layer = await setUpDataLayer({
    native: {
      config: { baseUrl: 'https://kv.example', email: 'a@example.com', apiToken: 't' },
      issues: [{ issueKey: 'KOL-1', issueId: '10001', summary: 'Fix the login page' }],
    },
  })
  const view = render(<Host inPlace={inPlace} />, { wrapper: layer.wrapper })
  const field = screen.getByTestId('ticket-input') as HTMLInputElement
  return { view, field }
}

const listShown = () => screen.queryByRole('listbox') !== null

// What makes the list open: the focus (as the add-entry form gives it on opening), a click, typing.
const OPENERS: [string, (field: HTMLInputElement) => void][] = [
  ['the focus', (field) => act(() => field.focus())],
  [
    'a click',
    (field) => {
      act(() => field.focus())
      fireEvent.click(field)
    },
  ],
  [
    'typing',
    (field) => {
      act(() => field.focus())
      fireEvent.change(field, { target: { value: 'KOL' } })
    },
  ],
]

describe('TicketField in a sliding panel', () => {
  it.each(OPENERS)('outside a sliding panel, %s opens the list at once', async (_, open) => {
    const { field } = await renderField(true)
    open(field)
    expect(listShown()).toBe(true)
  })

  it.each(OPENERS)('while its panel slides in, %s opens the list only once the panel is in place', async (_, open) => {
    const { view, field } = await renderField(false)
    open(field)
    expect(document.activeElement).toBe(field)
    expect(listShown()).toBe(false)
    view.rerender(<Host inPlace />)
    expect(listShown()).toBe(true)
  })

  it('leaves the list closed when the field lost the focus before its panel came to rest', async () => {
    const { view, field } = await renderField(false)
    act(() => field.focus())
    act(() => field.blur())
    view.rerender(<Host inPlace />)
    expect(listShown()).toBe(false)
    // A later focus opens it as usual.
    act(() => field.focus())
    expect(listShown()).toBe(true)
  })

  it('closes the list when its panel starts to leave', async () => {
    const { view, field } = await renderField(true)
    act(() => field.focus())
    expect(listShown()).toBe(true)
    view.rerender(<Host inPlace={false} />)
    expect(listShown()).toBe(false)
  })
})
