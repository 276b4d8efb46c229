// The trash button of an entry row: its icon fades out and the palette's loading animation plays
// while the removal runs.
import { IconTrash } from '@tabler/icons-react'
import type { ReactNode } from 'react'
import { LoadingDots } from '../../../shared/ui/LoadingButton'

export interface RowDeleteButtonProps {
  isPending: boolean
  isLocked: boolean
  onDelete: () => void
  /** The loading animation shown while pending (the palette's, by default). */
  loadingAnim?: ReactNode
}

export function RowDeleteButton({ isPending, isLocked, onDelete, loadingAnim }: RowDeleteButtonProps) {
  return (
    <button
      type="button"
      className="tl-icon-button"
      aria-label="Delete entry"
      title="Delete entry"
      disabled={isLocked || isPending}
      onClick={onDelete}
      style={{ position: 'relative', width: 29, height: 29 }}
    >
      <IconTrash size={16} className="tl-trash-icon" style={{ opacity: isPending ? 0 : 1 }} />
      {isPending && (
        <span
          style={{
            position: 'absolute',
            inset: 0,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            overflow: 'hidden',
          }}
        >
          {loadingAnim ?? <LoadingDots />}
        </span>
      )}
    </button>
  )
}
