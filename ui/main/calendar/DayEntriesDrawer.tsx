// The calendar's day drawer until the full day drawer is available: the day, its holiday, the
// entries of that day in time order with their durations, the day total against the goal, and a
// button that opens the day in the time log.
import { ActionIcon, Button, Group, Stack, Text } from '@mantine/core'
import { IconX } from '@tabler/icons-react'
import dayjs from 'dayjs'
import type { RefObject } from 'react'
import { createPortal } from 'react-dom'
import { entryComment, entryDurationSec, type TimeLogEntry } from '../../shared/query/entries'
import { formatDay } from '../../shared/time/jira'
import { EntryDrawer } from '../shell/EntryDrawer'
import { formatHoursMinutes } from './format'

export interface DayDrawerProps {
  /** "YYYY-MM-DD", or null before any day was opened. */
  dateKey: string | null
  open: boolean
  /** Time-log entries of at least that day. */
  entries: readonly TimeLogEntry[]
  dailyGoalSec: number
  holidayName: string | undefined
  onClose: () => void
  onNavigateToTimelog: () => void
  drawerRef: RefObject<HTMLDivElement | null>
}

export function DayEntriesDrawer({ dateKey, open, entries, dailyGoalSec, holidayName, onClose, onNavigateToTimelog, drawerRef }: DayDrawerProps) {
  const dayEntries = dateKey === null ? [] : entries
    .filter((entry) => formatDay(entry.started) === dateKey)
    .sort((a, b) => a.started.getTime() - b.started.getTime())
  const total = dayEntries.reduce((sum, entry) => sum + entryDurationSec(entry), 0)
  const day = dateKey === null ? null : dayjs(dateKey)
  return createPortal(
    <div ref={drawerRef} data-testid="day-drawer" data-open={open ? 'true' : 'false'}>
      <EntryDrawer open={open} label="Day" layer={150}>
        {day && (
          <Stack gap="sm" p="md">
            <Group justify="space-between" align="flex-start" wrap="nowrap">
              <div>
                <Text fw={700} size="lg">{day.format('dddd')}</Text>
                <Text size="sm" c="dimmed">{day.format('D MMMM YYYY')}</Text>
                {holidayName && <Text size="xs" fw={600} style={{ color: 'var(--kv-warning-500)' }}>{holidayName}</Text>}
              </div>
              <ActionIcon variant="subtle" aria-label="Close" onClick={onClose}><IconX size={16} /></ActionIcon>
            </Group>
            {dayEntries.length === 0 && <Text size="sm" c="dimmed">Nothing logged on this day.</Text>}
            {dayEntries.map((entry) => {
              const end = new Date(entry.started.getTime() + entryDurationSec(entry) * 1000)
              const title = entry.kind === 'jira' ? `${entry.issue.issueKey} ${entry.issue.summary}` : 'Draft'
              return (
                <div key={entry.kind === 'jira' ? entry.entry.id : entry.draft.id} data-testid="day-entry"
                  style={{ padding: '8px 10px', borderRadius: 10, background: 'var(--kv-bg-level1)' }}>
                  <Text size="sm" fw={600} lineClamp={1}>{title}</Text>
                  <Group justify="space-between">
                    <Text size="xs" c="dimmed">{dayjs(entry.started).format('HH:mm')} – {dayjs(end).format('HH:mm')}</Text>
                    <Text size="xs" fw={600}>{formatHoursMinutes(entryDurationSec(entry))}</Text>
                  </Group>
                  {entryComment(entry) && <Text size="xs" c="dimmed" lineClamp={2}>{entryComment(entry)}</Text>}
                </div>
              )
            })}
            <Group justify="space-between" mt="xs">
              <Text size="sm" c="dimmed">Total</Text>
              <Text size="sm" fw={700} data-testid="day-total">
                {formatHoursMinutes(total)}{dailyGoalSec > 0 ? ` / ${formatHoursMinutes(dailyGoalSec)}` : ''}
              </Text>
            </Group>
            <Button variant="light" onClick={onNavigateToTimelog}>Open in Time Log</Button>
          </Stack>
        )}
      </EntryDrawer>
    </div>,
    document.body,
  )
}
