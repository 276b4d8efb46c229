// The keyboard shortcuts of the main window (Ctrl, or ⌘ on a Mac, with ",", "R", "I" or "N"); each
// stops the key's default action.
import { useQueryClient } from '@tanstack/react-query'
import { useEffect, useRef } from 'react'
import { markWorklogRangeForceFresh } from '../../shared/commands/client'
import { queryKeys } from '../../shared/query/keys'
import type { ToastApi } from '../../shared/ui/Toast'
import type { ViewId } from '../toolkit/views'

export interface ShortcutActions {
  view: ViewId
  showView: (view: ViewId) => void
  openNewEntry: () => void
  reindex: () => void
  toast: ToastApi | null
}

/** Whether "New entry" opens on this view. */
export const newEntryAllowedOn = (view: ViewId) => view !== 'settings' && view !== 'calendar'

export function useShellShortcuts(actions: ShortcutActions): void {
  const cache = useQueryClient()
  const latest = useRef(actions)
  useEffect(() => {
    latest.current = actions
  })

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return
      const { view, showView, openNewEntry, reindex, toast } = latest.current
      switch (event.key.toLowerCase()) {
        case ',':
          event.preventDefault()
          showView('settings')
          break
        case 'r':
          event.preventDefault()
          toast?.showToast('Refreshing worklogs…', 'neutral')
          markWorklogRangeForceFresh()
          cache.refetchQueries({ queryKey: queryKeys.worklogRangeAll, type: 'all' }, { throwOnError: true }).then(
            () => toast?.showToast('Worklogs refreshed', 'success'),
            () => toast?.showToast('Refresh failed', 'danger'),
          )
          break
        case 'i':
          event.preventDefault()
          reindex()
          break
        case 'n':
          event.preventDefault()
          if (newEntryAllowedOn(view)) openNewEntry()
          break
        default:
          break
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [cache])
}
