import { fireEvent, render, screen } from '@testing-library/react'
import { MantineProvider } from '@mantine/core'
import { useState } from 'react'
import { describe, expect, it } from 'vitest'
import { ClockField, stepMinute } from './ClockField'

function Field({ initial }: { initial: string }) {
  const [value, setValue] = useState(initial)
  return (
    <MantineProvider env="test">
      <ClockField label="Start time" value={value} onChange={setValue} />
    </MantineProvider>
  )
}

describe('ClockField', () => {
  it.each([
    ['10:59', 'ArrowUp', '11:00'],
    ['23:59', 'ArrowUp', '00:00'],
    ['11:00', 'ArrowDown', '10:59'],
    ['00:00', 'ArrowDown', '23:59'],
    ['09:30', 'ArrowUp', '09:31'],
  ])('%s with %s gives %s', (initial, key, expected) => {
    render(<Field initial={initial} />)
    const input = screen.getByLabelText('Start time') as HTMLInputElement
    fireEvent.keyDown(input, { key })
    expect(input.value).toBe(expected)
  })

  it('keeps digits and one colon of typed text, 24-hour', () => {
    render(<Field initial="" />)
    const input = screen.getByLabelText('Start time') as HTMLInputElement
    fireEvent.change(input, { target: { value: '2a1:4:5' } })
    expect(input.value).toBe('21:45')
    expect(stepMinute('bad', 1)).toBeNull()
  })
})
