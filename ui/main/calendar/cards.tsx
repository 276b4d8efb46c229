// The calendar's cards: a day of the month grid and a month of the year grid, each filled in
// proportion to its goal, and the placeholder shown while a period loads.
import type { MouseEvent } from 'react'
import { formatHoursDecimal } from './format'
import { BORDER_PERCENT, MONTH_SHORT, cardFill, isOffDay, startedInMonth, startedOnDay, type CardFill } from './grid'
import './calendar.css'

export type TransitionPhase = 'idle' | 'exiting' | 'entering'

function cardColours(fill: CardFill, future: boolean): { background: string; borderColor: string; label: string } {
  const colour = `var(--kv-${fill.colour}-500)`
  const percent = BORDER_PERCENT[fill.border]
  return {
    background:
      future || fill.opacity === 0
        ? 'var(--kv-bg-surface)'
        : `color-mix(in srgb, ${colour} ${(fill.opacity * 100).toFixed(1)}%, var(--kv-bg-surface))`,
    borderColor: percent === null ? 'var(--kv-divider)' : `color-mix(in srgb, ${colour} ${percent}%, transparent)`,
    label: fill.darkLabel ? `var(--kv-${fill.colour}-900)` : 'var(--kv-text-primary)',
  }
}

export interface DayCardProps {
  date: Date
  dateKey: string
  loggedSeconds: number
  dailyGoalSec: number
  isFuture: boolean
  isSelected: boolean
  hasFocusedDay: boolean
  isTimerRunning: boolean
  timerStartedAt: number | null
  isFreeDay: boolean
  isHoliday: boolean
  holidayName: string | undefined
  transitionPhase: TransitionPhase
  onClick: (dateKey: string) => void
  onContextMenu: (event: MouseEvent, dateKey: string) => void
}

export function DayCard(props: DayCardProps) {
  const { date, dateKey, loggedSeconds, isFuture, isSelected, hasFocusedDay, isFreeDay, isHoliday, holidayName } = props
  const fill = cardFill(loggedSeconds, props.dailyGoalSec, isOffDay(date, isFreeDay, isHoliday), isSelected)
  const colours = cardColours(fill, isFuture)
  const scale = isSelected ? 1.1 : hasFocusedDay ? 0.9 : 1
  const hoverScale = isSelected ? 1.1 : hasFocusedDay ? 0.945 : 1.025
  const running = props.isTimerRunning && startedOnDay(props.timerStartedAt, dateKey)
  const label = isHoliday ? holidayName || 'Holiday' : isFreeDay ? 'Free' : null
  return (
    <div
      className="cal-card"
      role="button"
      tabIndex={0}
      data-day-card={dateKey}
      data-future={isFuture ? 'true' : 'false'}
      data-selected={isSelected ? 'true' : 'false'}
      data-colour={fill.colour}
      data-phase={props.transitionPhase}
      aria-label={dateKey}
      style={{
        background: colours.background,
        borderColor: colours.borderColor,
        borderStyle: isFuture ? 'dashed' : 'solid',
        ['--cal-scale' as string]: String(scale),
        ['--cal-hover-scale' as string]: String(hoverScale),
      }}
      onClick={() => props.onClick(dateKey)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault()
          props.onClick(dateKey)
        }
      }}
      onContextMenu={(event) => props.onContextMenu(event, dateKey)}
    >
      <div className="cal-day-number" style={{ color: isFuture ? 'var(--kv-text-secondary)' : colours.label }}>
        {String(date.getDate()).padStart(2, '0')}
      </div>
      {running && <span className="cal-dot" data-testid="timer-dot" />}
      {label !== null && (
        <div
          className="cal-label"
          title={isHoliday ? label : undefined}
          style={{ color: isHoliday ? 'var(--kv-warning-500)' : 'var(--kv-secondary-500)' }}
        >
          {label}
        </div>
      )}
      <div
        className="cal-hours"
        data-testid="day-hours"
        style={{ color: isFuture ? 'var(--kv-text-tertiary)' : 'var(--kv-text-secondary)' }}
      >
        {isFuture ? '–' : formatHoursDecimal(loggedSeconds)}
      </div>
    </div>
  )
}

export interface MonthCardProps {
  monthIndex: number
  year: number
  loggedSeconds: number
  monthGoalSec: number
  isTimerRunning: boolean
  timerStartedAt: number | null
  transitionPhase: TransitionPhase
  onContextMenu: (event: MouseEvent) => void
}

export function MonthCard(props: MonthCardProps) {
  const fill = cardFill(props.loggedSeconds, props.monthGoalSec, false)
  const colours = cardColours(fill, false)
  const running = props.isTimerRunning && startedInMonth(props.timerStartedAt, props.year, props.monthIndex)
  return (
    <div
      className="cal-card cal-month-card"
      data-month-card={props.monthIndex}
      data-phase={props.transitionPhase}
      style={{ background: colours.background, borderColor: colours.borderColor }}
      onContextMenu={props.onContextMenu}
    >
      <div className="cal-day-number" style={{ color: colours.label }}>
        {MONTH_SHORT[props.monthIndex]}
      </div>
      {running && <span className="cal-dot" data-testid="timer-dot" />}
      <div className="cal-hours" data-testid="month-hours" style={{ color: 'var(--kv-text-secondary)' }}>
        {formatHoursDecimal(props.loggedSeconds)}
      </div>
    </div>
  )
}

export function CalendarCardSkeleton({ height = 84 }: { height?: number }) {
  return <div className="cal-skeleton" data-testid="card-skeleton" style={{ height }} />
}
