// The row actions both entry rows share: the issue editor (move a worklog, assign a draft) and the
// delete confirmation. A second save or "Yes" while one runs does nothing; a failed delete gives the
// row its fields back with "Delete failed" instead of leaving it "Removing…".
import { useRef, useState } from 'react'
import type { IssueDto } from '../../../shared/bridge'
import { errorMessage } from '../../../shared/offline/isNetworkError'
import { useToast } from '../../../shared/ui/Toast'

export interface RowActionsOptions {
  /** Books the entry to the chosen issue; a warning says what did not go through. */
  bookTo: (issue: IssueDto) => Promise<{ warning?: string | null }>
  /** Removes the entry; the row stays "Removing…" until the entry leaves the list. */
  remove: () => Promise<unknown>
  /** Whether the chosen issue can be saved (not the worklog's own issue). */
  canBookTo?: (issue: IssueDto) => boolean
  /** The toast after booking, by the issue's key ("Moved to KV-1"). */
  bookedText: (issueKey: string) => string
  /** The toast when booking fails ("Move failed"). */
  bookFailedText: string
  /** The log's name of the two operations. */
  logNames: { book: string; remove: string }
  /** Told how a booking ended (the worklog row's flash). */
  onBooked?: (outcome: 'success' | 'error') => void
}

export function useRowActions({
  bookTo,
  remove,
  canBookTo,
  bookedText,
  bookFailedText,
  logNames,
  onBooked,
}: RowActionsOptions) {
  const toast = useToast()
  const [editing, setEditing] = useState(false)
  const [chosen, setChosen] = useState<IssueDto | null>(null)
  const [confirming, setConfirming] = useState(false)
  const [removing, setRemoving] = useState(false)
  const booking = useRef(false)
  const removingNow = useRef(false)

  const openEditor = () => {
    setChosen(null)
    setEditing(true)
  }
  const closeEditor = () => {
    setEditing(false)
    setChosen(null)
  }
  const canSave = chosen !== null && (canBookTo?.(chosen) ?? true)

  const save = async () => {
    if (!chosen || !canSave || booking.current) return
    booking.current = true
    try {
      const result = await bookTo(chosen)
      closeEditor()
      if (result.warning) {
        onBooked?.('error')
        toast.showToast(result.warning, 'warning')
      } else {
        onBooked?.('success')
        toast.showToast(bookedText(chosen.issueKey), 'success')
      }
    } catch (error) {
      console.warn(`[timelog] ${logNames.book} failed:`, errorMessage(error))
      toast.showToast(bookFailedText, 'warning')
    } finally {
      booking.current = false
    }
  }

  const confirmDelete = async () => {
    if (removingNow.current) return
    removingNow.current = true
    setRemoving(true)
    try {
      await remove()
    } catch (error) {
      console.warn(`[timelog] ${logNames.remove} failed:`, errorMessage(error))
      toast.showToast('Delete failed', 'warning')
      removingNow.current = false
      setRemoving(false)
      setConfirming(false)
    }
  }

  return {
    editing,
    chosen,
    setChosen,
    openEditor,
    closeEditor,
    canSave,
    save,
    confirming,
    setConfirming,
    removing,
    confirmDelete,
  }
}

export type RowActions = ReturnType<typeof useRowActions>
