// A test page of the day timeline alone, hosted as the time log hosts it: a gap click opens a stand-in
// add-entry preview (shown on the bar), Shift-click fixes send one worklog update per Jira worklog, and
// the palette can be switched in place. The day's two worklogs are made through the native side first,
// so their ids are the ones it knows; a draft overlaps them.
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode, useCallback, useEffect, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { createWorklog, updateWorklog } from '../../shared/commands/client'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import type { TimeLogEntry } from '../../shared/query/entries'
import { applyPalette } from '../../shared/theme/appearance'
import { ThemedRoot, useRootPalette } from '../../shared/theme/ThemedRoot'
import { DayTimeline } from '../../main/timeline'
import type { TimelineChange } from '../../main/timeline'
import type { LivePreview } from '../../main/timeline/records'

const params = new URLSearchParams(location.search)
const DAY = params.get('day') ?? '2026-03-02'
const at = (h: number, m = 0) => {
  const [y, mo, d] = DAY.split('-').map(Number)
  return new Date(y!, mo! - 1, d!, h, m).getTime()
}
const ISSUE = { issueKey: 'KOL-1', issueId: '10001', summary: 'Fix the login page' }
/** With ?bench=N: N entries through the day at a device pixel ratio of 2, and every frame timed. */
const BENCH = Number(params.get('bench') ?? 0)

declare global {
  interface Window {
    __timelineFrames?: { durations: number[]; copies: number }
  }
}

if (BENCH > 0) {
  Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true })
  const record = { durations: [] as number[], copies: 0 }
  window.__timelineFrames = record
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (callback) =>
    raf((time) => {
      const t0 = performance.now()
      callback(time)
      record.durations.push(performance.now() - t0)
    })
  const drawImage = CanvasRenderingContext2D.prototype.drawImage
  CanvasRenderingContext2D.prototype.drawImage = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
    record.copies++
    return (drawImage as (...a: unknown[]) => void).apply(this, args)
  }
}

function benchEntries(n: number): TimeLogEntry[] {
  // n entries of 18 minutes, 2 minutes apart, from 06:00; every fifth overlaps its neighbour.
  return Array.from({ length: n }, (_, i) => worklog(`bench-${i}`, at(6, i * 20 - (i % 5 === 4 ? 10 : 0)), 18 * 60))
}

function worklog(id: string, start: number, sec: number): TimeLogEntry {
  return {
    kind: 'jira',
    issue: ISSUE,
    started: new Date(start),
    entry: {
      id,
      issueId: ISSUE.issueId,
      authorAccountId: 'acc',
      started: new Date(start).toISOString(),
      timeSpentSeconds: sec,
      comment: null,
    },
  }
}

// Made once per page load (not per effect run, which StrictMode doubles).
let seeded: Promise<void> | null = null
function seedWorklogs(): Promise<void> {
  seeded ??= (async () => {
    await createWorklog(ISSUE.issueId, at(9), 3600)
    await createWorklog(ISSUE.issueId, at(9, 30), 3600)
    await createWorklog(ISSUE.issueId, at(13), 5400)
  })()
  return seeded
}

function Host() {
  const [entries, setEntries] = useState<TimeLogEntry[] | null>(null)
  const [preview, setPreview] = useState<LivePreview | null>(null)
  const [selected, setSelected] = useState<string | null>(null)

  useEffect(() => {
    if (BENCH > 0) {
      setEntries(benchEntries(BENCH))
      return
    }
    void seedWorklogs().then(() => {
      setEntries([
        worklog('tmp_1', at(9), 3600),
        worklog('tmp_2', at(9, 30), 3600),
        worklog('tmp_3', at(13), 5400),
        {
          kind: 'draft',
          started: new Date(at(9, 45)),
          syncState: 'synced',
          draft: { id: 'draft-1', startedAtMs: at(9, 45), durationSec: 1800, comment: null, createdAt: at(9, 45) },
        },
      ])
    })
  }, [])

  const onGapClick = useCallback(
    (startMs: number, endMs: number) => setPreview({ dateStr: DAY, startTime: startMs, endTime: endMs }),
    [],
  )
  const onOverlapFix = useCallback(
    (changes: TimelineChange[]) => {
      for (const change of changes) {
        const entry = entries?.find((e) => e.kind === 'jira' && e.entry.id === change.entryId)
        if (!entry || entry.kind !== 'jira') continue // drafts are not worklogs
        void updateWorklog(
          entry.entry.issueId,
          entry.entry.id,
          Math.round((change.newEndMs - change.newStartMs) / 1000),
          change.newStartMs,
        )
      }
    },
    [entries],
  )
  const onBlockSelect = useCallback((id: string) => setSelected((current) => (current === id ? null : id)), [])

  if (!entries) return null
  return (
    <div style={{ padding: 24, width: 900 }}>
      <DayTimeline
        day={DAY}
        entries={entries}
        onGapClick={onGapClick}
        selectedEntryId={selected}
        onBlockSelect={onBlockSelect}
        onOverlapFix={onOverlapFix}
        inserting={preview}
      />
      <div data-testid="preview">
        {preview
          ? `${new Date(preview.startTime).toTimeString().slice(0, 5)}-${new Date(preview.endTime).toTimeString().slice(0, 5)}`
          : ''}
      </div>
      <button type="button" data-testid="close-preview" onClick={() => setPreview(null)}>
        close
      </button>
      <button type="button" data-testid="palette-love" onClick={() => applyPalette('love')}>
        love
      </button>
    </div>
  )
}

function Root() {
  const palette = useRootPalette()
  return (
    <ThemedRoot palette={palette}>
      <Host />
    </ThemedRoot>
  )
}

const cache = createPageQueryClient(MAIN_PAGE_FRESH_MS)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={cache}>
      <Root />
    </QueryClientProvider>
  </StrictMode>,
)
