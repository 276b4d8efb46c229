// The daily hours goal, the working days and the public-holiday region that the goals, the calendar
// and the reports count with. The goal is kept natively (the tray popover, calendar and goals screen
// follow "daily-goal-changed") and in the hosted goals row; the working days live in the hosted row
// only, the region override on this device only.
import { Checkbox, Group, NativeSelect, Stack, Text, Title } from '@mantine/core'
import { useEffect, useState, type CSSProperties } from 'react'
import { getDailyGoal, getRegionCode, setDailyGoal } from '../../../shared/commands/client'
import { isWeekdayInMask } from '../../../shared/config/workingDays'
import { normalizeRegionCode } from '../../calendar/holidays'
import { useConfig } from '../../config/ConfigProvider'
import { DEFAULT_DAILY_GOAL_HOURS } from '../../goals/useDailyGoal'

export const DAILY_GOAL_MIN = 1
export const DAILY_GOAL_MAX = 14

export const WORKING_DAY_OPTIONS = [
  { label: 'Mon', weekday: 1 },
  { label: 'Tue', weekday: 2 },
  { label: 'Wed', weekday: 3 },
  { label: 'Thu', weekday: 4 },
  { label: 'Fri', weekday: 5 },
  { label: 'Sat', weekday: 6 },
  { label: 'Sun', weekday: 0 },
] as const

export const HOLIDAY_REGIONS = [
  { code: 'CZ', name: 'Czechia' },
  { code: 'SK', name: 'Slovakia' },
  { code: 'PL', name: 'Poland' },
  { code: 'DE', name: 'Germany' },
  { code: 'AT', name: 'Austria' },
  { code: 'HU', name: 'Hungary' },
  { code: 'GB', name: 'United Kingdom' },
  { code: 'IE', name: 'Ireland' },
  { code: 'FR', name: 'France' },
  { code: 'ES', name: 'Spain' },
  { code: 'IT', name: 'Italy' },
  { code: 'NL', name: 'Netherlands' },
  { code: 'BE', name: 'Belgium' },
  { code: 'CH', name: 'Switzerland' },
  { code: 'SE', name: 'Sweden' },
  { code: 'NO', name: 'Norway' },
  { code: 'DK', name: 'Denmark' },
  { code: 'FI', name: 'Finland' },
  { code: 'PT', name: 'Portugal' },
  { code: 'RO', name: 'Romania' },
  { code: 'UA', name: 'Ukraine' },
  { code: 'US', name: 'United States' },
] as const

/** The mask with weekday d (Sunday = 0) switched. */
export function toggleWorkingDay(mask: number, weekday: number): number {
  return mask ^ (1 << weekday)
}

/** The slider's filled share for a goal, as the CSS variable wants it. */
export function goalFillPct(hours: number): string {
  return `${((hours - DAILY_GOAL_MIN) / (DAILY_GOAL_MAX - DAILY_GOAL_MIN)) * 100}%`
}

/** The first option of the region select: automatic, naming the detected region when there is one. */
export function autoRegionLabel(detected: string | null): string {
  return detected ? `Auto (from system) — ${detected}` : 'Auto (from system)'
}

export function regionHint(detected: string | null): string {
  const base = 'Public holidays for this country count as days off. Stored on this device only.'
  return detected ? `${base} Detected from your system: ${detected}.` : base
}

export function GoalsSection() {
  const { goals, setDailyHoursRemote, setWorkingDaysRemote, regionOverride, setRegionOverride } = useConfig()
  const [hours, setHours] = useState(DEFAULT_DAILY_GOAL_HOURS)
  const [detected, setDetected] = useState<string | null>(null)

  useEffect(() => {
    let live = true
    getDailyGoal().then(
      (value) => {
        if (!live) return
        if (typeof value === 'number') {
          setHours(value)
        } else {
          // No goal stored yet: the default shown becomes the stored one.
          setDailyGoal(DEFAULT_DAILY_GOAL_HOURS).catch((error: unknown) =>
            console.warn('[goals] set_daily_goal failed:', error),
          )
        }
      },
      (error: unknown) => console.warn('[goals] get_daily_goal failed:', error),
    )
    getRegionCode().then(
      (code) => {
        if (live) setDetected(normalizeRegionCode(code))
      },
      (error: unknown) => console.warn('[goals] get_region_code failed:', error),
    )
    return () => {
      live = false
    }
  }, [])

  const chooseHours = (value: number) => {
    setHours(value)
    setDailyGoal(value).catch((error: unknown) => console.warn('[goals] set_daily_goal failed:', error))
    setDailyHoursRemote(value)
  }

  const sliderStyle = { '--fill-pct': goalFillPct(hours) } as CSSProperties

  return (
    <Stack gap="lg" data-testid="settings-goals">
      <Title order={3}>Goals</Title>

      <Stack gap={6}>
        <Group justify="space-between" align="baseline">
          <Text component="label" htmlFor="daily-goal-slider" size="sm" fw={500}>
            Daily hours goal
          </Text>
          <Text
            size="sm"
            fw={700}
            c="var(--kv-primary-500)"
            style={{ fontVariantNumeric: 'tabular-nums' }}
            data-testid="daily-goal-value"
          >
            {hours}h
          </Text>
        </Group>
        <input
          id="daily-goal-slider"
          type="range"
          className="goal-range-slider"
          min={DAILY_GOAL_MIN}
          max={DAILY_GOAL_MAX}
          step={1}
          value={hours}
          style={sliderStyle}
          onChange={(event) => chooseHours(Number(event.currentTarget.value))}
        />
        <Group justify="space-between">
          <Text size="xs" c="dimmed">
            {DAILY_GOAL_MIN}h
          </Text>
          <Text size="xs" c="dimmed">
            {DAILY_GOAL_MAX}h
          </Text>
        </Group>
        <Text size="xs" c="dimmed">
          How many hours you aim to work each working day. Used in the Goals view.
        </Text>
      </Stack>

      <Stack gap={6}>
        <Text size="sm" fw={500}>
          Working days
        </Text>
        <Group gap={10} wrap="wrap">
          {WORKING_DAY_OPTIONS.map(({ label, weekday }) => (
            <Checkbox
              key={weekday}
              label={label}
              checked={isWeekdayInMask(goals.workingDays, weekday)}
              onChange={() => setWorkingDaysRemote(toggleWorkingDay(goals.workingDays, weekday))}
            />
          ))}
        </Group>
        <Text size="xs" c="dimmed">
          Days counted toward your monthly goal. Weekends are off by default.
        </Text>
      </Stack>

      <Stack gap={6} maw={360}>
        <NativeSelect
          label="Public-holiday region"
          data={[
            { value: '', label: autoRegionLabel(detected) },
            ...HOLIDAY_REGIONS.map(({ code, name }) => ({ value: code, label: `${code} — ${name}` })),
          ]}
          value={regionOverride ?? ''}
          onChange={(event) => setRegionOverride(event.currentTarget.value || null)}
        />
        <Text size="xs" c="dimmed" data-testid="region-hint">
          {regionHint(detected)}
        </Text>
      </Stack>
    </Stack>
  )
}
