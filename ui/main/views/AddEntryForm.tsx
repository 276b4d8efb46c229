// The form of a new entry, in the shell's "New entry" and fill-gap drawers. Empty stand-in until the
// form is built; the shell already passes what it will use.
import type { FillGap, LivePreview } from './types'
import { ViewPlaceholder } from './ViewPlaceholder'

export interface AddEntryFormProps {
  /** A gap to fill: the form starts with its day, start, end and duration. */
  gap?: FillGap | null
  onSaved: () => void
  onClose: () => void
  /** The entry as typed so far, for the timeline's preview; null when there is none. */
  onPreviewChange: (preview: LivePreview | null) => void
}

export function AddEntryForm(_props: AddEntryFormProps) {
  return <ViewPlaceholder id="add-entry" title="New entry" />
}
