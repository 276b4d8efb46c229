// The hours logged per day, one bar each, with a band behind weekends and public holidays.
import { Text } from '@mantine/core'
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis, usePlotArea, useXAxisScale, type BarShapeProps } from 'recharts'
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

/** At most this many day labels under the bars (a week shows all seven, a year one every few weeks). */
export const MAX_DAY_LABELS = 16

/**
 * Every how many days a label is left out, for the axis: a fixed step, so that the chart never
 * measures each day's label text to choose which fit (a year is 365 measurements and layouts).
 */
export function labelInterval(count: number): number {
  return Math.max(0, Math.ceil(count / MAX_DAY_LABELS) - 1)
}

const BAND_COLOURS = { holiday: 'var(--kv-warning-500)', weekend: 'var(--kv-neutral-500)' } as const
const BAND_OPACITY = { holiday: 0.18, weekend: 0.12 } as const

// The bands behind weekends and holidays: one plain rectangle per such day across the plot's height,
// placed by the hidden axis of the (unique) dates so that they stand behind the day's bar. Drawn here
// rather than as a bar series with a cell per day: a year is 365 of the library's bar shapes, each
// costly to build, where this is a hundred-odd rectangles.
function DayBands({ points }: { points: readonly DailyHoursPoint[] }) {
  const x = useXAxisScale(BANDS_AXIS)
  const area = usePlotArea()
  if (!x || !area) return null
  return (
    <g className="day-bands">
      {points.map((point) => {
        const band = dayBand(point)
        if (!band) return null
        const start = x(point.date, { position: 'start' })
        const end = x(point.date, { position: 'end' })
        if (start === undefined || end === undefined) return null
        return (
          <rect
            key={point.date}
            x={start}
            y={area.y}
            width={Math.max(0, end - start)}
            height={area.height}
            fill={BAND_COLOURS[band]}
            fillOpacity={BAND_OPACITY[band]}
            data-band={band}
            data-date={point.date}
          />
        )
      })}
    </g>
  )
}

const BANDS_AXIS = 'bands'
const BAR_RADIUS = 4

/**
 * One day's bar: a plain path with rounded top corners. The library's own rectangle shape is built
 * for animation and every corner radius form, and a year draws hundreds of them at each change.
 */
function HourBar({ x, y, width, height }: BarShapeProps) {
  if (!(width > 0) || !(height > 0)) return null
  const r = Math.min(BAR_RADIUS, width / 2, height)
  const bottom = y + height
  const d = `M${x},${bottom}V${y + r}Q${x},${y} ${x + r},${y}H${x + width - r}Q${x + width},${y} ${x + width},${y + r}V${bottom}Z`
  return <path d={d} fill="var(--kv-secondary-500)" className="recharts-rectangle" />
}

export function DailyHoursChart({ points }: { points: readonly DailyHoursPoint[] }) {
  const top = Math.max(1, Math.ceil(Math.max(0, ...points.map((p) => p.hours))))
  return (
    <div style={{ width: '100%', height: CHART_HEIGHT }} data-testid="daily-hours-chart">
      <ResponsiveContainer width="100%" height={CHART_HEIGHT}>
        <BarChart data={points as DailyHoursPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -16 }} barCategoryGap="8%">
          <CartesianGrid vertical={false} stroke="var(--kv-divider)" />
          <XAxis xAxisId={BANDS_AXIS} dataKey="date" hide />
          <XAxis dataKey="label" interval={labelInterval(points.length)} tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} />
          <YAxis domain={[0, top]} tick={{ fontSize: 11, fill: 'var(--kv-text-tertiary)' }} tickLine={false} axisLine={false} allowDecimals />
          <DayBands points={points} />
          <Tooltip content={<DayTooltip />} cursor={{ fill: 'var(--kv-neutral-500)', fillOpacity: 0.08 }} isAnimationActive={false} />
          <Bar dataKey="hours" fill="var(--kv-secondary-500)" shape={HourBar} isAnimationActive={false} maxBarSize={28} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  )
}
