// A one-day picker anchored to its child, until the time log's date popover is available.
import { Popover, TextInput } from '@mantine/core'
import type { ReactNode } from 'react'

export interface DayPopoverProps {
  opened: boolean
  onClose: () => void
  /** "YYYY-MM-DD" */
  value: string
  onChange: (day: string) => void
  children: ReactNode
}

export function DayPopover({ opened, onClose, value, onChange, children }: DayPopoverProps) {
  return (
    <Popover opened={opened} onChange={(open) => { if (!open) onClose() }} position="bottom-start" shadow="md" withinPortal>
      <Popover.Target><div>{children}</div></Popover.Target>
      <Popover.Dropdown>
        <TextInput
          type="date"
          aria-label="Pick a day"
          value={value}
          onChange={(e) => { if (/^\d{4}-\d{2}-\d{2}$/.test(e.currentTarget.value)) onChange(e.currentTarget.value) }}
        />
      </Popover.Dropdown>
    </Popover>
  )
}
