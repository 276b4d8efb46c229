// The issue editor both entry rows open in place: the ticket field, Save once the choice can be
// booked (held while the booking runs), and Cancel.
import { IconX } from '@tabler/icons-react'
import { LoadingButton } from '../../../shared/ui/LoadingButton'
import { TicketField } from '../../tickets/TicketPicker'
import type { RowActions } from './useRowActions'

export interface RowIssueEditorProps {
  /** The ticket field's label ("Move to issue", "Assign to issue"). */
  label: string
  actions: RowActions
  /** Whether the booking is running. */
  pending: boolean
}

export function RowIssueEditor({ label, actions, pending }: RowIssueEditorProps) {
  return (
    <>
      <div style={{ flex: 1, minWidth: 0 }}>
        <TicketField inline autoFocus label={label} value={actions.chosen} onChange={actions.setChosen} />
      </div>
      <LoadingButton
        size="xs"
        loading={pending}
        disabled={!actions.canSave || pending}
        onClick={() => void actions.save()}
      >
        Save
      </LoadingButton>
      <button type="button" className="tl-icon-button" aria-label="Cancel" onClick={actions.closeEditor}>
        <IconX size={15} />
      </button>
    </>
  )
}
