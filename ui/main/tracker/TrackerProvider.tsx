// The tracker panel's controller: the selected ticket, the start-time field (which follows the clock
// until the user edits it), the start, stop, discard and assign actions handed down by the shell, the
// running issue shown in the picker, the live status check of the selected ticket, and the note.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { fetchIssueByKey, searchIssuesCache, updateTimerStart } from '../../shared/commands/client'
import { useRunningTimerNote } from '../../shared/query/useRunningTimerNote'
import { filterTimeInput } from '../../shared/time/jira'
import { clockTextOf, currentClockText, parseClockTime, startFromClockText } from './clock'

/** How often the idle start field follows the clock. */
export const CLOCK_FOLLOW_MS = 2_000
/** The start of a running timer is sent this long after the last change. */
export const START_UPDATE_DEBOUNCE_MS = 400

export interface TrackerValue {
  isRunning: boolean
  isStopping: boolean
  isCheckingStatus: boolean
  startedAtMs: number | null
  startTimeInput: string
  selectedTicket: IssueDto | null
  setSelectedTicket: (ticket: IssueDto | null) => void
  isTicketlessRunning: boolean
  handleStartTimeChange: (text: string) => void
  /** Leaving the start field: normalises it. */
  handleStartTimeBlur: () => void
  handleStart: () => Promise<void>
  handleStop: () => Promise<void>
  handleDiscard: () => Promise<void>
  handleAssignTicket?: (ticket: IssueDto) => Promise<void>
  note: string
  setNote: (text: string) => void
  onNoteFocus: () => void
  onNoteBlur: () => void
  noteOpen: boolean
  toggleNote: () => void
}

const TrackerContext = createContext<TrackerValue | null>(null)

export interface TrackerProviderProps {
  isRunning: boolean
  runningIssueKey?: string | null
  startedAt?: number | null
  comment: string | null
  onStart: (ticket: IssueDto | null, startMs: number) => Promise<void>
  onAssignTicket?: (ticket: IssueDto) => Promise<void>
  onStop: () => Promise<void>
  onDiscard: () => Promise<void>
  /** Given (even as null): the caller controls the selection. */
  selectedTicket?: IssueDto | null
  onSelectedTicketChange?: (ticket: IssueDto | null) => void
  children: ReactNode
}

const logFailure = (what: string) => (error: unknown) => console.warn(`[tracker] ${what} failed:`, error)

export function TrackerProvider(props: TrackerProviderProps) {
  const { isRunning, runningIssueKey = null, startedAt = null, comment, children } = props
  const controlled = props.selectedTicket !== undefined
  const [ownSelection, setOwnSelection] = useState<IssueDto | null>(null)
  const selectedTicket = controlled ? (props.selectedTicket ?? null) : ownSelection
  const [startTimeInput, setStartTimeInput] = useState(() => currentClockText())
  const [edited, setEdited] = useState(false)
  const [startedAtMs, setStartedAtMs] = useState<number | null>(isRunning ? startedAt : null)
  const [isStopping, setIsStopping] = useState(false)
  const [isCheckingStatus, setIsCheckingStatus] = useState(false)
  const [noteOpen, setNoteOpen] = useState(false)
  const pendingStart = useRef<ReturnType<typeof setTimeout> | null>(null)
  const stopping = useRef(false)
  const note = useRunningTimerNote(comment, isRunning)

  const latest = useRef(props)
  useEffect(() => {
    latest.current = props
  })
  const selectedRef = useRef(selectedTicket)
  useEffect(() => {
    selectedRef.current = selectedTicket
  })

  const setSelectedTicket = useCallback((ticket: IssueDto | null) => {
    const { onSelectedTicketChange, selectedTicket: given } = latest.current
    if (given === undefined) setOwnSelection(ticket)
    onSelectedTicketChange?.(ticket)
  }, [])

  // The idle field follows the clock until the user edits it.
  useEffect(() => {
    if (isRunning || edited) return
    setStartTimeInput(currentClockText())
    const timer = setInterval(() => setStartTimeInput(currentClockText()), CLOCK_FOLLOW_MS)
    return () => clearInterval(timer)
  }, [isRunning, edited])

  // The running timer's start, as the timer state reports it.
  useEffect(() => {
    if (isRunning && startedAt !== null) {
      setStartedAtMs(startedAt)
      setStartTimeInput(clockTextOf(startedAt))
      setEdited(false)
    } else if (!isRunning) {
      setStartedAtMs(null)
    }
  }, [isRunning, startedAt])

  useEffect(
    () => () => {
      if (pendingStart.current) clearTimeout(pendingStart.current)
    },
    [],
  )

  const handleStartTimeChange = useCallback((text: string) => {
    const filtered = filterTimeInput(text)
    setStartTimeInput(filtered)
    setEdited(true)
    if (!latest.current.isRunning) return
    const start = startFromClockText(filtered)
    if (start === null) return
    setStartedAtMs(start)
    if (pendingStart.current) clearTimeout(pendingStart.current)
    pendingStart.current = setTimeout(() => {
      pendingStart.current = null
      updateTimerStart(start).catch(logFailure('update_timer_start'))
    }, START_UPDATE_DEBOUNCE_MS)
  }, [])

  const inputRef = useRef(startTimeInput)
  useEffect(() => {
    inputRef.current = startTimeInput
  })

  const handleStartTimeBlur = useCallback(() => {
    const time = parseClockTime(inputRef.current)
    const two = (n: number) => String(n).padStart(2, '0')
    handleStartTimeChange(time ? `${two(time.hours)}:${two(time.minutes)}` : currentClockText())
  }, [handleStartTimeChange])

  const resetField = useCallback(() => {
    setEdited(false)
    setStartTimeInput(currentClockText())
  }, [])

  const handleStart = useCallback(async () => {
    const start = startFromClockText(inputRef.current) ?? Date.now()
    await latest.current.onStart(selectedRef.current, start).catch(logFailure('start'))
  }, [])

  const { flush: flushNote } = note
  const handleStop = useCallback(async () => {
    if (stopping.current) return
    stopping.current = true
    flushNote()
    setSelectedTicket(null)
    resetField()
    setIsStopping(true)
    try {
      await latest.current.onStop()
    } catch (error) {
      logFailure('stop')(error)
    } finally {
      stopping.current = false
      setIsStopping(false)
    }
  }, [flushNote, setSelectedTicket, resetField])

  const handleDiscard = useCallback(async () => {
    setSelectedTicket(null)
    resetField()
    await latest.current.onDiscard().catch(logFailure('discard'))
  }, [setSelectedTicket, resetField])

  const hasAssign = props.onAssignTicket !== undefined
  const handleAssignTicket = useMemo(
    () =>
      hasAssign
        ? async (ticket: IssueDto) => {
            setSelectedTicket(ticket)
            await latest.current.onAssignTicket?.(ticket).catch(logFailure('assign'))
          }
        : undefined,
    [hasAssign, setSelectedTicket],
  )

  // The issue a timer runs on shows in the picker; a stopped timer leaves nothing selected.
  const wasRunning = useRef(isRunning)
  useEffect(() => {
    const before = wasRunning.current
    wasRunning.current = isRunning
    if (!isRunning) {
      if (before) setSelectedTicket(null)
      return
    }
    if (!runningIssueKey || runningIssueKey === selectedRef.current?.issueKey) return
    let live = true
    searchIssuesCache(runningIssueKey).then(
      (found) => {
        const match = found.find((issue) => issue.issueKey === runningIssueKey)
        if (live && match) setSelectedTicket(match)
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [isRunning, runningIssueKey, setSelectedTicket])

  // While idle, the selected ticket's status is checked live; only the latest check counts.
  const selectedKey = selectedTicket?.issueKey ?? null
  useEffect(() => {
    if (isRunning || selectedKey === null) {
      setIsCheckingStatus(false)
      return
    }
    let live = true
    setIsCheckingStatus(true)
    fetchIssueByKey(selectedKey)
      .then(
        (issue) => {
          const current = selectedRef.current
          if (!live || !issue?.statusCategory || !current || current.issueKey !== selectedKey) return
          if (issue.statusCategory !== current.statusCategory)
            setSelectedTicket({ ...current, statusCategory: issue.statusCategory })
        },
        () => {},
      )
      .finally(() => {
        if (live) setIsCheckingStatus(false)
      })
    return () => {
      live = false
    }
  }, [isRunning, selectedKey, setSelectedTicket])

  // The note row opens with a timer that already has a note, and closes when it stops.
  useEffect(() => {
    if (isRunning) setNoteOpen((comment ?? '').trim() !== '')
    else setNoteOpen(false)
    // Only the start and the stop decide; later comment changes do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isRunning])
  const toggleNote = useCallback(() => setNoteOpen((open) => !open), [])

  const value = useMemo<TrackerValue>(
    () => ({
      isRunning,
      isStopping,
      isCheckingStatus: isRunning ? false : isCheckingStatus,
      startedAtMs: isRunning ? startedAtMs : null,
      startTimeInput,
      selectedTicket,
      setSelectedTicket,
      isTicketlessRunning: isRunning && !runningIssueKey,
      handleStartTimeChange,
      handleStartTimeBlur,
      handleStart,
      handleStop,
      handleDiscard,
      handleAssignTicket,
      note: note.note,
      setNote: note.setNote,
      onNoteFocus: note.onFocus,
      onNoteBlur: note.onBlur,
      noteOpen,
      toggleNote,
    }),
    [
      isRunning,
      isStopping,
      isCheckingStatus,
      startedAtMs,
      startTimeInput,
      selectedTicket,
      setSelectedTicket,
      runningIssueKey,
      handleStartTimeChange,
      handleStartTimeBlur,
      handleStart,
      handleStop,
      handleDiscard,
      handleAssignTicket,
      note,
      noteOpen,
      toggleNote,
    ],
  )

  return <TrackerContext.Provider value={value}>{children}</TrackerContext.Provider>
}

export function useTracker(): TrackerValue {
  const value = useContext(TrackerContext)
  if (!value) throw new Error('Must be inside TrackerProvider')
  return value
}
