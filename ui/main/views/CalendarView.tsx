// The calendar overview: a month grid of day cards or a year grid of month cards, each filled by its
// logged time against its goal, with weekends, free days, public holidays and a running timer marked,
// the animated total of the shown period, free days toggled from the context menu (or a pressure
// click where a pointer gives one), the day drawer, and a day opened in the time log.
import { Button, Group, Loader, Select, Stack, Text } from '@mantine/core'
import { IconCalendarOff, IconCalendarCheck, IconExternalLink } from '@tabler/icons-react'
import { useQueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react'
import { DEFAULT_WEEK_CONFIG, workingDaysInMonth, type WeekConfig } from '../../shared/config/workingDays'
import { useTimerState } from '../../shared/query/hooks'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { toJqlDates } from '../../shared/time/jira'
import { useToday } from '../../shared/time/useToday'
import { ContextMenu } from '../../shared/ui/ContextMenu'
import { triggerHaptic } from '../../shared/ui/haptics'
import { emitWindowEvent } from '../../shared/windowEvents'
import { CalendarCardSkeleton, DayCard, MonthCard, type TransitionPhase } from '../calendar/cards'
import { keepsDrawerOpen } from '../calendar/drawerHost'
import { formatHoursMinutes } from '../calendar/format'
import {
  CARD_ENTER_MS,
  CARD_EXIT_MS,
  dayOfKey,
  FORCE_CLICK_GUARD_MS,
  MONTH_NAMES,
  WEEKDAY_HEADINGS,
  dateKeyOf,
  drawerShrink,
  monthGridCells,
  offeredMonths,
  secondsByDay,
  secondsByMonth,
} from '../calendar/grid'
import { usePublicHolidays } from '../calendar/holidays'
import { prefetchDayRange } from '../calendar/prefetch'
import { useAnimatedNumber } from '../calendar/useAnimatedNumber'
import { useConfig } from '../config/ConfigProvider'
import { DayDetailDrawer } from '../day/DayDetailDrawer'
import type { DayGap } from '../day/dayRules'
import { useDailyGoalHours } from '../goals/useDailyGoal'
import type { FillGap } from '../timeline/records'

export interface CalendarViewProps {
  /** The calendar's own day drawer opened or closed. */
  onDrawerOpenChange: (open: boolean) => void
  /** Show the time log (e.g. for a day picked in the calendar). */
  onNavigateToTimelog: () => void
  /** A gap of a day to fill, or null when the fill-gap drawer should close. */
  onFillGapChange: (gap: FillGap | null) => void
}

export type CalendarMode = 'monthly' | 'yearly'

interface Period {
  mode: CalendarMode
  year: number
  month: number
}

const samePeriod = (a: Period, b: Period) => a.mode === b.mode && a.year === b.year && a.month === b.month
const GRID_SHRINK_MS = 280

/** The drawer's gap as the shell's fill-gap form takes it. */
function toFillGap(gap: DayGap): FillGap {
  return {
    dateStr: gap.dateStr,
    gapStartTime: gap.startMs,
    gapEndTime: gap.endMs,
    durationMinutes: gap.durationMinutes,
  }
}

function prefersReducedMotion(): boolean {
  return (
    typeof window !== 'undefined' &&
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
  )
}

/** The entries of a local period [first day, last day]. */
function usePeriodEntries(first: Date, last: Date) {
  const { startDate, endDate } = useMemo(() => toJqlDates(first, last), [first, last])
  const end = useMemo(
    () => new Date(new Date(last.getFullYear(), last.getMonth(), last.getDate() + 1).getTime() - 1),
    [last],
  )
  return useWorklogEntries(startDate, endDate, first, end)
}

export function CalendarView({ onDrawerOpenChange, onNavigateToTimelog, onFillGapChange }: CalendarViewProps) {
  const cache = useQueryClient()
  const todayKey = useToday()
  const today = useMemo(() => dayOfKey(todayKey), [todayKey])
  const thisYear = today.getFullYear()
  const { goals, freeDays, addFreeDay, removeFreeDay } = useConfig()
  const dailyGoalSec = useDailyGoalHours() * 3600
  const { data: timer } = useTimerState()
  const timerRunning = Boolean(timer?.isRunning && timer.startedAt !== null)
  const timerStartedAt = timer?.startedAt ?? null

  const [chosen, setChosen] = useState<Period>(() => ({
    mode: 'monthly',
    year: today.getFullYear(),
    month: today.getMonth(),
  }))
  const [shown, setShown] = useState<Period>(chosen)
  const [phase, setPhase] = useState<TransitionPhase>('idle')
  const [selected, setSelected] = useState<string | null>(null)
  const [lastSelected, setLastSelected] = useState<string | null>(null)
  const [menu, setMenu] = useState<{ x: number; y: number; dateKey: string } | null>(null)
  const [opening, setOpening] = useState<string | null>(null)
  const forceClickAt = useRef(-Infinity)
  const screenRef = useRef<HTMLDivElement>(null)
  const drawerRef = useRef<HTMLDivElement>(null)
  const [width, setWidth] = useState(0)

  // The shown period's entries and the whole year's (both stay read in both modes).
  const monthFirst = useMemo(() => new Date(shown.year, shown.month, 1), [shown.year, shown.month])
  const monthLast = useMemo(() => new Date(shown.year, shown.month + 1, 0), [shown.year, shown.month])
  const yearFirst = useMemo(() => new Date(shown.year, 0, 1), [shown.year])
  const yearLast = useMemo(() => new Date(shown.year, 11, 31), [shown.year])
  const monthEntries = usePeriodEntries(monthFirst, monthLast)
  const yearEntries = usePeriodEntries(yearFirst, yearLast)

  const holidays = usePublicHolidays(shown.year)
  const freeSet = useMemo(() => new Set(freeDays), [freeDays])
  const week = useMemo<WeekConfig>(
    () => ({ ...DEFAULT_WEEK_CONFIG, weekdaysMask: goals.workingDays, freeDays: freeSet, holidays: holidays.dates }),
    [goals.workingDays, freeSet, holidays.dates],
  )

  const byDay = useMemo(() => secondsByDay(monthEntries.entries), [monthEntries.entries])
  const byMonth = useMemo(() => secondsByMonth(yearEntries.entries, shown.year), [yearEntries.entries, shown.year])
  const monthTotal = useMemo(() => {
    let sum = 0
    for (const [key, seconds] of byDay)
      if (key.startsWith(`${shown.year}-${String(shown.month + 1).padStart(2, '0')}-`)) sum += seconds
    return sum
  }, [byDay, shown.year, shown.month])
  const yearTotal = useMemo(() => byMonth.reduce((a, b) => a + b, 0), [byMonth])
  const animatedTotal = useAnimatedNumber(shown.mode === 'monthly' ? monthTotal : yearTotal)

  const closeDrawer = useCallback(() => setSelected(null), [])

  // The drawer's state goes to the host.
  const drawerOpen = selected !== null
  useEffect(() => {
    onDrawerOpenChange(drawerOpen)
  }, [drawerOpen, onDrawerOpenChange])

  // The card transition between the shown and the chosen period.
  useEffect(() => {
    if (samePeriod(chosen, shown)) return
    setSelected(null)
    setMenu(null)
    onFillGapChange(null)
    if (prefersReducedMotion()) {
      setShown(chosen)
      setPhase('idle')
      return
    }
    setPhase('exiting')
    const swap = setTimeout(() => {
      setShown(chosen)
      setPhase('entering')
    }, CARD_EXIT_MS)
    const settle = setTimeout(() => setPhase('idle'), CARD_EXIT_MS + CARD_ENTER_MS)
    return () => {
      clearTimeout(swap)
      clearTimeout(settle)
    }
    // `shown` changes only here; following it would restart the transition it ends.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen, onFillGapChange])

  // A press outside the open drawer closes it (the fill gap stays).
  useEffect(() => {
    if (!drawerOpen) return
    const onPress = (event: Event) => {
      if (!keepsDrawerOpen(event.target, drawerRef.current)) setSelected(null)
    }
    document.addEventListener('pointerdown', onPress, true)
    return () => document.removeEventListener('pointerdown', onPress, true)
  }, [drawerOpen])

  // The screen's own width, for the grids' shrink beside the drawer.
  useEffect(() => {
    const element = screenRef.current
    if (!element) return
    setWidth(element.getBoundingClientRect().width)
    const observer = new ResizeObserver((items) => {
      const box = items[0]?.contentRect
      if (box) setWidth(box.width)
    })
    observer.observe(element)
    return () => observer.disconnect()
  }, [])

  const toggleFreeDay = useCallback(
    (key: string) => {
      if (freeSet.has(key)) removeFreeDay(key)
      else addFreeDay(key)
    },
    [freeSet, addFreeDay, removeFreeDay],
  )

  // A pressure click on a day card (trackpads that report force) toggles the day.
  useEffect(() => {
    const element = screenRef.current
    if (!element) return
    const onForce = (event: Event) => {
      const card = event.target instanceof Element ? event.target.closest('[data-day-card]') : null
      const key = card?.getAttribute('data-day-card')
      if (!key) return
      event.preventDefault()
      forceClickAt.current = Date.now()
      triggerHaptic('levelChange')
      toggleFreeDay(key)
    }
    element.addEventListener('webkitmouseforcedown', onForce)
    return () => element.removeEventListener('webkitmouseforcedown', onForce)
  }, [toggleFreeDay])

  const onDayClick = useCallback((key: string) => {
    if (Date.now() - forceClickAt.current < FORCE_CLICK_GUARD_MS) return
    triggerHaptic('alignment')
    setSelected(key)
    setLastSelected(key)
  }, [])

  const onDayMenu = useCallback((event: MouseEvent, key: string) => {
    event.preventDefault()
    setMenu({ x: event.clientX, y: event.clientY, dateKey: key })
  }, [])

  const openInTimeLog = useCallback(
    async (key: string) => {
      setOpening(key)
      await prefetchDayRange(cache, key).catch(() => {})
      emitWindowEvent('timelog:open-day', key)
      setMenu(null)
      setOpening(null)
      setSelected(null)
      onFillGapChange(null)
      onNavigateToTimelog()
    },
    [cache, onFillGapChange, onNavigateToTimelog],
  )

  const chooseYear = (value: string | null) => {
    const year = Number(value)
    if (!Number.isInteger(year)) return
    setChosen((current) => ({
      ...current,
      year,
      month: year === thisYear && current.month > today.getMonth() ? 0 : current.month,
    }))
  }

  const years = [thisYear - 1, thisYear]
  const months = offeredMonths(chosen.year, today)
  const shrink = drawerOpen ? drawerShrink(width) : 1
  const monthLoading = monthEntries.isLoading && !monthEntries.offlineUncached
  const yearLoading = yearEntries.isLoading && !yearEntries.offlineUncached
  const menuDay = menu?.dateKey ?? null
  const menuFree = menuDay !== null && freeSet.has(menuDay)

  return (
    <div
      ref={screenRef}
      data-testid="view-calendar"
      style={{ padding: '8px 24px 24px', minHeight: '100%', boxSizing: 'border-box' }}
    >
      <Group justify="space-between" align="flex-end" mb="md" wrap="nowrap">
        <Stack gap={8}>
          <Text fw={700} size="xl">
            Calendar overview
          </Text>
          <Group gap="xs" wrap="nowrap">
            <div role="group" aria-label="Calendar view mode" style={{ display: 'flex' }}>
              <Button.Group>
                {(['monthly', 'yearly'] as const).map((mode) => (
                  <Button
                    key={mode}
                    size="xs"
                    variant={chosen.mode === mode ? 'filled' : 'default'}
                    aria-pressed={chosen.mode === mode}
                    onClick={() => setChosen((current) => ({ ...current, mode }))}
                  >
                    {mode === 'monthly' ? 'Monthly' : 'Yearly'}
                  </Button>
                ))}
              </Button.Group>
            </div>
            <Select
              size="xs"
              w={92}
              aria-label="Year"
              allowDeselect={false}
              data={years.map(String)}
              value={String(chosen.year)}
              onChange={chooseYear}
              classNames={{ input: 'kv-input' }}
              data-headline-control="true"
              comboboxProps={{ withinPortal: true }}
            />
            {chosen.mode === 'monthly' && (
              <Select
                size="xs"
                w={130}
                aria-label="Month"
                allowDeselect={false}
                data={months.map((month) => ({ value: String(month), label: MONTH_NAMES[month]! }))}
                value={String(Math.min(chosen.month, months.at(-1) ?? 0))}
                onChange={(value) => {
                  if (value !== null) setChosen((current) => ({ ...current, month: Number(value) }))
                }}
                data-headline-control="true"
                comboboxProps={{ withinPortal: true }}
              />
            )}
          </Group>
        </Stack>
        <Stack gap={0} align="flex-end">
          <Text fw={700} size="xl" data-testid="calendar-total">
            {formatHoursMinutes(animatedTotal)}
          </Text>
          <Text size="xs" c="dimmed">
            {shown.mode === 'monthly' ? 'Month total' : 'Year total'}
          </Text>
        </Stack>
      </Group>

      <div
        style={{
          transform: `scale(${shrink})`,
          transformOrigin: 'top left',
          transition: `transform ${GRID_SHRINK_MS}ms cubic-bezier(0.16, 1, 0.3, 1)`,
        }}
      >
        {shown.mode === 'monthly' ? (
          <div
            data-testid="month-grid"
            style={{ display: 'grid', gridTemplateColumns: 'repeat(7, minmax(0, 1fr))', gap: 10 }}
          >
            {WEEKDAY_HEADINGS.map((heading) => (
              <div key={heading} className="cal-weekday" data-phase={phase}>
                {heading}
              </div>
            ))}
            {monthGridCells(shown.year, shown.month).map((day, index) => {
              if (day === null) return <div key={`empty-${index}`} data-empty-cell />
              const key = dateKeyOf(shown.year, shown.month, day)
              if (monthLoading) return <CalendarCardSkeleton key={key} />
              const date = new Date(shown.year, shown.month, day)
              const holidayName = holidays.nameFor(key)
              return (
                <DayCard
                  key={key}
                  date={date}
                  dateKey={key}
                  loggedSeconds={byDay.get(key) ?? 0}
                  dailyGoalSec={dailyGoalSec}
                  isFuture={key > todayKey}
                  isSelected={selected === key}
                  hasFocusedDay={selected !== null}
                  isTimerRunning={timerRunning}
                  timerStartedAt={timerStartedAt}
                  isFreeDay={freeSet.has(key)}
                  isHoliday={holidays.dates.has(key)}
                  holidayName={holidayName}
                  transitionPhase={phase}
                  onClick={onDayClick}
                  onContextMenu={onDayMenu}
                />
              )
            })}
          </div>
        ) : (
          <div
            data-testid="year-grid"
            style={{ display: 'grid', gridTemplateColumns: 'repeat(4, minmax(0, 1fr))', gap: 12 }}
          >
            {offeredMonths(shown.year, today).map((month) =>
              yearLoading ? (
                <CalendarCardSkeleton key={month} height={96} />
              ) : (
                <MonthCard
                  key={month}
                  monthIndex={month}
                  year={shown.year}
                  loggedSeconds={byMonth[month] ?? 0}
                  monthGoalSec={workingDaysInMonth(shown.year, month + 1, week) * dailyGoalSec}
                  isTimerRunning={timerRunning}
                  timerStartedAt={timerStartedAt}
                  transitionPhase={phase}
                  onContextMenu={(event) => onDayMenu(event, dateKeyOf(shown.year, month, 1))}
                />
              ),
            )}
          </div>
        )}
      </div>

      {menu && (
        <ContextMenu
          position={{ x: menu.x, y: menu.y }}
          onClose={() => {
            if (opening === null) setMenu(null)
          }}
          items={[
            {
              label: menuFree ? 'Mark as working day' : 'Mark as free day',
              icon: menuFree ? <IconCalendarCheck size={15} /> : <IconCalendarOff size={15} />,
              onClick: () => {
                triggerHaptic('levelChange')
                toggleFreeDay(menu.dateKey)
              },
            },
            {
              label: opening === menu.dateKey ? 'Opening…' : 'Open in Time Log',
              icon: opening === menu.dateKey ? <Loader size={13} /> : <IconExternalLink size={15} />,
              disabled: opening !== null,
              closeOnClick: false,
              onClick: () => {
                void openInTimeLog(menu.dateKey)
              },
            },
          ]}
        />
      )}

      <DayDetailDrawer
        dateKey={lastSelected}
        open={drawerOpen}
        entries={monthEntries.entries}
        dailyGoalSec={dailyGoalSec}
        holidayName={lastSelected ? (holidays.nameFor(lastSelected) ?? null) : null}
        onClose={() => {
          closeDrawer()
          onFillGapChange(null)
        }}
        onNavigateToTimelog={() => {
          closeDrawer()
          onFillGapChange(null)
          onNavigateToTimelog()
        }}
        onFillGap={(gap) => onFillGapChange(toFillGap(gap))}
        drawerRef={drawerRef}
      />
    </div>
  )
}
