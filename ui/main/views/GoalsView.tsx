// The goals screen: today's progress (or why today is a day off), the month's progress against its
// working days, four pace figures, and the month's cumulative logged hours against the expected ones.
import { Badge, Group, Paper, SimpleGrid, Stack, Text } from '@mantine/core'
import dayjs from 'dayjs'
import { useMemo } from 'react'
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts'
import { DEFAULT_WEEK_CONFIG, isWorkingDay, type WeekConfig } from '../../shared/config/workingDays'
import { useTimerState } from '../../shared/query/hooks'
import { entryDurationSec } from '../../shared/query/entries'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { formatDay, formatDuration, toJqlDates } from '../../shared/time/jira'
import { useToday } from '../../shared/time/useToday'
import { dayOfKey, secondsByDay } from '../calendar/grid'
import { usePublicHolidays } from '../calendar/holidays'
import { useConfig } from '../config/ConfigProvider'
import { GoalProgressCard } from '../goals/GoalProgressCard'
import { goalsFigures, paceTrendSeries, paceTicks, todayNote } from '../goals/goals'
import { useDailyGoalHours } from '../goals/useDailyGoal'
import { useLiveSeconds } from '../goals/useLiveSeconds'

function usePeriod(first: Date, last: Date) {
  const { startDate, endDate } = useMemo(() => toJqlDates(first, last), [first, last])
  const end = useMemo(
    () => new Date(new Date(last.getFullYear(), last.getMonth(), last.getDate() + 1).getTime() - 1),
    [last],
  )
  return useWorklogEntries(startDate, endDate, first, end)
}

function FigureCard({
  label,
  value,
  colour,
  testId,
}: {
  label: string
  value: string
  colour?: string
  testId: string
}) {
  return (
    <Paper p="md" radius="lg" style={{ border: '1px solid var(--kv-divider)', background: 'var(--kv-bg-surface)' }}>
      <Text size="xs" c="dimmed">
        {label}
      </Text>
      <Text fw={700} size="lg" data-testid={testId} style={colour ? { color: colour } : undefined}>
        {value}
      </Text>
    </Paper>
  )
}

export function GoalsView() {
  const todayKey = useToday()
  const today = useMemo(() => dayOfKey(todayKey), [todayKey])
  const year = today.getFullYear()
  const month = today.getMonth()
  const dailyHours = useDailyGoalHours()
  const dailyGoalSeconds = dailyHours * 3600
  const { goals, freeDays } = useConfig()
  const holidays = usePublicHolidays(year)
  const { data: timer } = useTimerState()
  const live = useLiveSeconds(Boolean(timer?.isRunning), timer?.startedAt)

  const todayEntries = usePeriod(today, today)
  const monthFirst = useMemo(() => new Date(year, month, 1), [year, month])
  const monthLast = useMemo(() => new Date(year, month + 1, 0), [year, month])
  const monthEntries = usePeriod(monthFirst, monthLast)

  const freeSet = useMemo(() => new Set(freeDays), [freeDays])
  const week = useMemo<WeekConfig>(
    () => ({ ...DEFAULT_WEEK_CONFIG, weekdaysMask: goals.workingDays, freeDays: freeSet, holidays: holidays.dates }),
    [goals.workingDays, freeSet, holidays.dates],
  )
  const todayLogged = useMemo(
    () =>
      todayEntries.entries
        .filter((e) => formatDay(e.started) === todayKey)
        .reduce((sum, e) => sum + entryDurationSec(e), 0),
    [todayEntries.entries, todayKey],
  )
  const loggedByDay = useMemo(() => secondsByDay(monthEntries.entries), [monthEntries.entries])
  const monthLogged = useMemo(() => {
    let sum = 0
    for (const [key, seconds] of loggedByDay)
      if (dayOfKey(key).getMonth() === month && dayOfKey(key).getFullYear() === year) sum += seconds
    return sum
  }, [loggedByDay, month, year])

  const figures = goalsFigures({
    year,
    month,
    today,
    dailyGoalHours: dailyHours,
    week,
    monthLoggedSeconds: monthLogged,
  })
  const series = useMemo(
    () => paceTrendSeries({ year, month, today, dailyGoalSeconds, week, loggedByDay, liveSeconds: live }),
    [year, month, today, dailyGoalSeconds, week, loggedByDay, live],
  )
  const working = isWorkingDay(today, week)
  const todayText = dayjs(today).format('dddd, D MMMM')
  const ahead = figures.differenceSeconds >= 0

  return (
    <div data-testid="view-goals" style={{ padding: '8px 24px 24px' }}>
      <Group justify="space-between" align="flex-end" mb="md">
        <div>
          <Text fw={700} size="xl">
            Goals
          </Text>
          <Text size="sm" c="dimmed" data-testid="goals-subtitle">
            {dayjs(today).format('MMMM YYYY')} · {dailyHours}h daily goal
          </Text>
        </div>
        <Badge size="lg" variant="light" radius="xl" data-testid="goals-pill">
          {figures.elapsedDays} / {figures.workingDays} work days elapsed
        </Badge>
      </Group>
      <Stack gap="md">
        <SimpleGrid cols={2} spacing="md">
          {working ? (
            <GoalProgressCard
              label="Today"
              subtitle={todayText}
              loggedSeconds={todayLogged}
              goalSeconds={dailyGoalSeconds}
              liveExtraSeconds={live}
            />
          ) : (
            <Paper
              p="md"
              radius="lg"
              data-testid="goal-card-today"
              style={{ border: '1px solid var(--kv-divider)', background: 'var(--kv-bg-surface)' }}
            >
              <Text fw={700}>Today</Text>
              <Text size="sm" c="dimmed" data-testid="today-note">
                {todayText} — {todayNote(holidays.nameFor(todayKey), freeSet.has(todayKey))}
              </Text>
            </Paper>
          )}
          <GoalProgressCard
            label="This month"
            subtitle={`${figures.workingDays} working days · ${dailyHours}h each = ${figures.workingDays * dailyHours}h total`}
            loggedSeconds={monthLogged}
            goalSeconds={figures.monthGoalSeconds}
            liveExtraSeconds={live}
          />
        </SimpleGrid>
        <SimpleGrid cols={4} spacing="md">
          <FigureCard
            label="Expected by today"
            value={formatDuration(figures.expectedSeconds)}
            testId="figure-expected"
          />
          <FigureCard label="Actual logged" value={formatDuration(figures.loggedSeconds)} testId="figure-logged" />
          <FigureCard
            label="Pace difference"
            value={`${ahead ? '+' : '\u2212'}${formatDuration(Math.abs(figures.differenceSeconds))}`}
            colour={ahead ? 'var(--kv-success-500)' : 'var(--kv-danger-500)'}
            testId="figure-difference"
          />
          <FigureCard label="Remaining days" value={String(figures.remainingDays)} testId="figure-remaining" />
        </SimpleGrid>
        <Paper p="md" radius="lg" style={{ border: '1px solid var(--kv-divider)', background: 'var(--kv-bg-surface)' }}>
          <Text fw={700}>Pace trend</Text>
          <Text size="xs" c="dimmed" mb="sm">
            Logged vs expected, cumulative through {dayjs(today).format('MMMM')}
          </Text>
          <div style={{ height: 200 }} data-testid="pace-chart">
            <ResponsiveContainer width="100%" height={200}>
              <LineChart data={series} margin={{ top: 6, right: 12, bottom: 0, left: -12 }}>
                <CartesianGrid stroke="var(--kv-divider)" strokeDasharray="3 3" vertical={false} />
                <XAxis
                  dataKey="day"
                  ticks={paceTicks(series.length)}
                  tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }}
                  stroke="var(--kv-divider)"
                />
                <YAxis unit="h" tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} stroke="var(--kv-divider)" />
                <Tooltip
                  labelFormatter={(day) => dayjs(new Date(year, month, Number(day))).format('D MMM')}
                  formatter={(value) => (typeof value === 'number' ? `${value}h` : '—')}
                  contentStyle={{
                    background: 'var(--kv-bg-popup)',
                    border: '1px solid var(--kv-divider)',
                    borderRadius: 8,
                    fontSize: 12,
                  }}
                />
                <Line
                  name="Goal"
                  type="monotone"
                  dataKey="expected"
                  stroke="var(--kv-neutral-400)"
                  strokeDasharray="4 4"
                  strokeWidth={2}
                  dot={false}
                  isAnimationActive={false}
                />
                <Line
                  name="Logged"
                  type="monotone"
                  dataKey="logged"
                  stroke="var(--kv-primary-500)"
                  strokeWidth={2.5}
                  dot={false}
                  isAnimationActive={false}
                  connectNulls={false}
                />
              </LineChart>
            </ResponsiveContainer>
          </div>
        </Paper>
      </Stack>
    </div>
  )
}
