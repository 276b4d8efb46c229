// The time log: the user's worklogs and drafts of a period with its total. One day shows the day
// timeline above a flat list; several days show one group per day, newest first.
import { Select, Skeleton, Text, UnstyledButton } from '@mantine/core'
import { IconCalendar } from '@tabler/icons-react'
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { useConnectivity } from '../../shared/offline/ConnectivityProvider'
import {
  entryComment,
  entryId,
  isIssueClosed,
  shownTotalSec,
  stableEntryId,
  type TimeLogEntry,
} from '../../shared/query/entries'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { formatDay, formatDuration } from '../../shared/time/jira'
import { DateRangePopover } from '../../shared/ui/DatePickers'
import { OfflinePeriodNotice } from '../../shared/ui/OfflinePeriodNotice'
import { formatDayDmy } from '../../shared/ui/monthGrid'
import type { FillGap, LivePreview } from '../timeline/records'
import { DraftRow } from './rows/DraftRow'
import { WorklogRow, type QuickStart } from './rows/WorklogRow'
import { TIME_LOG_PRESETS, formatDayHeading, isSingleDay, timeLogPresetRange, type TimeLogPreset } from './presets'
import { TimeLogSkeleton } from './TimeLogSkeleton'
import { WindowedList } from './WindowedList'
import { useToday } from '../../shared/time/useToday'
import { onWindowEvent } from '../../shared/windowEvents'
import { DayTimeline } from '../timeline'
import { applyOverrides, useTimelineEdits } from './useTimelineEdits'
import './timelog.css'

export interface TimeLogViewProps {
  onQuickStart: QuickStart
  onFillGap: (gap: FillGap) => void
  livePreview: LivePreview | null
}

export const SHOW_TIMELINE_KEY = 'show-timeline'

/** The gap record of a free stretch the user clicked on the timeline. */
export function gapRecord(startMs: number, endMs: number): FillGap {
  return {
    dateStr: formatDay(new Date(startMs)),
    gapStartTime: startMs,
    gapEndTime: endMs,
    durationMinutes: Math.round((endMs - startMs) / 60_000),
  }
}

function readShowTimeline(): boolean {
  try {
    return window.localStorage.getItem(SHOW_TIMELINE_KEY) !== 'false'
  } catch {
    return true
  }
}

/** Day groups of a list already newest first: one per local day, in the list's order. */
export function groupByDay(entries: TimeLogEntry[]): { day: string; date: Date; entries: TimeLogEntry[] }[] {
  const groups: { day: string; date: Date; entries: TimeLogEntry[] }[] = []
  const byDay = new Map<string, TimeLogEntry[]>()
  for (const entry of entries) {
    const day = formatDay(entry.started)
    let list = byDay.get(day)
    if (!list) {
      list = []
      byDay.set(day, list)
      groups.push({
        day,
        date: new Date(entry.started.getFullYear(), entry.started.getMonth(), entry.started.getDate()),
        entries: list,
      })
    }
    list.push(entry)
  }
  return groups.sort((a, b) => b.date.getTime() - a.date.getTime())
}

interface RowContext {
  selectedId: string | null
  clickPulse: number
  inFlight: ReadonlySet<string>
  onQuickStart: QuickStart
  onFocusChange: (id: string, focused: boolean) => void
}

const EntryRow = memo(function EntryRow({ entry, ctx }: { entry: TimeLogEntry; ctx: RowContext }) {
  const id = entryId(entry)
  if (entry.kind === 'jira') {
    return (
      <WorklogRow
        entry={entry.entry}
        issue={entry.issue}
        isClosed={isIssueClosed(entry.issue)}
        onQuickStart={ctx.onQuickStart}
        isSelected={ctx.selectedId === id}
        clickPulse={ctx.clickPulse}
        onFocusChange={ctx.onFocusChange}
        externalPending={ctx.inFlight.has(id)}
        stillFields
      />
    )
  }
  return (
    <DraftRow
      draft={entry.draft}
      syncState={entry.syncState}
      isSelected={ctx.selectedId === id}
      clickPulse={ctx.clickPulse}
      onFocusChange={ctx.onFocusChange}
      stillFields
    />
  )
})

/** One item of the windowed list: a day's heading (several-day periods) or an entry row. */
type ListItem = { kind: 'day'; day: string; date: Date; totalSec: number } | { kind: 'entry'; entry: TimeLogEntry }

const DAY_PREFIX = 'day:'

function itemKey(item: ListItem): string {
  return item.kind === 'day' ? `${DAY_PREFIX}${item.day}` : stableEntryId(item.entry)
}

// Heights as the items are drawn, the gap below each included (timelog.css fixes the line heights):
// a day heading, a row with its fields, one with a line of comment. The list measures each item once
// shown; only a comment of several lines differs from these.
function itemEstimate(item: ListItem): number {
  if (item.kind === 'day') return 34
  return entryComment(item.entry) ? 107 : 85
}

/** The list of a period: the rows of one day, or each day's heading followed by its rows. */
export function listItems(entries: TimeLogEntry[], oneDay: boolean): ListItem[] {
  if (oneDay) return entries.map((entry) => ({ kind: 'entry', entry }))
  const items: ListItem[] = []
  for (const group of groupByDay(entries)) {
    items.push({ kind: 'day', day: group.day, date: group.date, totalSec: shownTotalSec(group.entries) })
    for (const entry of group.entries) items.push({ kind: 'entry', entry })
  }
  return items
}

function DayHeading({ date, totalSec }: { date: Date; totalSec: number }) {
  return (
    <section data-testid="day-group" data-day={formatDay(date)}>
      <div className="tl-group-head">
        <span>{formatDayHeading(date)}</span>
        <span data-testid="day-total">{formatDuration(totalSec)}</span>
      </div>
    </section>
  )
}

export const TimeLogView = memo(function TimeLogView({ onQuickStart, onFillGap, livePreview }: TimeLogViewProps) {
  const today = useToday()
  const [preset, setPreset] = useState<TimeLogPreset>('today')
  const [custom, setCustom] = useState(() => {
    const now = new Date()
    return { start: formatDay(new Date(now.getFullYear(), now.getMonth(), 1)), end: formatDay(now) }
  })
  const [pickerOpen, setPickerOpen] = useState(false)
  const [selectedId, setSelectedId] = useState<string | null>(null)
  const [clickPulse, setClickPulse] = useState(0)
  const [showTimeline, setShowTimeline] = useState(readShowTimeline)
  const rangeField = useRef<HTMLButtonElement>(null)
  const { isOffline } = useConnectivity()

  const range = useMemo(
    () => timeLogPresetRange(preset, today, custom.start, custom.end),
    [preset, today, custom.start, custom.end],
  )
  const { entries, isLoading, offlineUncached } = useWorklogEntries(
    range.startDate,
    range.endDate,
    range.start,
    range.end,
  )
  const edits = useTimelineEdits(entries)
  const shown = useMemo(() => applyOverrides(entries, edits.overrides), [entries, edits.overrides])
  const total = useMemo(() => shownTotalSec(shown), [shown])
  const oneDay = isSingleDay(range)

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === SHOW_TIMELINE_KEY) setShowTimeline(event.newValue !== 'false')
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setSelectedId(null)
    }
    const stopOpeningDays = onWindowEvent('timelog:open-day', (day) => {
      if (typeof day !== 'string') return
      setCustom({ start: day, end: day })
      setPreset('custom')
    })
    window.addEventListener('storage', onStorage)
    window.addEventListener('keydown', onKey)
    return () => {
      window.removeEventListener('storage', onStorage)
      window.removeEventListener('keydown', onKey)
      stopOpeningDays()
    }
  }, [])

  useNativeEvent('worklog-reconciled', (payload) => {
    if (!payload || payload.tempId === payload.realId) return
    setSelectedId((id) => (id === payload.tempId ? payload.realId : id))
    edits.rename(payload.tempId, payload.realId)
  })

  const onBlockSelect = useCallback((id: string) => {
    setSelectedId((current) => (current === id ? null : id))
    setClickPulse((n) => n + 1)
  }, [])
  const onFocusChange = useCallback((id: string, focused: boolean) => {
    if (focused) setSelectedId(id)
    else setSelectedId((current) => (current === id ? null : current))
  }, [])
  const onGapClick = useCallback((startMs: number, endMs: number) => onFillGap(gapRecord(startMs, endMs)), [onFillGap])

  const ctx: RowContext = useMemo(
    () => ({ selectedId, clickPulse, inFlight: edits.inFlight, onQuickStart, onFocusChange }),
    [selectedId, clickPulse, edits.inFlight, onQuickStart, onFocusChange],
  )

  const rangeText = `${formatDayDmy(range.start)} → ${formatDayDmy(range.end)}`
  const empty =
    offlineUncached && isOffline ? (
      <OfflinePeriodNotice />
    ) : (
      <Text c="dimmed" ta="center" py="xl" data-testid="timelog-empty">
        No entries for this period
      </Text>
    )

  const items = useMemo(() => listItems(shown, oneDay), [shown, oneDay])
  const renderItem = useCallback(
    (item: ListItem) =>
      item.kind === 'day' ? (
        <DayHeading date={item.date} totalSec={item.totalSec} />
      ) : (
        <EntryRow entry={item.entry} ctx={ctx} />
      ),
    [ctx],
  )
  // The selected row (a focused field selects its row) stays rendered while the list scrolls.
  const pinnedKey = useMemo(() => {
    const selected = selectedId === null ? undefined : shown.find((entry) => entryId(entry) === selectedId)
    return selected ? stableEntryId(selected) : null
  }, [shown, selectedId])

  let body: ReactNode
  if (isLoading) body = <TimeLogSkeleton />
  else if (shown.length === 0) body = empty
  else {
    body = (
      <WindowedList
        testId={oneDay ? 'timelog-list' : 'timelog-groups'}
        items={items}
        keyOf={itemKey}
        estimate={itemEstimate}
        renderItem={renderItem}
        pinnedKey={pinnedKey}
      />
    )
  }

  return (
    <div data-testid="view-timelog" style={{ padding: '8px 20px 96px' }}>
      <div style={{ display: 'flex', alignItems: 'flex-end', gap: 12, marginBottom: 12, flexWrap: 'wrap' }}>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 6, flex: 1, minWidth: 0 }}>
          <Text fw={700} size="xl">
            Time Log
          </Text>
          <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap' }}>
            <Select
              aria-label="Period"
              data-testid="preset-select"
              w={160}
              size="sm"
              allowDeselect={false}
              data={TIME_LOG_PRESETS.map((p) => ({ value: p.id, label: p.label }))}
              value={preset}
              onChange={(value) => {
                if (value) setPreset(value as TimeLogPreset)
              }}
            />
            {preset === 'custom' ? (
              <UnstyledButton
                ref={rangeField}
                data-testid="custom-range"
                onClick={() => setPickerOpen((open) => !open)}
                style={{
                  display: 'inline-flex',
                  alignItems: 'center',
                  gap: 6,
                  border: '1px solid var(--kv-divider)',
                  borderRadius: 8,
                  padding: '5px 10px',
                  fontSize: 13,
                  background: 'var(--kv-bg-input)',
                }}
              >
                <IconCalendar size={15} />
                {rangeText}
              </UnstyledButton>
            ) : (
              <UnstyledButton
                data-testid="range-text"
                title="Edit as a custom range"
                style={{ fontSize: 13, color: 'var(--kv-text-secondary)' }}
                onClick={() => {
                  setCustom({ start: formatDay(range.start), end: formatDay(range.end) })
                  setPreset('custom')
                }}
              >
                {rangeText}
              </UnstyledButton>
            )}
            <DateRangePopover
              start={custom.start}
              end={custom.end}
              anchorRef={rangeField}
              open={pickerOpen && preset === 'custom'}
              onClose={() => setPickerOpen(false)}
              onChange={(start, end) => setCustom({ start, end })}
            />
          </div>
        </div>
        <div style={{ textAlign: 'right' }}>
          {isLoading ? (
            <Skeleton height={26} width={80} ml="auto" />
          ) : (
            <Text fw={700} size="xl" data-testid="timelog-total">
              {formatDuration(total)}
            </Text>
          )}
          <Text size="xs" c="dimmed">
            Total duration
          </Text>
        </div>
      </div>
      {oneDay && showTimeline && (
        <div style={{ marginBottom: 10 }}>
          <DayTimeline
            day={formatDay(range.start)}
            entries={shown}
            selectedEntryId={selectedId}
            onBlockSelect={onBlockSelect}
            onGapClick={onGapClick}
            onArrowClick={edits.onArrowClick}
            onOverlapFix={edits.onOverlapFix}
            inserting={livePreview}
          />
        </div>
      )}
      {body}
    </div>
  )
})
