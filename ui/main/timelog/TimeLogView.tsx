// The time log: the user's worklogs and drafts of a period with its total. One day shows the day
// timeline above a flat list; several days show one group per day, newest first.
import { Select, Skeleton, Text, UnstyledButton } from '@mantine/core'
import { IconCalendar } from '@tabler/icons-react'
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { useConnectivity } from '../../shared/offline/ConnectivityProvider'
import { entryDurationSec, entryId, isIssueClosed, stableEntryId, type TimeLogEntry } from '../../shared/query/entries'
import { useWorklogEntries } from '../../shared/query/useWorklogEntries'
import { formatDay, formatDuration } from '../../shared/time/jira'
import { DateRangePopover } from '../../shared/ui/DateRangePopover'
import { OfflinePeriodNotice } from '../../shared/ui/OfflinePeriodNotice'
import { formatDayDmy } from '../../shared/ui/monthGrid'
import type { FillGap, LivePreview, QuickStart } from '../views/types'
import { DraftRow } from './rows/DraftRow'
import { WorklogRow } from './rows/WorklogRow'
import { TIME_LOG_PRESETS, formatDayHeading, isSingleDay, timeLogPresetRange, type TimeLogPreset } from './presets'
import { TimeLogSkeleton } from './TimeLogSkeleton'
import { LazyRow } from './LazyRow'
import { useToday } from '../../shared/time/useToday'
import { DayTimeline } from '../timeline'
import { applyOverrides, useTimelineEdits } from './useTimelineEdits'
import './timelog.css'

export interface TimeLogViewProps {
  onQuickStart: QuickStart
  onFillGap: (gap: FillGap) => void
  livePreview: LivePreview | null
}

/** The in-page event that opens the time log on one day (detail: "YYYY-MM-DD"). */
export const OPEN_DAY_EVENT = 'timelog:open-day'
export const SHOW_TIMELINE_KEY = 'show-timeline'

/** The gap record of a free stretch the user clicked on the timeline. */
export function gapRecord(startMs: number, endMs: number): FillGap {
  return { dateStr: formatDay(new Date(startMs)), gapStartTime: startMs, gapEndTime: endMs, durationMinutes: Math.round((endMs - startMs) / 60_000) }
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
      groups.push({ day, date: new Date(entry.started.getFullYear(), entry.started.getMonth(), entry.started.getDate()), entries: list })
    }
    list.push(entry)
  }
  return groups.sort((a, b) => b.date.getTime() - a.date.getTime())
}

function groupsWithOffsets<G extends { entries: TimeLogEntry[] }>(groups: G[]): (G & { firstIndex: number })[] {
  let at = 0
  return groups.map((group) => {
    const firstIndex = at
    at += group.entries.length
    return { ...group, firstIndex }
  })
}

interface RowContext {
  selectedId: string | null
  clickPulse: number
  inFlight: ReadonlySet<string>
  onQuickStart: QuickStart
  onFocusChange: (id: string, focused: boolean) => void
}

function EntryRow({ entry, ctx }: { entry: TimeLogEntry; ctx: RowContext }) {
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
      />
    )
  }
  return <DraftRow draft={entry.draft} syncState={entry.syncState} isSelected={ctx.selectedId === id} clickPulse={ctx.clickPulse} onFocusChange={ctx.onFocusChange} />
}

/** Rows rendered at once when a period opens; the rest as they come near the visible part. */
export const EAGER_ROWS = 24

function rowEstimate(entry: TimeLogEntry): number {
  const comment = entry.kind === 'jira' ? entry.entry.comment : entry.draft.comment
  return comment ? 96 : 78
}

function LazyEntryRow({ entry, ctx, eager }: { entry: TimeLogEntry; ctx: RowContext; eager: boolean }) {
  return <LazyRow eager={eager} estimatePx={rowEstimate(entry)}>{() => <EntryRow entry={entry} ctx={ctx} />}</LazyRow>
}

/** One day of a several-day period; `firstIndex` is the position of its first row in the whole list. */
const DayGroup = memo(function DayGroup({ date, entries, ctx, firstIndex }: { date: Date; entries: TimeLogEntry[]; ctx: RowContext; firstIndex: number }) {
  const total = entries.reduce((sum, entry) => sum + entryDurationSec(entry), 0)
  return (
    <section data-testid="day-group" data-day={formatDay(date)}>
      <div className="tl-group-head">
        <span>{formatDayHeading(date)}</span>
        <span data-testid="day-total">{formatDuration(total)}</span>
      </div>
      <LazyRow eager={firstIndex < EAGER_ROWS} estimatePx={entries.reduce((sum, entry) => sum + rowEstimate(entry) + 6, 0)}>
        {() => entries.map((entry, i) => <LazyEntryRow key={stableEntryId(entry)} entry={entry} ctx={ctx} eager={firstIndex + i < EAGER_ROWS} />)}
      </LazyRow>
    </section>
  )
})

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

  const range = useMemo(() => timeLogPresetRange(preset, today, custom.start, custom.end), [preset, today, custom.start, custom.end])
  const { entries, isLoading, offlineUncached } = useWorklogEntries(range.startDate, range.endDate, range.start, range.end)
  const edits = useTimelineEdits(entries)
  const shown = useMemo(() => applyOverrides(entries, edits.overrides), [entries, edits.overrides])
  const total = useMemo(() => shown.reduce((sum, entry) => sum + entryDurationSec(entry), 0), [shown])
  const oneDay = isSingleDay(range)

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === SHOW_TIMELINE_KEY) setShowTimeline(event.newValue !== 'false')
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setSelectedId(null)
    }
    const onOpenDay = (event: Event) => {
      const day = (event as CustomEvent<unknown>).detail
      if (typeof day !== 'string') return
      setCustom({ start: day, end: day })
      setPreset('custom')
    }
    window.addEventListener('storage', onStorage)
    window.addEventListener('keydown', onKey)
    window.addEventListener(OPEN_DAY_EVENT, onOpenDay)
    return () => {
      window.removeEventListener('storage', onStorage)
      window.removeEventListener('keydown', onKey)
      window.removeEventListener(OPEN_DAY_EVENT, onOpenDay)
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
  const empty = offlineUncached && isOffline ? <OfflinePeriodNotice /> : (
    <Text c="dimmed" ta="center" py="xl" data-testid="timelog-empty">No entries for this period</Text>
  )

  let body: ReactNode
  if (isLoading) body = <TimeLogSkeleton />
  else if (oneDay) {
    body = shown.length === 0 ? empty : (
      <div data-testid="timelog-list">{shown.map((entry, i) => <LazyEntryRow key={stableEntryId(entry)} entry={entry} ctx={ctx} eager={i < EAGER_ROWS} />)}</div>
    )
  } else if (shown.length === 0) body = empty
  else {
    body = (
      <div data-testid="timelog-groups">
        {groupsWithOffsets(groupByDay(shown)).map((group) => <DayGroup key={group.day} date={group.date} entries={group.entries} ctx={ctx} firstIndex={group.firstIndex} />)}
      </div>
    )
  }

  return (
    <div data-testid="view-timelog" style={{ padding: '8px 20px 96px' }}>
      <div style={{ display: 'flex', alignItems: 'flex-end', gap: 12, marginBottom: 12, flexWrap: 'wrap' }}>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 6, flex: 1, minWidth: 0 }}>
          <Text fw={700} size="xl">Time Log</Text>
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
                style={{ display: 'inline-flex', alignItems: 'center', gap: 6, border: '1px solid var(--kv-divider)', borderRadius: 8, padding: '5px 10px', fontSize: 13, background: 'var(--kv-bg-input)' }}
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
          {isLoading ? <Skeleton height={26} width={80} ml="auto" /> : <Text fw={700} size="xl" data-testid="timelog-total">{formatDuration(total)}</Text>}
          <Text size="xs" c="dimmed">Total duration</Text>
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
