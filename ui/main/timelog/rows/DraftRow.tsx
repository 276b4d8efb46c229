// A draft (a ticketless worklog kept in the hosted service) in the time log: its date and times
// edited in place, assigning it to an issue (which books it to Jira), and its removal.
import { Button } from '@mantine/core'
import { IconCloud, IconPencil } from '@tabler/icons-react'
import { memo, useCallback, useRef } from 'react'
import {
  useAssignDraftTicket,
  useDeleteDraftWorklog,
  useUpdateDraftWorklog,
} from '../../../shared/offline/draftMutations'
import type { DraftSyncState, DraftWorklog } from '../../../shared/offline/types'
import { errorMessage } from '../../../shared/offline/isNetworkError'
import { LoadingDots } from '../../../shared/ui/LoadingButton'
import { formatDayDmy } from '../../../shared/ui/monthGrid'
import { useToast } from '../../../shared/ui/Toast'
import { FieldGroup } from './FieldGroup'
import { RowDeleteButton } from './RowDeleteButton'
import { RowIssueEditor } from './RowIssueEditor'
import { startOnDay, type RangeChange } from './linkedTimes'
import { useFocusReports, useSelectionPulse, useWakingFields } from './rowHooks'
import { useRowFields } from './useRowFields'
import { useRowActions } from './useRowActions'

export interface DraftRowProps {
  draft: DraftWorklog
  clickPulse?: number
  isSelected?: boolean
  onFocusChange?: (id: string, focused: boolean) => void
  syncState?: DraftSyncState
  /** Start with a still picture of the fields, woken by the pointer or the focus (a long list's rows). */
  stillFields?: boolean
}

export const DraftRow = memo(function DraftRow({
  draft,
  clickPulse = 0,
  isSelected = false,
  onFocusChange,
  syncState = 'synced',
  stillFields = false,
}: DraftRowProps) {
  const toast = useToast()
  const update = useUpdateDraftWorklog()
  const remove = useDeleteDraftWorklog()
  const assign = useAssignDraftTicket()
  const row = useRef<HTMLDivElement>(null)
  const durationField = useRef<HTMLInputElement>(null)

  const startedAt = new Date(draft.startedAtMs)
  const busy = update.isPending

  const send = useCallback(
    async (startMs: number, durationSec: number, success: string): Promise<boolean> => {
      try {
        await update.mutateAsync({
          draftId: draft.id,
          prevStartedAtMs: draft.startedAtMs,
          startedAtMs: startMs,
          durationSec,
          comment: draft.comment,
        })
        toast.showToast(success, 'success')
        return true
      } catch (error) {
        console.warn('[timelog] draft update failed:', errorMessage(error))
        toast.showToast('Update failed', 'warning')
        return false
      }
    },
    [update, draft.id, draft.startedAtMs, draft.comment, toast],
  )

  const fields = useRowFields({
    startedAtMs: draft.startedAtMs,
    durationSec: draft.durationSec,
    busy,
    commitRange: useCallback(
      (change: RangeChange) => send(change.startedAtMs, change.durationSec, 'Draft updated'),
      [send],
    ),
    commitDuration: useCallback(
      (seconds: number) => send(draft.startedAtMs, seconds, 'Draft updated'),
      [send, draft.startedAtMs],
    ),
  })

  const pickDay = (day: string) => {
    const next = startOnDay(startedAt, day)
    if (next === null || next === draft.startedAtMs || busy) return
    void send(next, draft.durationSec, `Moved to ${formatDayDmy(new Date(next))}`)
  }

  const { awake, wakeProps } = useWakingFields(stillFields, isSelected)
  useSelectionPulse(row, durationField, isSelected, clickPulse, false)
  const { onFieldFocus, onFieldBlur } = useFocusReports(row, draft.id, onFocusChange)

  const actions = useRowActions({
    bookTo: (chosen) =>
      assign.mutateAsync({
        draftId: draft.id,
        newIssueId: chosen.issueId,
        newIssueKey: chosen.issueKey,
        startedAtMs: draft.startedAtMs,
        durationSec: draft.durationSec,
        comment: draft.comment,
      }),
    remove: () => remove.mutateAsync({ draftId: draft.id, startedAtMs: draft.startedAtMs }),
    bookedText: (key) => `Posted to ${key}`,
    bookFailedText: 'Assign failed',
    logNames: { book: 'assigning the draft', remove: 'draft delete' },
  })
  const { editing, openEditor, confirming, setConfirming, removing } = actions

  const trash = confirming ? (
    <span style={{ display: 'inline-flex', alignItems: 'center', gap: 4 }}>
      {removing ? (
        <LoadingDots />
      ) : (
        <>
          <Button size="compact-xs" color="red" onClick={() => void actions.confirmDelete()}>
            Yes
          </Button>
          <Button size="compact-xs" variant="default" onClick={() => setConfirming(false)}>
            No
          </Button>
        </>
      )}
    </span>
  ) : (
    <RowDeleteButton isPending={false} isLocked={busy || removing} onDelete={() => setConfirming(true)} />
  )

  return (
    <div
      ref={row}
      className="tl-row tl-draft"
      data-testid="draft-row"
      data-entry-id={draft.id}
      data-selected={isSelected || undefined}
      {...wakeProps}
    >
      <div className="tl-row-top">
        {editing ? (
          <RowIssueEditor label="Assign to issue" actions={actions} pending={assign.isPending} />
        ) : (
          <>
            <button
              type="button"
              className="tl-chip"
              title="Click to assign a Jira ticket — posts the worklog and removes the draft"
              onClick={openEditor}
            >
              Assign ticket
            </button>
            {syncState !== 'synced' && (
              <span
                title="Saved offline — will sync when online"
                data-testid="sync-badge"
                data-state={syncState}
                style={{ color: 'var(--kv-text-tertiary)', display: 'inline-flex' }}
              >
                <IconCloud size={15} />
              </span>
            )}
            <span className="tl-summary tl-draft-label">Draft — until you assign a ticket</span>
            <button
              type="button"
              className="tl-icon-button tl-pencil"
              aria-label="Assign ticket"
              disabled={assign.isPending}
              onClick={openEditor}
            >
              {assign.isPending ? <LoadingDots /> : <IconPencil size={15} />}
            </button>
          </>
        )}
      </div>
      <div className="tl-fields-wrap">
        <FieldGroup
          fields={fields}
          startedAt={startedAt}
          disabled={busy}
          dateLocked={busy}
          still={!awake}
          onPickDay={pickDay}
          onFieldFocus={onFieldFocus}
          onFieldBlur={onFieldBlur}
          durationRef={durationField}
          trash={trash}
        />
      </div>
      {draft.comment && <div className="tl-comment">{draft.comment}</div>}
    </div>
  )
})
