// The date pickers the screens share, opened by an anchor field: `DatePopover`, one month for the entry
// rows and the add-entry form, and `DateRangePopover`, two months for the time log's custom period and
// the other screens' ranges. Both open in the same floating layer, step by month and draw their days
// in the same grid; only what a click on a day does differs.
import { ActionIcon } from '@mantine/core'
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react'
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent, type ReactNode, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { formatDay } from '../time/jira'
import { useAnchoredPlacement, useDismiss } from './floating'
import { WEEKDAY_HEADINGS, monthGridDays, monthTitle, parseDayText, sameDay } from './monthGrid'

const pickerLayer: CSSProperties = {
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

const DAY_CELL = 32

interface ShownMonth {
  year: number
  month: number
}

/** The month a picker opens on: the given day's, or today's when the text is not a day. */
function shownMonthOf(value: string): ShownMonth {
  const day = parseDayText(value) ?? new Date()
  return { year: day.getFullYear(), month: day.getMonth() }
}

function shiftMonth(shown: ShownMonth, by: number): ShownMonth {
  const date = new Date(shown.year, shown.month + by, 1)
  return { year: date.getFullYear(), month: date.getMonth() }
}

/**
 * The floating layer of a picker on the document body: placed by its anchor (kept off the window's
 * right edge when wide), closed by a press outside it and its anchor, Escape or a scroll. It keeps
 * the focus where it is (in a row's field group, picking a day is no "leaving"); `isolated` also
 * keeps its presses from the page beneath.
 */
function PickerLayer(props: {
  open: boolean
  anchorRef: RefObject<HTMLElement | null>
  onClose: () => void
  wide: boolean
  isolated: boolean
  label: string
  testId: string
  children: ReactNode
}) {
  const { open, anchorRef, onClose, wide, isolated, label, testId, children } = props
  const layer = useRef<HTMLDivElement>(null)
  const style = useAnchoredPlacement(open, anchorRef, layer, wide)
  useDismiss(open, [layer, anchorRef], onClose)
  if (!open) return null
  const onMouseDown = (event: MouseEvent) => {
    event.preventDefault()
    if (isolated) event.stopPropagation()
  }
  return createPortal(
    <div
      ref={layer}
      role="dialog"
      aria-label={label}
      data-testid={testId}
      style={{ ...pickerLayer, ...style }}
      onMouseDown={onMouseDown}
    >
      {children}
    </div>,
    document.body,
  )
}

function MonthStep({ by, onStep }: { by: -1 | 1; onStep: (by: number) => void }) {
  return (
    <ActionIcon
      variant="subtle"
      size="sm"
      aria-label={by < 0 ? 'Previous month' : 'Next month'}
      onClick={() => onStep(by)}
    >
      {by < 0 ? <IconChevronLeft size={16} /> : <IconChevronRight size={16} />}
    </ActionIcon>
  )
}

function MonthHeading({ year, month }: ShownMonth) {
  return <div style={{ fontWeight: 600, fontSize: 14, textAlign: 'center', flex: 1 }}>{monthTitle(year, month)}</div>
}

/** How one day of a month grid is drawn and what it does. */
interface DayLook {
  /** A chosen day: bold on the solid colour. */
  chosen: boolean
  /** A day between the chosen ends of a range, on the soft colour. */
  band?: boolean
  /** Extra attributes of the day's button. */
  attributes?: Record<string, string | boolean | undefined>
}

/**
 * A month's days under the weekday names, six weeks from Monday: the days of the neighbouring months
 * dimmed, today outlined, each day a button named by `data-day` ("YYYY-MM-DD").
 */
function MonthDays(props: {
  year: number
  month: number
  look: (day: Date) => DayLook
  onPick: (day: Date) => void
  onHover?: (day: Date | null) => void
  style?: CSSProperties
}) {
  const { year, month, look, onPick, onHover, style } = props
  const today = new Date()
  return (
    <div
      style={{ display: 'grid', gridTemplateColumns: `repeat(7, ${DAY_CELL}px)`, rowGap: 2, ...style }}
      onMouseLeave={onHover && (() => onHover(null))}
    >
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
      {monthGridDays(year, month).map((day) => {
        const { chosen, band = false, attributes } = look(day)
        return (
          <button
            key={day.getTime()}
            type="button"
            data-day={formatDay(day)}
            {...attributes}
            onClick={() => onPick(day)}
            onMouseEnter={onHover && (() => onHover(day))}
            style={{
              width: DAY_CELL,
              height: DAY_CELL,
              border: 'none',
              borderRadius: band ? 0 : 8,
              cursor: 'pointer',
              font: 'inherit',
              opacity: day.getMonth() !== month ? 0.4 : 1,
              fontWeight: chosen ? 700 : 400,
              background: chosen
                ? 'var(--kv-primary-solidBg, #228be6)'
                : band
                  ? 'var(--kv-primary-softBg, #e7f5ff)'
                  : 'transparent',
              color: chosen ? 'var(--kv-primary-solidColor, #fff)' : 'inherit',
              outline: sameDay(day, today) ? '1px solid var(--kv-primary-outlinedBorder, #228be6)' : undefined,
              outlineOffset: -1,
            }}
          >
            {day.getDate()}
          </button>
        )
      })}
    </div>
  )
}

export interface DatePopoverProps {
  /** "YYYY-MM-DD"; may be empty or not a day. */
  value: string
  anchorRef: RefObject<HTMLElement | null>
  open: boolean
  onClose: () => void
  /** The picked day as "YYYY-MM-DD". */
  onChange: (day: string) => void
}

/** One month with the value marked; a click on a day reports it and closes. */
export function DatePopover({ value, anchorRef, open, onClose, onChange }: DatePopoverProps) {
  const [shown, setShown] = useState(() => shownMonthOf(value))
  useEffect(() => {
    if (open) setShown(shownMonthOf(value))
  }, [open, value])
  const step = (by: number) => setShown((s) => shiftMonth(s, by))
  const selected = parseDayText(value)
  const look = (day: Date): DayLook => {
    const chosen = sameDay(day, selected)
    return { chosen, attributes: { 'aria-pressed': chosen } }
  }
  const pick = (day: Date) => {
    onChange(formatDay(day))
    onClose()
  }

  return (
    <PickerLayer
      open={open}
      anchorRef={anchorRef}
      onClose={onClose}
      wide={false}
      isolated={false}
      label="Pick a date"
      testId="date-popover"
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 4, marginBottom: 6 }}>
        <MonthStep by={-1} onStep={step} />
        <MonthHeading {...shown} />
        <MonthStep by={1} onStep={step} />
      </div>
      <MonthDays year={shown.year} month={shown.month} look={look} onPick={pick} />
    </PickerLayer>
  )
}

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

/** The two ends of a pick, earlier first. */
function orderedDays(a: Date, b: Date): [Date, Date] {
  return a.getTime() <= b.getTime() ? [a, b] : [b, a]
}

/**
 * Two months from the start's: the first click picks the start, the second the end (a backward pick
 * is put in order), which reports the range and closes. While the end is picked, the hovered day
 * previews the band.
 */
export function DateRangePopover({ start, end, anchorRef, open, onClose, onChange }: DateRangePopoverProps) {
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

  const step = (by: number) => setShown((s) => shiftMonth(s, by))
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
  const other = pickingEnd ? hovered : picked.end
  const [low, high] = picked.start && other ? orderedDays(picked.start, other) : [picked.start, picked.start]
  const look = (day: Date): DayLook => {
    const chosen = sameDay(day, picked.start) || (!pickingEnd && sameDay(day, picked.end))
    const band = low !== null && high !== null && day.getTime() > low.getTime() && day.getTime() < high.getTime()
    return {
      chosen,
      band: band && !chosen,
      attributes: { 'data-band': band || undefined, 'data-end': chosen || undefined },
    }
  }
  const month = (shownMonth: ShownMonth) => (
    <div>
      <MonthHeading {...shownMonth} />
      <MonthDays {...shownMonth} look={look} onPick={pick} onHover={setHovered} style={{ marginTop: 6 }} />
    </div>
  )

  return (
    <PickerLayer
      open={open}
      anchorRef={anchorRef}
      onClose={onClose}
      wide
      isolated
      label="Pick a date range"
      testId="date-range-popover"
    >
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 12 }}>
        <MonthStep by={-1} onStep={step} />
        {month(shown)}
        {month(shiftMonth(shown, 1))}
        <MonthStep by={1} onStep={step} />
      </div>
      <div
        data-testid="range-hint"
        style={{ marginTop: 8, textAlign: 'center', fontSize: 12, color: 'var(--kv-text-tertiary, #888)' }}
      >
        {pickingEnd ? 'Select end date' : 'Select start date'}
      </div>
    </PickerLayer>
  )
}
