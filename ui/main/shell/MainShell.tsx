// The frame of the main window once the user is signed in: the rail and the six views, the tracker
// header, the two entry drawers, the native and window events that keep the caches current, the
// running-timer mirror, the keyboard shortcuts, the re-index ring, the update check and the about
// dialog.
import { ActionIcon, Tooltip } from '@mantine/core'
import { IconPlus } from '@tabler/icons-react'
import { useQueryClient } from '@tanstack/react-query'
import { lazy, Suspense, useCallback, useContext, useEffect, useRef, useState, type MutableRefObject } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { setWidgetFormat } from '../../shared/commands/client'
import { flushConfigQueue, hasQueuedConfig } from '../../shared/config/configQueue'
import { useFlushSchedule } from '../../shared/offline/flushSchedule'
import { useNativeCacheEvents } from '../../shared/query/nativeEvents'
import { queryKeys } from '../../shared/query/keys'
import { useSyncProgress } from '../../shared/query/useSyncProgress'
import { storedWidgetFormat } from '../../shared/ui/widgetFormat'
import { TitleBar } from '../../shared/ui/TitleBar'
import { ToastContext } from '../../shared/ui/Toast'
import { onWindowEvent } from '../../shared/windowEvents'
import { useAuth } from '../auth/AuthProvider'
import { useUnclaimedDrafts } from '../drafts/useUnclaimedDrafts'
import { TrackerHeader } from '../tracker/TrackerHeader'
import { useTimerHandlers } from '../tracker/useTimerHandlers'
import { TimeLogView } from '../timelog/TimeLogView'
import type { FillGap, LivePreview } from '../timeline/records'
import { AboutDialog } from './AboutDialog'
import { DRAWER_EASING, DRAWER_MS, DRAWER_ROOM, EntryDrawer } from './EntryDrawer'
import { NavRail } from './NavRail'
import { PageTransition } from '../toolkit/PageTransition'
import { ShortcutHint } from './ShortcutHint'
import { SyncRing } from './SyncRing'
import { useHostedChannels } from './useHostedChannels'
import { useOfflineNotices } from './useOfflineNotices'
import { useShellShortcuts } from './useShellShortcuts'
import { UpdateBar, useUpdateCheck } from './useUpdateCheck'
import { NAVIGABLE_VIEWS, type ViewId } from '../toolkit/views'

// The time log is the first view; the others, and the entry form, are loaded when first shown, so
// that their code (charts, spreadsheets, holidays) is not fetched and compiled before the first frame.
const AddEntryForm = lazy(() => import('../day/AddEntryForm').then((m) => ({ default: m.AddEntryForm })))
const CalendarView = lazy(() => import('../views/CalendarView').then((m) => ({ default: m.CalendarView })))
const ConnectionSetupView = lazy(() =>
  import('../views/ConnectionSetupView').then((m) => ({ default: m.ConnectionSetupView })),
)
const GoalsView = lazy(() => import('../views/GoalsView').then((m) => ({ default: m.GoalsView })))
const ReportsView = lazy(() => import('../reports/ReportsView').then((m) => ({ default: m.ReportsView })))
const SettingsPage = lazy(() => import('../settings/SettingsPage').then((m) => ({ default: m.SettingsPage })))

export interface MainShellProps {
  jiraConnected: boolean
  /** Handed to the settings view as its onForgotten. */
  onForgotConfig: () => void
}

export { storedWidgetFormat }

/** How far from its top the time log may be scrolled with the "New entry" button still shown. */
const NEW_ENTRY_SCROLL_PX = 40

interface NewEntryButtonProps {
  scrollRefs: MutableRefObject<Partial<Record<ViewId, HTMLDivElement | null>>>
  shown: boolean
  right: number
  onOpen: () => void
}

/**
 * The round "New entry" button over the time log, gone once the log is scrolled away from its top.
 * It follows the scroll on its own, so that crossing the line re-renders the button, not the shell
 * with every view in it (a frame of a hundred milliseconds just as the list starts to move).
 */
function NewEntryButton({ scrollRefs, shown, right, onOpen }: NewEntryButtonProps) {
  const [nearTop, setNearTop] = useState(true)
  useEffect(() => {
    const element = scrollRefs.current.timelog
    if (!element) return
    const onScroll = () => setNearTop(element.scrollTop < NEW_ENTRY_SCROLL_PX)
    element.addEventListener('scroll', onScroll, { passive: true })
    return () => element.removeEventListener('scroll', onScroll)
  }, [scrollRefs])
  if (!shown || !nearTop) return null
  return (
    <Tooltip label="New entry" position="left">
      <ActionIcon
        aria-label="New entry"
        size={48}
        radius="xl"
        onClick={onOpen}
        style={{
          position: 'fixed',
          right: 24 + right,
          bottom: 24,
          zIndex: 300,
          boxShadow: '0 6px 20px rgba(0,0,0,0.22)',
        }}
      >
        <IconPlus size={22} />
      </ActionIcon>
    </Tooltip>
  )
}

export function MainShell({ jiraConnected, onForgotConfig }: MainShellProps) {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
  const { user } = useAuth()
  const [view, setViewState] = useState<ViewId>(jiraConnected ? 'timelog' : 'connection')
  const [addEntryOpen, setAddEntryOpen] = useState(false)
  const [calendarDrawerOpen, setCalendarDrawerOpen] = useState(false)
  const [fillGap, setFillGap] = useState<FillGap | null>(null)
  const [fillGapSerial, setFillGapSerial] = useState(0)
  const [livePreview, setLivePreview] = useState<LivePreview | null>(null)
  const [selectedTicket, setSelectedTicket] = useState<IssueDto | null>(null)
  const [aboutOpen, setAboutOpen] = useState(false)
  const scrollRefs = useRef<Partial<Record<ViewId, HTMLDivElement | null>>>({})
  const sync = useSyncProgress(null)

  const showView = useCallback((next: ViewId) => {
    setViewState(next)
    if (next === 'settings' || next === 'calendar') setAddEntryOpen(false)
    if (next !== 'calendar') {
      setCalendarDrawerOpen(false)
      setFillGap(null)
    }
  }, [])

  // Data kept current: native events, the queues' flush schedule, the hosted channels, the drafts of
  // ticketless stops made anywhere.
  useNativeCacheEvents({ onConfigGone: sync.resetCount })
  useFlushSchedule({ hasQueued: hasQueuedConfig, flush: flushConfigQueue })
  useHostedChannels(user?.id)
  useUnclaimedDrafts(user?.id ?? null)
  useOfflineNotices(toast)
  const updates = useUpdateCheck(toast)

  useEffect(() => {
    setWidgetFormat(storedWidgetFormat()).catch((error: unknown) =>
      console.warn('[shell] set_widget_format failed:', error),
    )
  }, [])

  useNativeEvent('main-window:navigate', (target) => {
    if (typeof target === 'string' && (NAVIGABLE_VIEWS as readonly string[]).includes(target))
      showView(target as ViewId)
  })
  useNativeEvent('show-about', () => setAboutOpen(true))

  useEffect(() => onWindowEvent('trigger-reindex', () => sync.trigger()), [sync])

  // A connection saved while the connection view shows: two frames later, on to the time log with
  // every cached range read again.
  const wasConnected = useRef(jiraConnected)
  useEffect(() => {
    const before = wasConnected.current
    wasConnected.current = jiraConnected
    if (before || !jiraConnected || view !== 'connection') return
    let second = 0
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        showView('timelog')
        void cache.refetchQueries({ queryKey: queryKeys.worklogRangeAll, type: 'all' })
      })
    })
    return () => {
      cancelAnimationFrame(first)
      cancelAnimationFrame(second)
    }
  }, [jiraConnected, view, showView, cache])

  const openNewEntry = useCallback(() => setAddEntryOpen(true), [])
  useShellShortcuts({ view, showView, openNewEntry, reindex: sync.trigger, toast })

  const handlers = useTimerHandlers({ userId: user?.id ?? null, setSelectedTicket })

  const entrySaved = useCallback(() => toast?.showToast('Entry saved', 'success'), [toast])
  const fillGapOpen = fillGap !== null
  const columnRoom = addEntryOpen || (fillGapOpen && view !== 'calendar') ? DRAWER_ROOM : 0
  const headerRoom = columnRoom === 0 && calendarDrawerOpen ? 342 : 0
  const headerShown = view !== 'settings' && view !== 'connection'
  const roomTransition = `margin-right ${DRAWER_MS}ms ${DRAWER_EASING}`

  const openFillGap = useCallback((gap: FillGap | null) => {
    setFillGap(gap)
    if (gap) setFillGapSerial((n) => n + 1)
    else setLivePreview(null)
  }, [])

  return (
    <div data-testid="main-shell" style={{ display: 'flex', height: '100vh', background: 'var(--kv-bg-body)' }}>
      <NavRail
        view={view}
        onViewChange={showView}
        jiraConnected={jiraConnected}
        syncWidget={
          <SyncRing
            count={sync.liveCount}
            isSyncing={sync.isSyncing}
            error={sync.error}
            onTrigger={sync.trigger}
            noConnection={!jiraConnected}
          />
        }
      />
      <main
        style={{
          flex: 1,
          minWidth: 0,
          display: 'flex',
          flexDirection: 'column',
          marginRight: columnRoom,
          transition: roomTransition,
        }}
      >
        <TitleBar appMenu />
        <div style={{ marginRight: headerRoom, transition: roomTransition }}>
          <TrackerHeader
            shown={headerShown}
            handlers={handlers}
            selectedTicket={selectedTicket}
            onSelectedTicketChange={setSelectedTicket}
          />
        </div>
        <PageTransition
          view={view}
          scrollRefs={scrollRefs}
          pages={{
            timelog: (
              <TimeLogView onQuickStart={handlers.onQuickStart} onFillGap={openFillGap} livePreview={livePreview} />
            ),
            reports: <ReportsView />,
            calendar: (
              <CalendarView
                onDrawerOpenChange={setCalendarDrawerOpen}
                onNavigateToTimelog={() => showView('timelog')}
                onFillGapChange={openFillGap}
              />
            ),
            goals: <GoalsView />,
            settings: <SettingsPage onForgotten={onForgotConfig} />,
            connection: <ConnectionSetupView />,
          }}
        />
      </main>
      <NewEntryButton
        scrollRefs={scrollRefs}
        shown={view === 'timelog' && !addEntryOpen}
        right={columnRoom}
        onOpen={openNewEntry}
      />
      <EntryDrawer open={addEntryOpen} label="New entry" layer={350}>
        <Suspense fallback={null}>
          <AddEntryForm
            open={addEntryOpen}
            onSaved={entrySaved}
            onClose={() => {
              setAddEntryOpen(false)
              setLivePreview(null)
            }}
            onPreviewChange={addEntryOpen ? setLivePreview : undefined}
          />
        </Suspense>
      </EntryDrawer>
      {/* Marked so that a press in the fill-gap form does not close the calendar's day drawer. */}
      <div data-fill-gap-drawer="true">
        <EntryDrawer open={fillGapOpen} label="Fill gap" layer={360}>
          {fillGap && (
            <Suspense fallback={null}>
              <AddEntryForm
                key={fillGapSerial}
                gap={fillGap}
                onSaved={() => {
                  entrySaved()
                  openFillGap(null)
                }}
                onClose={() => openFillGap(null)}
                onPreviewChange={setLivePreview}
              />
            </Suspense>
          )}
        </EntryDrawer>
      </div>
      <ShortcutHint />
      <UpdateBar check={updates} />
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
    </div>
  )
}
