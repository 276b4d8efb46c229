import { TextInput } from '@mantine/core'
import { keepCodeDigits } from './rules'

/** The one-time code field: keeps only digits, at most six; Enter runs `onEnter`. */
export function CodeField({
  value,
  onChange,
  onEnter,
}: {
  value: string
  onChange: (code: string) => void
  onEnter: () => void
}) {
  return (
    <TextInput
      aria-label="Code"
      placeholder="123456"
      inputMode="numeric"
      autoComplete="one-time-code"
      autoFocus
      value={value}
      onChange={(event) => onChange(keepCodeDigits(event.currentTarget.value))}
      onKeyDown={(event) => {
        if (event.key === 'Enter') onEnter()
      }}
      styles={{ input: { textAlign: 'center', letterSpacing: '0.5em', fontSize: 20, fontWeight: 600, height: 48 } }}
    />
  )
}
