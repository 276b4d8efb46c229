// The names and times the offline layer shares with the screens.
import type { WindowEventName } from '../windowEvents'

/** The id prefix of a draft that exists only in the pending-drafts queue. */
export const PENDING_PREFIX = 'pending:'

/** How long the page must stay without a network before the screens count it as offline. */
export const OFFLINE_DEBOUNCE_MS = 800

/** How long the network must stay back before the screens count the page as online again. */
export const ONLINE_DEBOUNCE_MS = 3_000

/** The window event sent when the page comes back online, by its name for listeners outside the map's helpers. */
export const RECONNECT_EVENT = 'kolvex:online' satisfies WindowEventName

/** How often the queues are flushed while something is queued and the web view has a network. */
export const FLUSH_INTERVAL_MS = 45_000
