// The calendar's day drawer: the day's entries in time order, the gaps that look like forgotten work
// (each with "Fill gap"), the day total, and a button that opens the day in the time log.
import { ActionIcon, Button, Divider, Group, Loader, Stack, Text, Tooltip } from '@mantine/core'
import { IconCalendar, IconPlus, IconX } from '@tabler/icons-react'
import { useQueryClient } from '@tanstack/react-query'
import { Fragment, useEffect, useMemo, useRef, useState, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { openJiraIssue } from '../../shared/commands/client'
import { entryComment, entryDurationSec, shownTotalSec, stableEntryId } from '../../shared/query/entries'
import type { TimeLogEntry } from '../../shared/query/entries'
import { emitWindowEvent } from '../../shared/windowEvents'
import { computeDayGaps, dayEntriesOf, formatClock, type DayGap } from './dayRules'
import { formatHoursMinutes } from './format'
import { prefetchDayRange } from './prefetch'

export interface DayDetailDrawerProps {
  /** "YYYY-MM-DD", or null before any day was opened. */
  dateKey: string | null
  open: boolean
  /** Time-log entries of at least that day. */
  entries: readonly TimeLogEntry[]
  dailyGoalSec: number
  holidayName?: string | null
  onClose: () => void
  onNavigateToTimelog: () => void
  onFillGap: (gap: DayGap) => void
  drawerRef?: RefObject<HTMLDivElement | null>
}

/** How long the panel takes to settle before its list shows. */
export const DRAWER_SETTLE_MS = 290
const SLIDE_MS = 280
const ROW_MS = 240
const ROW_STAGGER_MS = 28
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
]
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']

const ROW_KEYFRAMES =
  '@keyframes dd-row-in { from { opacity: 0; transform: translateY(3px) } to { opacity: 1; transform: none } }'

function dayOf(dateKey: string | null): Date | null {
  const m = dateKey ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(dateKey) : null
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null
}

function GapMarker({ gap, onFillGap }: { gap: DayGap; onFillGap: (gap: DayGap) => void }) {
  return (
    <Group
      gap={6}
      wrap="nowrap"
      py={4}
      px={6}
      data-testid="gap-marker"
      style={{ borderRadius: 10, border: '1px dashed var(--kv-warning-500)', background: 'transparent' }}
    >
      <Tooltip label="Maybe you forgot to log something?">
        <ActionIcon
          size="sm"
          radius="xl"
          variant="light"
          color="orange"
          aria-label="Maybe you forgot to log something?"
          onClick={() => onFillGap(gap)}
        >
          <IconPlus size={12} />
        </ActionIcon>
      </Tooltip>
      <Text size="xs" c="dimmed" style={{ flex: 1 }}>
        {gap.gapStartTime} → {gap.gapEndTime}
      </Text>
      <Button size="compact-xs" variant="subtle" color="orange" onClick={() => onFillGap(gap)}>
        Fill gap
      </Button>
    </Group>
  )
}

function EntryBlock({ entry }: { entry: TimeLogEntry }) {
  const seconds = entryDurationSec(entry)
  const end = new Date(entry.started.getTime() + seconds * 1000)
  const comment = entryComment(entry)
  return (
    <Stack gap={2} data-testid="day-entry">
      {entry.kind === 'jira' ? (
        <Group gap={6} wrap="nowrap">
          <Text
            size="sm"
            fw={700}
            component="button"
            className="kv-issue-link"
            style={{ color: 'var(--kv-primary-500)', background: 'none', border: 0, padding: 0, cursor: 'pointer' }}
            onClick={() => {
              openJiraIssue(entry.issue.issueKey).catch((error: unknown) =>
                console.warn('[drawer] open_jira_issue failed:', error),
              )
            }}
          >
            {entry.issue.issueKey}
          </Text>
          <Text size="sm" truncate style={{ minWidth: 0 }}>
            {entry.issue.summary}
          </Text>
        </Group>
      ) : (
        <Text size="sm" fs="italic">
          Draft — assign a ticket later
        </Text>
      )}
      <Group justify="space-between" gap={4}>
        <Text size="xs" c="dimmed">
          {formatClock(entry.started)} → {formatClock(end)}
        </Text>
        <Text size="xs" fw={600}>
          {formatHoursMinutes(seconds)}
        </Text>
      </Group>
      {comment && (
        <Text size="xs" fs="italic" c="dimmed" truncate>
          {comment}
        </Text>
      )}
    </Stack>
  )
}

export function DayDetailDrawer({
  dateKey,
  open,
  entries,
  dailyGoalSec,
  holidayName,
  onClose,
  onNavigateToTimelog,
  onFillGap,
  drawerRef,
}: DayDetailDrawerProps) {
  const cache = useQueryClient()
  const dayEntries = useMemo(() => dayEntriesOf(entries, dateKey), [entries, dateKey])
  const gaps = useMemo(
    () => (dateKey ? computeDayGaps(dayEntries, dailyGoalSec, dateKey) : []),
    [dayEntries, dailyGoalSec, dateKey],
  )
  const gapsAfter = useMemo(() => new Map(gaps.map((gap) => [gap.afterIndex, gap])), [gaps])
  const total = shownTotalSec(dayEntries)
  const day = dayOf(dateKey)

  // The list shows once the panel has settled and stays while it slides out.
  const [settled, setSettled] = useState(false)
  useEffect(() => {
    const timer = setTimeout(() => setSettled(open), DRAWER_SETTLE_MS)
    return () => clearTimeout(timer)
  }, [open])
  // Rows rise in when the list first shows; another day picked while open shows at once.
  const animatedFor = useRef<string | null>(null)
  const animate = settled && open && animatedFor.current === null
  useEffect(() => {
    if (settled && open) animatedFor.current = animatedFor.current ?? dateKey
    if (!open) animatedFor.current = null
  }, [settled, open, dateKey])

  const [opening, setOpening] = useState(false)
  const openInTimeLog = async () => {
    if (!dateKey) return
    setOpening(true)
    try {
      await prefetchDayRange(cache, dateKey)
    } catch {
      // The time log loads the day itself.
    }
    emitWindowEvent('timelog:open-day', dateKey)
    setOpening(false)
    onNavigateToTimelog()
  }

  const panel = (
    <div
      ref={drawerRef}
      role="complementary"
      aria-label="Day details"
      aria-hidden={!open}
      data-testid="day-detail-drawer"
      data-open={open ? 'true' : 'false'}
      style={{
        position: 'fixed',
        top: 36,
        right: open ? 8 : -338,
        width: 318,
        height: 'calc(100vh - 46px)',
        borderRadius: 20,
        transition: `right ${SLIDE_MS}ms cubic-bezier(0.16, 1, 0.3, 1)`,
        pointerEvents: open ? 'auto' : 'none',
        zIndex: 150,
        background: 'var(--kv-bg-surface)',
        border: '1px solid var(--kv-divider)',
        boxShadow: '0 10px 40px rgba(0,0,0,0.18)',
        display: 'flex',
        flexDirection: 'column',
        overflow: 'hidden',
        boxSizing: 'border-box',
      }}
    >
      <style>{ROW_KEYFRAMES}</style>
      <Group justify="space-between" align="flex-start" p="md" wrap="nowrap">
        <Group gap="sm" align="flex-start" wrap="nowrap">
          <IconCalendar size={20} style={{ marginTop: 2 }} />
          <div>
            <Text fw={700} size="lg" data-testid="drawer-date">
              {day ? `${day.getDate()} ${MONTHS[day.getMonth()]}` : ''}
            </Text>
            <Text size="xs" c="dimmed">
              {day ? WEEKDAYS[day.getDay()] : ''}
            </Text>
            {holidayName && (
              <Text size="xs" style={{ color: 'var(--kv-warning-500)' }}>
                🎉 {holidayName}
              </Text>
            )}
          </div>
        </Group>
        <ActionIcon variant="subtle" aria-label="Close" onClick={onClose}>
          <IconX size={16} />
        </ActionIcon>
      </Group>
      <Divider />
      <div style={{ flex: 1, overflowY: 'auto', padding: '12px 16px' }}>
        <Text size="xs" fw={600} c="dimmed" mb="xs" tt="uppercase">
          Issues tracked
        </Text>
        {settled &&
          (dayEntries.length === 0 ? (
            <Text size="sm" c="dimmed">
              No entries for this day
            </Text>
          ) : (
            <Stack gap={8}>
              {dayEntries.map((entry, index) => {
                const gap = gapsAfter.get(index)
                return (
                  <Fragment key={stableEntryId(entry)}>
                    {index > 0 && <Divider />}
                    <div
                      style={
                        animate
                          ? {
                              animation: `dd-row-in ${ROW_MS}ms ease-out both`,
                              animationDelay: `${index * ROW_STAGGER_MS}ms`,
                            }
                          : undefined
                      }
                    >
                      <EntryBlock entry={entry} />
                    </div>
                    {gap && <GapMarker gap={gap} onFillGap={onFillGap} />}
                  </Fragment>
                )
              })}
            </Stack>
          ))}
      </div>
      <Divider />
      <Group justify="space-between" p="md" wrap="nowrap">
        <div>
          <Text fw={700} data-testid="day-total">
            {formatHoursMinutes(total)}
          </Text>
          <Text size="xs" c="dimmed">
            Day total
          </Text>
        </div>
        <Button
          size="sm"
          onClick={() => {
            void openInTimeLog()
          }}
          disabled={opening || !dateKey}
          leftSection={opening ? <Loader size={12} /> : undefined}
        >
          {opening ? 'Loading…' : 'Open in Time Log'}
        </Button>
      </Group>
    </div>
  )
  // Out of the calendar's (possibly transformed) subtree, so that fixed means the window; into the
  // page's root rather than the body, whose own layer would cover the fill-gap panel that must show
  // above the drawer.
  return createPortal(panel, document.getElementById('root') ?? document.body)
}
