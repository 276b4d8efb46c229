// The hours logged per day, one bar each, with a band behind weekends and public holidays.
import { Text } from '@mantine/core'
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts'
import { formatDuration } from '../../shared/time/jira'
import { dayBand, dayTooltipTitle, type DailyHoursPoint } from './reportData'

export const CHART_HEIGHT = 220

interface BandShape {
  x?: number
  y?: number
  width?: number
  height?: number
  index?: number
  payload?: DailyHoursPoint
}

// The band is drawn through the bar's background, which recharts draws for every category with the
// whole column's rectangle: a reference area on a category axis would miss a one-day band.
function Band({ x = 0, y = 0, width = 0, height = 0, payload }: BandShape) {
  const band = payload ? dayBand(payload) : null
  if (!band) return null
  return (
    <rect
      x={x} y={y} width={width} height={height}
      fill={band === 'holiday' ? 'var(--kv-warning-500)' : 'var(--kv-neutral-500)'}
      fillOpacity={band === 'holiday' ? 0.18 : 0.12}
      data-band={band}
    />
  )
}

function DayTooltip({ active, payload }: { active?: boolean; payload?: readonly { payload?: DailyHoursPoint }[] }) {
  const point = active ? payload?.[0]?.payload : undefined
  if (!point) return null
  return (
    <div style={{ background: 'var(--kv-bg-popup)', border: '1px solid var(--kv-divider)', borderRadius: 8, padding: '6px 10px', fontSize: 12 }}>
      <Text size="xs" fw={600}>{dayTooltipTitle(point)}</Text>
      <Text size="xs">Time: {formatDuration(point.seconds)}</Text>
    </div>
  )
}

export function DailyHoursChart({ points }: { points: readonly DailyHoursPoint[] }) {
  return (
    <div style={{ width: '100%', height: CHART_HEIGHT }} data-testid="daily-hours-chart">
      <ResponsiveContainer width="100%" height={CHART_HEIGHT}>
        <BarChart data={points as DailyHoursPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -16 }}>
          <CartesianGrid vertical={false} stroke="var(--kv-divider)" />
          <XAxis dataKey="label" interval="preserveStartEnd" tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} />
          <YAxis tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} allowDecimals />
          <Tooltip content={<DayTooltip />} cursor={{ fill: 'var(--kv-neutral-500)', fillOpacity: 0.08 }} isAnimationActive={false} />
          <Bar dataKey="hours" fill="var(--kv-secondary-500)" radius={[4, 4, 0, 0]} background={<Band />} isAnimationActive={false} maxBarSize={28} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  )
}
