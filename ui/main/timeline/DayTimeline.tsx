// The day timeline card above a single day's rows in the time log: a title, the live label, the canvas
// bar of the day, the overlap tooltip and the Shift hint.
import { Box, Group, Kbd, Paper, Text, Tooltip } from '@mantine/core'
import { memo, useState } from 'react'
import { useTimerState } from '../../shared/query/hooks'
import { entryDurationSec, entryId, type TimeLogEntry } from '../../shared/query/entries'
import { useShiftHeld } from '../toolkit/useShiftHeld'
import type { LivePreview } from './records'
import { clockText, entryKey, minutesText, secondsText } from './label'
import {
  BLOCK_HEIGHT_PX,
  BLOCK_TOP_PX,
  MINUTE_MS,
  entryEndMs,
  entryStartMs,
  planOverlapFix,
  sortByStart,
  type TimelineChange,
} from './layout'
import type { TimelineHover } from './state'
import { useDayTimelineCanvas } from './useDayTimelineCanvas'

export interface DayTimelineProps {
  /** "YYYY-MM-DD" */
  day: string
  entries: readonly TimeLogEntry[]
  /** A click or a drag on free space: the range to fill with a new entry. */
  onGapClick: (startMs: number, endMs: number) => void
  selectedEntryId?: string | null
  onBlockSelect?: (entryId: string) => void
  /** Shift-click on a block's end: stretch the entry into the neighbouring gap. */
  onArrowClick?: (entryId: string, newStartMs: number, newEndMs: number) => void
  /** Shift-click on an overlap: lay its entries end to end. */
  onOverlapFix?: (changes: TimelineChange[]) => void
  /** The add-entry form's preview, drawn on the bar. */
  inserting?: LivePreview | null
}

function rangeMinutesText(startMs: number, endMs: number): string {
  return minutesText(Math.floor((endMs - startMs) / MINUTE_MS))
}

/** The tooltip over an overlap: its members, or with Shift what the fix would make of them. */
export function OverlapTooltipContent({ hover, shiftHeld }: { hover: TimelineHover; shiftHeld: boolean }) {
  const members = sortByStart(hover.cluster.members)
  const plan = shiftHeld ? planOverlapFix(hover.cluster) : null
  if (plan) {
    return (
      <div>
        <Text fw={700} size="xs">
          Fix {members.length} overlapping entries
        </Text>
        {plan.map((change) => {
          const entry = members.find((m) => entryId(m) === change.entryId)
          if (!entry) return null
          const start = entryStartMs(entry)
          const end = entryEndMs(entry)
          return (
            <Text key={change.entryId} size="xs">
              {entryKey(entry)} · {clockText(start)}–{clockText(end)} · {secondsText(entryDurationSec(entry))} →{' '}
              {clockText(change.newStartMs)}–{clockText(change.newEndMs)} ·{' '}
              {rangeMinutesText(change.newStartMs, change.newEndMs)}
            </Text>
          )
        })}
      </div>
    )
  }
  return (
    <div>
      <Text fw={700} size="xs">
        {members.length} overlapping entries
      </Text>
      {members.map((entry) => (
        <Text key={entryId(entry)} size="xs">
          {entryKey(entry)} · {clockText(entryStartMs(entry))}–{clockText(entryEndMs(entry))} ·{' '}
          {secondsText(entryDurationSec(entry))}
        </Text>
      ))}
    </div>
  )
}

function DayTimelineView({
  day,
  entries,
  onGapClick,
  selectedEntryId = null,
  onBlockSelect,
  onArrowClick,
  onOverlapFix,
  inserting = null,
}: DayTimelineProps) {
  const { data: timerState } = useTimerState()
  const shiftHeld = useShiftHeld()
  const [hover, setHover] = useState<TimelineHover | null>(null)
  const timeline = useDayTimelineCanvas({
    day,
    entries,
    selectedEntryId,
    inserting,
    timerState,
    shiftHeld,
    onGapClick,
    onBlockSelect,
    onArrowClick,
    onOverlapFix,
    onHoverChange: setHover,
  })

  return (
    <Paper withBorder radius="md" p="sm" data-testid="day-timeline">
      <Group justify="space-between" wrap="nowrap" h={22} gap="sm">
        <Text size="sm" fw={600} style={{ flexShrink: 0 }}>
          Day timeline
        </Text>
        <Box
          ref={timeline.labelRef}
          data-testid="day-timeline-label"
          aria-live="polite"
          style={{
            fontSize: 'var(--mantine-font-size-xs)',
            color: 'var(--kv-text-secondary)',
            whiteSpace: 'nowrap',
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            minWidth: 0,
            opacity: 0,
          }}
        />
      </Group>
      <Box ref={timeline.containerRef} pos="relative" mt={6}>
        <canvas
          ref={timeline.canvasRef}
          data-testid="day-timeline-canvas"
          style={{ display: 'block', width: '100%', height: 63, touchAction: 'none' }}
          onPointerEnter={timeline.onPointerEnter}
          onPointerMove={timeline.onPointerMove}
          onPointerLeave={timeline.onPointerLeave}
          onPointerDown={timeline.onPointerDown}
          onPointerUp={timeline.onPointerUp}
          onPointerCancel={timeline.onPointerCancel}
        />
        <Tooltip
          opened={hover !== null}
          label={hover ? <OverlapTooltipContent hover={hover} shiftHeld={shiftHeld} /> : null}
          multiline
          maw={shiftHeld ? 300 : 260}
          withArrow
          position="top"
        >
          <Box
            aria-hidden
            style={{
              position: 'absolute',
              pointerEvents: 'none',
              top: BLOCK_TOP_PX,
              height: BLOCK_HEIGHT_PX,
              left: hover?.leftPx ?? 0,
              width: hover?.widthPx ?? 0,
            }}
          />
        </Tooltip>
      </Box>
      <Group gap={4} mt={4}>
        <Text size="xs" c="dimmed">
          Hold
        </Text>
        <Kbd size="xs">Shift</Kbd>
        <Text size="xs" c="dimmed">
          for more functions
        </Text>
      </Group>
    </Paper>
  )
}

export const DayTimeline = memo(DayTimelineView)
