// The field group of an entry row: date (read-only, opens the date picker), start, "–", end with the
// next-day mark, duration, and the trash button.
import { Tooltip } from '@mantine/core'
import { IconInfoCircle } from '@tabler/icons-react'
import { useRef, useState, type ReactNode } from 'react'
import { formatDay } from '../../../shared/time/jira'
import { DatePopover } from '../../../shared/ui/DatePopover'
import { formatDayDmy } from '../../../shared/ui/monthGrid'
import { endsNextDay } from './linkedTimes'
import type { RowFields } from './useRowFields'

export interface FieldGroupProps {
  fields: RowFields
  startedAt: Date
  disabled: boolean
  /** The date field cannot open its picker (an update is in flight, the issue is closed). */
  dateLocked: boolean
  hidden?: boolean
  onPickDay: (day: string) => void
  onFieldFocus: () => void
  onFieldBlur: () => void
  durationRef?: React.Ref<HTMLInputElement>
  trash: ReactNode
}

export function FieldGroup({ fields, startedAt, disabled, dateLocked, hidden = false, onPickDay, onFieldFocus, onFieldBlur, durationRef, trash }: FieldGroupProps) {
  const dateField = useRef<HTMLInputElement>(null)
  const [pickerOpen, setPickerOpen] = useState(false)
  const { texts } = fields
  const inputProps = (field: 'start' | 'end' | 'duration') => ({
    value: texts[field],
    disabled,
    onChange: (event: React.ChangeEvent<HTMLInputElement>) => fields.type(field, event.currentTarget.value),
    onKeyDown: fields.onFieldKeyDown,
    onFocus: onFieldFocus,
    onBlur: onFieldBlur,
  })
  return (
    <div className="tl-fields" data-hidden={hidden || undefined} data-testid="field-group" onBlur={fields.onGroupBlur}>
      <input
        ref={dateField}
        className="tl-input tl-input-date"
        aria-label="Date"
        readOnly
        disabled={disabled}
        value={formatDayDmy(startedAt)}
        onClick={() => {
          if (!dateLocked) setPickerOpen((open) => !open)
        }}
      />
      {pickerOpen && <DatePopover value={formatDay(startedAt)} anchorRef={dateField} open onClose={() => setPickerOpen(false)} onChange={onPickDay} />}
      <input className="tl-input tl-input-time" aria-label="Start" inputMode="numeric" {...inputProps('start')} />
      <span aria-hidden>–</span>
      <span className="tl-end">
        <input className="tl-input tl-input-time" aria-label="End" inputMode="numeric" {...inputProps('end')} />
        {endsNextDay(texts) && (
          <Tooltip label="End time is on the next day" withinPortal>
            <span className="tl-next-day" data-testid="next-day" aria-label="End time is on the next day"><IconInfoCircle size={13} /></span>
          </Tooltip>
        )}
      </span>
      <input ref={durationRef} className="tl-input tl-input-duration" aria-label="Duration" {...inputProps('duration')} />
      {trash}
    </div>
  )
}
