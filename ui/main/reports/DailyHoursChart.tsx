// The hours logged per day, one bar each, with a band behind weekends and public holidays.
import { Text } from '@mantine/core'
import { useMemo } from 'react'
import {
  Area,
  BarChart,
  CartesianGrid,
  DefaultZIndexes,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
  ZIndexLayer,
  usePlotArea,
  useXAxisScale,
  useYAxisScale,
  type XAxisTickContentProps,
  type YAxisTickContentProps,
} from 'recharts'
import { formatDuration } from '../../shared/time/jira'
import { dayBand, dayTooltipTitle, type DailyHoursPoint } from './reportData'

export const CHART_HEIGHT = 220

function DayTooltip({ active, payload }: { active?: boolean; payload?: readonly { payload?: DailyHoursPoint }[] }) {
  const point = active ? payload?.find((item) => item.payload)?.payload : undefined
  if (!point) return null
  return (
    <div
      style={{
        background: 'var(--kv-bg-popup)',
        border: '1px solid var(--kv-divider)',
        borderRadius: 8,
        padding: '6px 10px',
        fontSize: 12,
      }}
    >
      <Text size="xs" fw={600}>
        {dayTooltipTitle(point)}
      </Text>
      <Text size="xs">Time: {formatDuration(point.seconds)}</Text>
    </div>
  )
}

// An axis label as plain text. The library's own text element measures its words in the page to
// wrap them, a forced layout for each new label, where these short labels never wrap.
const TICK_DY = { start: '0.71em', middle: '0.355em', end: '0' } as const
function AxisTick({ x, y, payload, textAnchor, verticalAnchor }: XAxisTickContentProps | YAxisTickContentProps) {
  return (
    <text
      x={x}
      y={y}
      dy={TICK_DY[verticalAnchor]}
      textAnchor={textAnchor}
      fontSize={11}
      fill="var(--kv-text-tertiary)"
      className="recharts-cartesian-axis-tick-value"
    >
      {String(payload.value)}
    </text>
  )
}

/** At most this many day labels under the bars (a week shows all seven, a year one every few weeks). */
export const MAX_DAY_LABELS = 16

/**
 * The days (their indexes) that get a label under the bars: every few days from the first, at a
 * fixed step so that the chart never measures each day's label text to choose which fit (a year is
 * 365 measurements and layouts), and always the last day. The last day takes the place of the
 * stepped label before it, which would stand closer to it than a step.
 */
export function labelledDays(count: number): number[] {
  const step = Math.max(1, Math.ceil(count / MAX_DAY_LABELS))
  const days: number[] = []
  for (let day = 0; day < count; day += step) days.push(day)
  const last = count - 1
  if (count > 0 && days.at(-1) !== last) {
    if (days.length > 1) days.pop()
    days.push(last)
  }
  return days
}

// A day's label under its bar: the axis runs over the (unique) dates, whose "DD/MM" repeat in a
// custom range of more than a year.
function DayTick(props: XAxisTickContentProps) {
  const date = String(props.payload.value)
  return <AxisTick {...props} payload={{ ...props.payload, value: `${date.slice(8, 10)}/${date.slice(5, 7)}` }} />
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

// The grid draws horizontal lines only, yet the library works out where vertical ones would go
// unless told: it lays out every day's label to do so (a year is 365 text measurements in the DOM).
const NO_VERTICAL_LINES = () => []
const BAR_RADIUS = 4
/** The gap on each side of a day's bar, as a share of the day's width, and the widest a bar gets. */
const BAR_GAP = 0.08
const MAX_BAR_WIDTH = 28

/** The outline of a bar with rounded top corners, its bottom at `y + height`. */
export function barPath(x: number, y: number, width: number, height: number): string {
  const r = Math.min(BAR_RADIUS, width / 2, height)
  const bottom = y + height
  return `M${x},${bottom}V${y + r}Q${x},${y} ${x + r},${y}H${x + width - r}Q${x + width},${y} ${x + width},${y + r}V${bottom}Z`
}

// The day bars: one plain path per day with time, centred in the day's width, in the layer the
// library gives bars (above the hover cursor). Drawn here rather than as the library's bar series,
// which builds a tree of components for every day of the period (a year is several thousand of them
// at each change of period) where a path each does.
function DayBars({ points }: { points: readonly DailyHoursPoint[] }) {
  const x = useXAxisScale(BANDS_AXIS)
  const y = useYAxisScale()
  if (!x || !y) return null
  const base = y(0)
  if (base === undefined) return null
  return (
    <ZIndexLayer zIndex={DefaultZIndexes.bar}>
      <g className="day-bars">
        {points.map((point) => {
          if (!(point.hours > 0)) return null
          const start = x(point.date, { position: 'start' })
          const end = x(point.date, { position: 'end' })
          const top = y(point.hours)
          if (start === undefined || end === undefined || top === undefined) return null
          const band = end - start
          const width = Math.min(MAX_BAR_WIDTH, band * (1 - 2 * BAR_GAP))
          const height = base - top
          if (!(width > 0) || !(height > 0)) return null
          return (
            <path
              key={point.date}
              d={barPath(start + (band - width) / 2, top, width, height)}
              fill="var(--kv-secondary-500)"
              data-bar={point.date}
            />
          )
        })}
      </g>
    </ZIndexLayer>
  )
}

export function DailyHoursChart({ points }: { points: readonly DailyHoursPoint[] }) {
  const top = Math.max(1, Math.ceil(Math.max(0, ...points.map((p) => p.hours))))
  const ticks = useMemo(() => labelledDays(points.length).map((day) => points[day]!.date), [points])
  return (
    <div style={{ width: '100%', height: CHART_HEIGHT }} data-testid="daily-hours-chart">
      <ResponsiveContainer width="100%" height={CHART_HEIGHT}>
        <BarChart data={points as DailyHoursPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -16 }}>
          <CartesianGrid vertical={false} verticalCoordinatesGenerator={NO_VERTICAL_LINES} stroke="var(--kv-divider)" />
          <XAxis xAxisId={BANDS_AXIS} dataKey="date" hide />
          <XAxis dataKey="date" ticks={ticks} interval={0} tick={DayTick} tickLine={false} axisLine={false} />
          <YAxis domain={[0, top]} tick={AxisTick} tickLine={false} axisLine={false} allowDecimals />
          <DayBands points={points} />
          <Tooltip
            content={<DayTooltip />}
            cursor={{ fill: 'var(--kv-neutral-500)', fillOpacity: 0.08 }}
            isAnimationActive={false}
          />
          {/* The hours as an unseen area: one path, which gives the tooltip its day and the axis its values. */}
          <Area
            dataKey="hours"
            stroke="none"
            fill="none"
            dot={false}
            activeDot={false}
            isAnimationActive={false}
            legendType="none"
          />
          <DayBars points={points} />
        </BarChart>
      </ResponsiveContainer>
    </div>
  )
}
