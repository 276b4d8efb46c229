// The two-month range picker of the time log's custom period (and the other screens' ranges): the
// first click picks the start, the second the end; a backward pick is put in order.
import { ActionIcon } from '@mantine/core'
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react'
import { useEffect, useRef, useState, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { formatDay } from '../time/jira'
import { DAY_CELL, MonthHeading, WeekdayRow, pickerLayer, shiftMonth, shownMonthOf } from './DatePopover'
import { useAnchoredPlacement, useDismiss } from './floating'
import { monthGridDays, monthTitle, parseDayText, sameDay } from './monthGrid'

export interface DateRangePopoverProps {
  /** "YYYY-MM-DD" texts; may be empty or not days. */
  start: string
  end: string
  anchorRef: RefObject<HTMLElement | null>
  open: boolean
  onClose: () => void
  /** The chosen first and last day, in order, as "YYYY-MM-DD". */
  onChange: (start: string, end: string) => void
}

export interface RangeMonthGridProps {
  year: number
  month: number
  start: Date | null
  end: Date | null
  /** While picking the end: the hovered day, which previews the band. */
  hovered: Date | null
  onPick: (day: Date) => void
  onHover: (day: Date | null) => void
}

/** The two ends of a pick, earlier first. */
export function orderedDays(a: Date, b: Date): [Date, Date] {
  return a.getTime() <= b.getTime() ? [a, b] : [b, a]
}

/** One month of the range picker: the chosen ends bold and marked, the days between on a band. */
export function RangeMonthGrid({ year, month, start, end, hovered, onPick, onHover }: RangeMonthGridProps) {
  const today = new Date()
  const other = end ?? hovered
  const [low, high] = start && other ? orderedDays(start, other) : [start, start]
  return (
    <div>
      <MonthHeading>{monthTitle(year, month)}</MonthHeading>
      <div
        style={{ display: 'grid', gridTemplateColumns: `repeat(7, ${DAY_CELL}px)`, rowGap: 2, marginTop: 6 }}
        onMouseLeave={() => onHover(null)}
      >
        <WeekdayRow />
        {monthGridDays(year, month).map((day) => {
          const isEnd = sameDay(day, start) || sameDay(day, end)
          const inBand =
            low !== null && high !== null && day.getTime() > low.getTime() && day.getTime() < high.getTime()
          return (
            <button
              key={day.getTime()}
              type="button"
              data-day={formatDay(day)}
              data-band={inBand || undefined}
              data-end={isEnd || undefined}
              onClick={() => onPick(day)}
              onMouseEnter={() => onHover(day)}
              style={{
                width: DAY_CELL,
                height: DAY_CELL,
                border: 'none',
                borderRadius: isEnd ? 8 : inBand ? 0 : 8,
                cursor: 'pointer',
                font: 'inherit',
                opacity: day.getMonth() !== month ? 0.35 : 1,
                fontWeight: isEnd ? 700 : 400,
                background: isEnd
                  ? 'var(--kv-primary-solidBg, #228be6)'
                  : inBand
                    ? 'var(--kv-primary-softBg, #e7f5ff)'
                    : 'transparent',
                color: isEnd ? 'var(--kv-primary-solidColor, #fff)' : 'inherit',
                outline: sameDay(day, today) ? '1px solid var(--kv-primary-outlinedBorder, #228be6)' : undefined,
                outlineOffset: -1,
              }}
            >
              {day.getDate()}
            </button>
          )
        })}
      </div>
    </div>
  )
}

export function DateRangePopover({ start, end, anchorRef, open, onClose, onChange }: DateRangePopoverProps) {
  const layer = useRef<HTMLDivElement>(null)
  const [shown, setShown] = useState(() => shownMonthOf(start))
  const [picked, setPicked] = useState<{ start: Date | null; end: Date | null }>(() => ({
    start: parseDayText(start),
    end: parseDayText(end),
  }))
  const [pickingEnd, setPickingEnd] = useState(false)
  const [hovered, setHovered] = useState<Date | null>(null)

  // Opening, or new days from the owner, start the pick afresh from the given days.
  useEffect(() => {
    setPicked({ start: parseDayText(start), end: parseDayText(end) })
    setShown(shownMonthOf(start))
    if (open) {
      setPickingEnd(false)
      setHovered(null)
    }
  }, [open, start, end])

  const style = useAnchoredPlacement(open, anchorRef, layer, true)
  useDismiss(open, [layer, anchorRef], onClose)
  if (!open) return null

  const pick = (day: Date) => {
    if (!pickingEnd || picked.start === null) {
      setPicked({ start: day, end: null })
      setPickingEnd(true)
      return
    }
    const [first, last] = orderedDays(picked.start, day)
    setPicked({ start: first, end: last })
    setPickingEnd(false)
    onChange(formatDay(first), formatDay(last))
    onClose()
  }
  const next = shiftMonth(shown, 1)
  const grid = {
    start: picked.start,
    end: pickingEnd ? null : picked.end,
    hovered: pickingEnd ? hovered : null,
    onPick: pick,
    onHover: setHovered,
  }

  return createPortal(
    <div
      ref={layer}
      role="dialog"
      aria-label="Pick a date range"
      data-testid="date-range-popover"
      style={{ ...pickerLayer, ...style }}
      onMouseDown={(event) => {
        event.preventDefault()
        event.stopPropagation()
      }}
    >
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 12 }}>
        <ActionIcon
          variant="subtle"
          size="sm"
          aria-label="Previous month"
          onClick={() => setShown((s) => shiftMonth(s, -1))}
        >
          <IconChevronLeft size={16} />
        </ActionIcon>
        <RangeMonthGrid year={shown.year} month={shown.month} {...grid} />
        <RangeMonthGrid year={next.year} month={next.month} {...grid} />
        <ActionIcon
          variant="subtle"
          size="sm"
          aria-label="Next month"
          onClick={() => setShown((s) => shiftMonth(s, 1))}
        >
          <IconChevronRight size={16} />
        </ActionIcon>
      </div>
      <div
        data-testid="range-hint"
        style={{ marginTop: 8, textAlign: 'center', fontSize: 12, color: 'var(--kv-text-tertiary, #888)' }}
      >
        {pickingEnd ? 'Select end date' : 'Select start date'}
      </div>
    </div>,
    document.body,
  )
}
