// The optimistic side of edits made on the day timeline: while a worklog's update runs, its new
// times show at once (an override) and its row is marked busy; both go when the update ends, so a
// failed update puts the entry back where it was loaded. Drafts are never changed from the timeline.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { entryComment, entryId, type TimeLogEntry } from '../../shared/query/entries'
import { useUpdateWorklogDynamic } from '../../shared/query/worklogMutations'
import { formatJiraDateMs } from '../../shared/time/jira'
import type { TimelineChange } from '../timeline'

export interface EntryOverride {
  startedAtMs: number
  durationSec: number
}

/** The entries with the overrides' times in place of the loaded ones. */
export function applyOverrides(entries: TimeLogEntry[], overrides: ReadonlyMap<string, EntryOverride>): TimeLogEntry[] {
  if (overrides.size === 0) return entries
  return entries.map((entry) => {
    const override = overrides.get(entryId(entry))
    if (!override) return entry
    const started = new Date(override.startedAtMs)
    if (entry.kind === 'jira') {
      return {
        ...entry,
        started,
        entry: {
          ...entry.entry,
          started: formatJiraDateMs(override.startedAtMs),
          timeSpentSeconds: override.durationSec,
        },
      }
    }
    return {
      ...entry,
      started,
      draft: { ...entry.draft, startedAtMs: override.startedAtMs, durationSec: override.durationSec },
    }
  })
}

/** A map with the key `from` renamed to `to` (same map when it does not hold `from`). */
export function renameKey<V>(map: ReadonlyMap<string, V>, from: string, to: string): Map<string, V> {
  const next = new Map(map)
  if (!next.has(from)) return next
  const value = next.get(from)!
  next.delete(from)
  next.set(to, value)
  return next
}

export interface TimelineEdits {
  overrides: ReadonlyMap<string, EntryOverride>
  inFlight: ReadonlySet<string>
  onArrowClick: (id: string, newStartMs: number, newEndMs: number) => void
  onOverlapFix: (changes: TimelineChange[]) => void
  /** A worklog's temporary id became its Jira id. */
  rename: (tempId: string, realId: string) => void
}

export function useTimelineEdits(entries: TimeLogEntry[]): TimelineEdits {
  const update = useUpdateWorklogDynamic()
  const [overrides, setOverrides] = useState<Map<string, EntryOverride>>(() => new Map())
  const [inFlight, setInFlight] = useState<Set<string>>(() => new Set())
  // Ids renamed while their update ran, so that the clean-up finds them under their new id.
  const renamed = useRef(new Map<string, string>())
  const latestEntries = useRef(entries)
  useEffect(() => {
    latestEntries.current = entries
  })

  const currentId = (id: string) => {
    let at = id
    for (let guard = 0; guard < 8 && renamed.current.has(at); guard += 1) at = renamed.current.get(at)!
    return at
  }

  const begin = useCallback((changes: TimelineChange[]) => {
    setOverrides((map) => {
      const next = new Map(map)
      for (const c of changes)
        next.set(c.entryId, { startedAtMs: c.newStartMs, durationSec: Math.round((c.newEndMs - c.newStartMs) / 1000) })
      return next
    })
    setInFlight((set) => new Set([...set, ...changes.map((c) => c.entryId)]))
  }, [])

  const end = useCallback((ids: string[]) => {
    const now = ids.map(currentId)
    setOverrides((map) => {
      const next = new Map(map)
      for (const id of now) next.delete(id)
      return next
    })
    setInFlight((set) => new Set([...set].filter((id) => !now.includes(id))))
  }, [])

  const run = useCallback(
    (changes: TimelineChange[]) => {
      begin(changes)
      const sends = changes.flatMap((change) => {
        const entry = latestEntries.current.find((e) => entryId(e) === change.entryId)
        if (!entry || entry.kind !== 'jira') return []
        return [
          update.mutateAsync({
            issueId: entry.entry.issueId,
            worklogId: entry.entry.id,
            durationSec: Math.round((change.newEndMs - change.newStartMs) / 1000),
            startedAtMs: change.newStartMs,
            comment: entryComment(entry),
          }),
        ]
      })
      void Promise.allSettled(sends).then((results) => {
        for (const result of results) {
          if (result.status === 'rejected') console.warn('[timelog] timeline update failed:', result.reason)
        }
        end(changes.map((c) => c.entryId))
      })
    },
    [begin, end, update],
  )

  const onArrowClick = useCallback(
    (id: string, newStartMs: number, newEndMs: number) => {
      const entry = latestEntries.current.find((e) => entryId(e) === id)
      if (!entry || entry.kind !== 'jira') return
      run([{ entryId: id, newStartMs, newEndMs }])
    },
    [run],
  )

  const onOverlapFix = useCallback((changes: TimelineChange[]) => run(changes), [run])

  const rename = useCallback((tempId: string, realId: string) => {
    if (tempId === realId) return
    renamed.current.set(tempId, realId)
    setOverrides((map) => renameKey(map, tempId, realId))
    setInFlight((set) => (set.has(tempId) ? new Set([...set].map((id) => (id === tempId ? realId : id))) : set))
  }, [])

  return useMemo(
    () => ({ overrides, inFlight, onArrowClick, onOverlapFix, rename }),
    [overrides, inFlight, onArrowClick, onOverlapFix, rename],
  )
}
