// A 24-hour "HH:mm" field. The arrow keys step the minutes, and a step past 59 or below 00 carries
// into the hour (carryTimeStep), so 10:59 up is 11:00 and 23:59 up is 00:00. A text field rather
// than the browser's time input, whose clock follows the system's locale (12-hour in some).
import { TextInput } from '@mantine/core'
import type { KeyboardEvent } from 'react'
import { filterTimeInput } from '../../shared/time/jira'
import { carryTimeStep, parseClock } from './dayRules'

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n))

/** The clock text one minute up or down, within the same hour (the carry is carryTimeStep's). */
export function stepMinute(text: string, by: 1 | -1): string | null {
  const clock = parseClock(text)
  if (!clock) return null
  return `${pad2(clock.h)}:${pad2((clock.m + by + 60) % 60)}`
}

export interface ClockFieldProps {
  label: string
  value: string
  onChange: (value: string) => void
}

export function ClockField({ label, value, onChange }: ClockFieldProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return
    const stepped = stepMinute(value, event.key === 'ArrowUp' ? 1 : -1)
    if (stepped === null) return
    event.preventDefault()
    onChange(carryTimeStep(value, stepped))
  }
  return (
    <TextInput
      aria-label={label}
      value={value}
      inputMode="numeric"
      placeholder="HH:mm"
      maxLength={5}
      onChange={(event) => onChange(filterTimeInput(event.currentTarget.value))}
      onKeyDown={onKeyDown}
      error={value !== '' && parseClock(value) === null}
      style={{ flex: 1 }}
    />
  )
}
