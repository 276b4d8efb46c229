// The one-month date picker of the entry rows and the add-entry form, opened by an anchor field.
import { ActionIcon } from '@mantine/core'
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react'
import { useEffect, useRef, useState, type CSSProperties, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { formatDay } from '../time/jira'
import { useAnchoredPlacement, useDismiss } from './floating'
import { WEEKDAY_HEADINGS, monthGridDays, monthTitle, parseDayText, sameDay } from './monthGrid'

export interface DatePopoverProps {
  /** "YYYY-MM-DD"; may be empty or not a day. */
  value: string
  anchorRef: RefObject<HTMLElement | null>
  open: boolean
  onClose: () => void
  /** The picked day as "YYYY-MM-DD". */
  onChange: (day: string) => void
}

export const pickerLayer: CSSProperties = {
  zIndex: 2_000,
  padding: 10,
  borderRadius: 12,
  background: 'var(--kv-bg-popup, #fff)',
  border: '1px solid var(--kv-divider, rgba(0,0,0,0.12))',
  boxShadow: '0 10px 32px rgba(0,0,0,0.22)',
  color: 'var(--kv-text-primary, inherit)',
  fontSize: 13,
  userSelect: 'none',
}

export const DAY_CELL = 32

export function MonthHeading({ children }: { children: string }) {
  return <div style={{ fontWeight: 600, fontSize: 14, textAlign: 'center', flex: 1 }}>{children}</div>
}

export function WeekdayRow() {
  return (
    <>
      {WEEKDAY_HEADINGS.map((name) => (
        <div
          key={name}
          style={{
            width: DAY_CELL,
            textAlign: 'center',
            fontSize: 11,
            color: 'var(--kv-text-tertiary, #888)',
            paddingBottom: 4,
          }}
        >
          {name}
        </div>
      ))}
    </>
  )
}

export function shownMonthOf(value: string): { year: number; month: number } {
  const day = parseDayText(value) ?? new Date()
  return { year: day.getFullYear(), month: day.getMonth() }
}

export function shiftMonth(shown: { year: number; month: number }, by: number): { year: number; month: number } {
  const date = new Date(shown.year, shown.month + by, 1)
  return { year: date.getFullYear(), month: date.getMonth() }
}

export function DatePopover({ value, anchorRef, open, onClose, onChange }: DatePopoverProps) {
  const layer = useRef<HTMLDivElement>(null)
  const [shown, setShown] = useState(() => shownMonthOf(value))
  useEffect(() => {
    if (open) setShown(shownMonthOf(value))
  }, [open, value])
  const style = useAnchoredPlacement(open, anchorRef, layer, false)
  useDismiss(open, [layer, anchorRef], onClose)
  if (!open) return null

  const selected = parseDayText(value)
  const today = new Date()
  return createPortal(
    <div
      ref={layer}
      role="dialog"
      aria-label="Pick a date"
      data-testid="date-popover"
      style={{ ...pickerLayer, ...style }}
      // Keeps the focus where it is (the row's field group), so that picking a day is no "leaving".
      onMouseDown={(event) => event.preventDefault()}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 4, marginBottom: 6 }}>
        <ActionIcon
          variant="subtle"
          size="sm"
          aria-label="Previous month"
          onClick={() => setShown((s) => shiftMonth(s, -1))}
        >
          <IconChevronLeft size={16} />
        </ActionIcon>
        <MonthHeading>{monthTitle(shown.year, shown.month)}</MonthHeading>
        <ActionIcon
          variant="subtle"
          size="sm"
          aria-label="Next month"
          onClick={() => setShown((s) => shiftMonth(s, 1))}
        >
          <IconChevronRight size={16} />
        </ActionIcon>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: `repeat(7, ${DAY_CELL}px)`, rowGap: 2 }}>
        <WeekdayRow />
        {monthGridDays(shown.year, shown.month).map((day) => {
          const isSelected = sameDay(day, selected)
          const outside = day.getMonth() !== shown.month
          return (
            <button
              key={day.getTime()}
              type="button"
              data-day={formatDay(day)}
              aria-pressed={isSelected}
              onClick={() => {
                onChange(formatDay(day))
                onClose()
              }}
              style={{
                width: DAY_CELL,
                height: DAY_CELL,
                border: 'none',
                borderRadius: 8,
                cursor: 'pointer',
                font: 'inherit',
                opacity: outside ? 0.4 : 1,
                fontWeight: isSelected ? 700 : 400,
                background: isSelected ? 'var(--kv-primary-solidBg, #228be6)' : 'transparent',
                color: isSelected ? 'var(--kv-primary-solidColor, #fff)' : 'inherit',
                outline: sameDay(day, today) ? '1px solid var(--kv-primary-outlinedBorder, #228be6)' : undefined,
                outlineOffset: -1,
              }}
            >
              {day.getDate()}
            </button>
          )
        })}
      </div>
    </div>,
    document.body,
  )
}
