// The hours logged per day, one bar each, with a band behind weekends and public holidays.
import { Text } from '@mantine/core'
import { useMemo } from 'react'
import { Bar, BarChart, CartesianGrid, Cell, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts'
import { formatDuration } from '../../shared/time/jira'
import { dayBand, dayTooltipTitle, type DailyHoursPoint } from './reportData'

export const CHART_HEIGHT = 220

function DayTooltip({ active, payload }: { active?: boolean; payload?: readonly { payload?: DailyHoursPoint }[] }) {
  const point = active ? payload?.find((item) => item.payload)?.payload : undefined
  if (!point) return null
  return (
    <div style={{ background: 'var(--kv-bg-popup)', border: '1px solid var(--kv-divider)', borderRadius: 8, padding: '6px 10px', fontSize: 12 }}>
      <Text size="xs" fw={600}>{dayTooltipTitle(point)}</Text>
      <Text size="xs">Time: {formatDuration(point.seconds)}</Text>
    </div>
  )
}

const BAND_COLOURS = { holiday: 'var(--kv-warning-500)', weekend: 'var(--kv-neutral-500)' } as const
const BAND_OPACITY = { holiday: 0.18, weekend: 0.12 } as const

// The bands are bars of their own, as tall as the axis, on a hidden second category axis so that
// they stand behind the day's bar rather than beside it. A bar's background would miss the days
// without time (recharts draws none for them), and a reference area on a category axis misses a
// one-day band.
export function DailyHoursChart({ points }: { points: readonly DailyHoursPoint[] }) {
  const top = Math.max(1, Math.ceil(Math.max(0, ...points.map((p) => p.hours))))
  const data = useMemo(() => points.map((point) => ({ ...point, band: dayBand(point) ? top : 0 })), [points, top])
  return (
    <div style={{ width: '100%', height: CHART_HEIGHT }} data-testid="daily-hours-chart">
      <ResponsiveContainer width="100%" height={CHART_HEIGHT}>
        <BarChart data={data} margin={{ top: 8, right: 8, bottom: 0, left: -16 }} barCategoryGap="8%">
          <CartesianGrid vertical={false} stroke="var(--kv-divider)" />
          <XAxis xAxisId="bands" dataKey="date" hide />
          <XAxis dataKey="label" interval="preserveStartEnd" tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} />
          <YAxis domain={[0, top]} tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} allowDecimals />
          <Tooltip content={<DayTooltip />} cursor={{ fill: 'var(--kv-neutral-500)', fillOpacity: 0.08 }} isAnimationActive={false} />
          <Bar xAxisId="bands" dataKey="band" isAnimationActive={false} tooltipType="none" activeBar={false}>
            {data.map((point) => {
              const band = dayBand(point)
              return (
                <Cell
                  key={point.date}
                  fill={band ? BAND_COLOURS[band] : 'transparent'}
                  fillOpacity={band ? BAND_OPACITY[band] : 0}
                  data-band={band ?? undefined}
                />
              )
            })}
          </Bar>
          <Bar dataKey="hours" fill="var(--kv-secondary-500)" radius={[4, 4, 0, 0]} isAnimationActive={false} maxBarSize={28} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  )
}
