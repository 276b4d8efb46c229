// One of the user's Jira worklogs in the time log: its issue, its date and times edited in place, a
// move to another issue, the delete confirmation, the quick start, and the context menu.
import { Button } from '@mantine/core'
import {
  IconCloud,
  IconCloudOff,
  IconCopy,
  IconExternalLink,
  IconLock,
  IconPencil,
  IconPlayerPlay,
  IconTrash,
} from '@tabler/icons-react'
import { memo, useCallback, useRef, useState, type MouseEvent } from 'react'
import type { IssueDto, WorklogDto } from '../../../shared/bridge'
import { openJiraIssue } from '../../../shared/commands/client'
import { errorMessage } from '../../../shared/offline/isNetworkError'
import { parseJiraDateMs } from '../../../shared/time/jira'
import { ContextMenu, type ContextMenuItem } from '../../../shared/ui/ContextMenu'
import { LoadingDots } from '../../../shared/ui/LoadingButton'
import { formatDayDmy } from '../../../shared/ui/monthGrid'
import { useToast } from '../../../shared/ui/Toast'
import { useDeleteWorklog, useMoveWorklog, useUpdateWorklog } from '../../../shared/query/worklogMutations'
import { FieldGroup } from './FieldGroup'
import { RowDeleteButton } from './RowDeleteButton'
import { RowIssueEditor } from './RowIssueEditor'
import { startOnDay, type RangeChange } from './linkedTimes'
import { useFlash, useFocusReports, useSelectionPulse, useWakingFields } from './rowHooks'
import { useRowFields } from './useRowFields'
import { useRowActions } from './useRowActions'

/** Starts the timer on an issue at once (the time log's quick start). */
export type QuickStart = (ticket: IssueDto) => Promise<void>

export interface WorklogRowProps {
  entry: WorklogDto
  issue: IssueDto
  isClosed?: boolean
  onQuickStart?: QuickStart
  isSelected?: boolean
  clickPulse?: number
  onFocusChange?: (id: string, focused: boolean) => void
  /** A timeline update of this worklog is in flight. */
  externalPending?: boolean
  /** Start with a still picture of the fields, woken by the pointer or the focus (a long list's rows). */
  stillFields?: boolean
}

export function SyncBadge({ state }: { state: WorklogDto['syncState'] }) {
  if (!state || state === 'synced') return null
  if (state === 'failed') {
    return (
      <span
        title="Sync failed — will retry when online"
        data-testid="sync-badge"
        data-state="failed"
        style={{ color: 'var(--kv-danger-plainColor)', display: 'inline-flex' }}
      >
        <IconCloudOff size={15} />
      </span>
    )
  }
  return (
    <span
      title="Saved locally — will sync to Jira"
      data-testid="sync-badge"
      data-state={state}
      style={{ color: 'var(--kv-text-tertiary)', display: 'inline-flex' }}
    >
      <IconCloud size={15} />
    </span>
  )
}

export const WorklogRow = memo(function WorklogRow({
  entry,
  issue,
  isClosed = false,
  onQuickStart,
  isSelected = false,
  clickPulse = 0,
  onFocusChange,
  externalPending = false,
  stillFields = false,
}: WorklogRowProps) {
  const toast = useToast()
  const update = useUpdateWorklog()
  const remove = useDeleteWorklog()
  const move = useMoveWorklog()
  const row = useRef<HTMLDivElement>(null)
  const durationField = useRef<HTMLInputElement>(null)
  const [flash, triggerFlash] = useFlash()
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null)

  const startedAtMs = parseJiraDateMs(entry.started)
  const startedAt = new Date(startedAtMs)
  const busy = update.isPending || externalPending
  const comment = entry.comment ?? null

  const send = useCallback(
    async (startMs: number | null, durationSec: number, success: string): Promise<boolean> => {
      try {
        await update.mutateAsync({
          issueId: entry.issueId,
          worklogId: entry.id,
          durationSec,
          startedAtMs: startMs,
          comment,
        })
        triggerFlash('success')
        toast.showToast(success, 'success')
        return true
      } catch (error) {
        console.warn('[timelog] update_worklog failed:', errorMessage(error))
        triggerFlash('error')
        toast.showToast('Update failed', 'warning')
        return false
      }
    },
    [update, entry.issueId, entry.id, comment, triggerFlash, toast],
  )

  const fields = useRowFields({
    startedAtMs,
    durationSec: entry.timeSpentSeconds,
    busy,
    commitRange: useCallback(
      (change: RangeChange) => send(change.startedAtMs, change.durationSec, 'Time log updated'),
      [send],
    ),
    commitDuration: useCallback((seconds: number) => send(null, seconds, 'Time log updated'), [send]),
  })

  const pickDay = (day: string) => {
    const next = startOnDay(startedAt, day)
    if (next === null || next === startedAtMs || busy) return
    void send(next, entry.timeSpentSeconds, `Moved to ${formatDayDmy(new Date(next))}`)
  }

  const { awake, wakeProps } = useWakingFields(stillFields, isSelected)
  const shaking = useSelectionPulse(row, durationField, isSelected, clickPulse, true)
  const { onFieldFocus, onFieldBlur } = useFocusReports(row, entry.id, onFocusChange)

  const actions = useRowActions({
    bookTo: (chosen) =>
      move.mutateAsync({
        oldIssueId: entry.issueId,
        oldIssueKey: issue.issueKey,
        worklogId: entry.id,
        newIssueId: chosen.issueId,
        newIssueKey: chosen.issueKey,
        startedAtMs,
        durationSec: entry.timeSpentSeconds,
        comment,
      }),
    remove: () => remove.mutateAsync({ issueId: entry.issueId, worklogId: entry.id }),
    canBookTo: (chosen) => chosen.issueId !== entry.issueId,
    bookedText: (key) => `Moved to ${key}`,
    bookFailedText: 'Move failed',
    logNames: { book: 'move_worklog', remove: 'delete_worklog' },
    onBooked: triggerFlash,
  })
  const { editing, openEditor, confirming, setConfirming, removing } = actions

  const openInJira = () => {
    openJiraIssue(issue.issueKey).catch((error: unknown) =>
      console.warn('[timelog] open_jira_issue failed:', errorMessage(error)),
    )
  }
  const quickStart = () => {
    if (onQuickStart) void onQuickStart(issue)
  }
  const onChipClick = (event: MouseEvent) => {
    if (event.shiftKey) openInJira()
    else quickStart()
  }
  const copyKey = () => {
    const clipboard = navigator.clipboard
    if (!clipboard) return
    clipboard.writeText(issue.issueKey).then(
      () => toast.showToast(`Copied ${issue.issueKey}`, 'neutral'),
      (error: unknown) => console.warn('[timelog] copy failed:', error),
    )
  }

  const pencilLocked = isClosed || move.isPending || busy || confirming
  const menuItems: ContextMenuItem[] = [
    {
      label: 'Start timer',
      icon: isClosed ? <IconLock size={15} /> : <IconPlayerPlay size={15} />,
      onClick: quickStart,
      disabled: isClosed || !onQuickStart,
    },
    { label: 'Edit entry', icon: <IconPencil size={15} />, onClick: openEditor, disabled: pencilLocked },
    { label: 'Copy issue key', icon: <IconCopy size={15} />, onClick: copyKey },
    { label: 'Open in Jira', icon: <IconExternalLink size={15} />, onClick: openInJira },
    {
      label: 'Delete entry',
      icon: <IconTrash size={15} />,
      onClick: () => setConfirming(true),
      variant: 'danger',
      disabled: isClosed || removing,
    },
  ]

  return (
    <div
      ref={row}
      className={`tl-row${shaking ? ' tl-shake' : ''}`}
      data-testid="worklog-row"
      data-entry-id={entry.id}
      data-selected={isSelected || undefined}
      data-closed={isClosed || undefined}
      data-flash={flash === 'none' ? undefined : flash}
      {...wakeProps}
      onContextMenu={(event) => {
        event.preventDefault()
        setMenuAt({ x: event.clientX, y: event.clientY })
      }}
    >
      {flash !== 'none' && <div className="tl-flash" data-flash={flash} />}
      <div className="tl-row-top">
        {editing ? (
          <RowIssueEditor label="Move to issue" actions={actions} pending={move.isPending} />
        ) : (
          <>
            <button
              type="button"
              className="tl-chip"
              title="Click to start timer · Shift+Click to open in browser"
              onClick={onChipClick}
            >
              {issue.issueKey}
            </button>
            <SyncBadge state={entry.syncState} />
            <span className="tl-summary" title={issue.summary}>
              {issue.summary}
            </span>
            {isClosed && (
              <span className="tl-chip-closed" title="Issue is closed — editing disabled">
                <IconLock size={11} />
                Closed
              </span>
            )}
            <button
              type="button"
              className="tl-icon-button tl-pencil"
              aria-label="Edit entry"
              data-busy={move.isPending || undefined}
              disabled={pencilLocked}
              onClick={openEditor}
            >
              {move.isPending ? <LoadingDots /> : <IconPencil size={15} />}
            </button>
          </>
        )}
      </div>
      <div className="tl-fields-wrap">
        <FieldGroup
          fields={fields}
          startedAt={startedAt}
          disabled={isClosed || busy}
          dateLocked={isClosed || busy}
          hidden={confirming}
          still={!awake}
          onPickDay={pickDay}
          onFieldFocus={onFieldFocus}
          onFieldBlur={onFieldBlur}
          durationRef={durationField}
          trash={
            <RowDeleteButton
              isPending={removing}
              isLocked={isClosed || busy || removing}
              onDelete={() => setConfirming(true)}
            />
          }
        />
        <div
          className="tl-confirm"
          data-shown={confirming || undefined}
          data-testid="delete-confirm"
          aria-hidden={!confirming}
        >
          {confirming &&
            (removing ? (
              <>
                <span>Removing…</span>
                <LoadingDots />
              </>
            ) : (
              <>
                <span>Confirm removing this log</span>
                <Button size="compact-xs" color="red" onClick={() => void actions.confirmDelete()}>
                  Yes
                </Button>
                <Button size="compact-xs" variant="default" onClick={() => setConfirming(false)}>
                  No
                </Button>
              </>
            ))}
        </div>
      </div>
      {comment && <div className="tl-comment">{comment}</div>}
      {menuAt && <ContextMenu position={menuAt} items={menuItems} onClose={() => setMenuAt(null)} />}
    </div>
  )
})
