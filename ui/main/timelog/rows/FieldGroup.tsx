// The field group of an entry row: date (read-only, opens the date picker), start, "–", end with the
// next-day mark, duration, and the trash button. A still group draws the same texts in the same boxes
// without inputs, until its row wakes.
import { Tooltip } from '@mantine/core'
import { IconInfoCircle } from '@tabler/icons-react'
import { forwardRef, useRef, useState, type ReactNode } from 'react'
import { formatDay } from '../../../shared/time/jira'
import { DatePopover } from '../../../shared/ui/DatePickers'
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
  /** Text in the fields' boxes instead of inputs (a row not yet woken). */
  still?: boolean
  onPickDay: (day: string) => void
  onFieldFocus: () => void
  onFieldBlur: () => void
  durationRef?: React.Ref<HTMLInputElement>
  trash: ReactNode
}

export function FieldGroup({
  fields,
  startedAt,
  disabled,
  dateLocked,
  hidden = false,
  still = false,
  onPickDay,
  onFieldFocus,
  onFieldBlur,
  durationRef,
  trash,
}: FieldGroupProps) {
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
  // A still field is text in the input's box. Each field keeps its place in the tree either way, so
  // that waking the row replaces the fields alone: the trash button the pointer is on stays the same
  // element, and a press on it is not lost.
  const box = (kind: string, text: string) => (
    <span className={`tl-input tl-still ${kind}`} data-disabled={disabled || undefined}>
      {text}
    </span>
  )
  return (
    <div
      className="tl-fields"
      data-hidden={hidden || undefined}
      data-testid="field-group"
      data-still={still || undefined}
      onBlur={fields.onGroupBlur}
    >
      {still ? (
        box('tl-input-date', formatDayDmy(startedAt))
      ) : (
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
      )}
      {pickerOpen && !still && (
        <DatePopover
          value={formatDay(startedAt)}
          anchorRef={dateField}
          open
          onClose={() => setPickerOpen(false)}
          onChange={onPickDay}
        />
      )}
      {still ? (
        box('tl-input-time', texts.start)
      ) : (
        <input className="tl-input tl-input-time" aria-label="Start" inputMode="numeric" {...inputProps('start')} />
      )}
      <span aria-hidden>–</span>
      <span className="tl-end">
        {still ? (
          box('tl-input-time', texts.end)
        ) : (
          <input className="tl-input tl-input-time" aria-label="End" inputMode="numeric" {...inputProps('end')} />
        )}
        {endsNextDay(texts) &&
          (still ? (
            <NextDayMark />
          ) : (
            <Tooltip label="End time is on the next day" withinPortal>
              <NextDayMark />
            </Tooltip>
          ))}
      </span>
      {still ? (
        box('tl-input-duration', texts.duration)
      ) : (
        <input
          ref={durationRef}
          className="tl-input tl-input-duration"
          aria-label="Duration"
          {...inputProps('duration')}
        />
      )}
      {trash}
    </div>
  )
}

const NextDayMark = forwardRef<HTMLSpanElement>(function NextDayMark(props, ref) {
  return (
    <span ref={ref} {...props} className="tl-next-day" data-testid="next-day" aria-label="End time is on the next day">
      <IconInfoCircle size={13} />
    </span>
  )
})
