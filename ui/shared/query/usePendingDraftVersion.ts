import { useEffect, useState } from 'react'
import { PENDING_DRAFTS_EVENT } from '../offline/constants'

/** A counter that rises with each change of the pending-drafts queue in this page. */
export function usePendingDraftVersion(): number {
  const [version, setVersion] = useState(0)
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1)
    window.addEventListener(PENDING_DRAFTS_EVENT, bump)
    return () => window.removeEventListener(PENDING_DRAFTS_EVENT, bump)
  }, [])
  return version
}
