import { useEffect, useState } from 'react'
import { onWindowEvent } from '../windowEvents'

/** A counter that rises with each change of the pending-drafts queue in this page. */
export function usePendingDraftVersion(): number {
  const [version, setVersion] = useState(0)
  useEffect(() => onWindowEvent('pending-drafts-changed', () => setVersion((v) => v + 1)), [])
  return version
}
