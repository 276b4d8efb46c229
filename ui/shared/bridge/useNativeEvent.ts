// `listen` for components: follows a native event while the component is mounted.
import { useEffect, useRef } from 'react'
import { listen } from '.'

/** Calls the latest `handler` with each payload of `event` from mount to unmount. */
export function useNativeEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler)
  useEffect(() => {
    latest.current = handler
  })
  useEffect(() => {
    let stop: (() => void) | null = null
    let gone = false
    listen<T>(event, (payload) => latest.current(payload)).then((unlisten) => {
      if (gone) unlisten()
      else stop = unlisten
    }, (error: unknown) => console.warn(`[bridge] cannot follow ${event}:`, error))
    return () => {
      gone = true
      stop?.()
    }
  }, [event])
}
