// `listen` for components: follows a native event while the component is mounted.
import { useEffect, useRef } from 'react'
import { listen } from '.'
import type { AppEventName, AppEvents } from './events'

/** Calls the latest `handler` with each payload of `event` from mount to unmount. */
export function useNativeEvent<E extends AppEventName>(event: E, handler: (payload: AppEvents[E]) => void): void {
  const latest = useRef(handler)
  useEffect(() => {
    latest.current = handler
  })
  useEffect(() => {
    let stop: (() => void) | null = null
    let gone = false
    listen(event, (payload) => latest.current(payload)).then(
      (unlisten) => {
        if (gone) unlisten()
        else stop = unlisten
      },
      (error: unknown) => console.warn(`[bridge] cannot follow ${event}:`, error),
    )
    return () => {
      gone = true
      stop?.()
    }
  }, [event])
}
