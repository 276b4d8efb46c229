// The closed map of the window events one part of a page sends another: each name with the detail its
// sender gives. `emitWindowEvent` and `onWindowEvent` take only these names, so a misspelt event or a
// detail of the wrong type fails to compile instead of never arriving. (The events the native side
// sends are the bridge's `AppEvents`.)

export interface WindowEvents {
  /** Show this day ("YYYY-MM-DD") in the time log: the calendar's and the day drawer's "open in the log". */
  'timelog:open-day': string
  /** Read the issues again now: a Jira connection was saved. */
  'trigger-reindex': null
  /** The automatic update check was switched on (true) or off. */
  'auto-check-updates-changed': boolean
  /** The palette was changed in this page: the palette id. */
  'palette-change': string
  /** The pending-drafts queue changed: its new length. */
  'pending-drafts-changed': number
  /** The page came back online. */
  'kolvex:online': null
}

export type WindowEventName = keyof WindowEvents

/** The detail an event's sender passes: nothing for an event without one. */
type DetailArgs<K extends WindowEventName> = WindowEvents[K] extends null ? [] : [detail: WindowEvents[K]]

/** Sends a window event to this page's listeners. */
export function emitWindowEvent<K extends WindowEventName>(name: K, ...detail: DetailArgs<K>): void {
  window.dispatchEvent(new CustomEvent(name, { detail: detail.length > 0 ? detail[0] : null }))
}

/**
 * Calls `handler` with the detail of each of this page's events of that name (null when it was sent
 * without one) until the returned function is called. A detail sent by hand is not checked: a
 * handler that acts on outside values checks them itself.
 */
export function onWindowEvent<K extends WindowEventName>(
  name: K,
  handler: (detail: WindowEvents[K]) => void,
): () => void {
  const listener = (event: Event) =>
    handler(((event as CustomEvent<WindowEvents[K]>).detail ?? null) as WindowEvents[K])
  window.addEventListener(name, listener)
  return () => window.removeEventListener(name, listener)
}
