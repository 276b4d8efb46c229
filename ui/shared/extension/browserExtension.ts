// The companion browser extension as the pages see it: where its store listings are, and whether it
// is alive, read from the heartbeat the loopback server records at each of its reports.
import { getExtensionLastHeartbeat } from '../commands/client'

/** A heartbeat younger than this means the extension is running in some browser. */
export const EXTENSION_FRESH_MS = 35_000

/** The extension's listings in the two browsers' stores (build settings; https addresses only). */
export const CHROME_STORE_URL: string = httpsOr(
  import.meta.env.VITE_CHROME_STORE_URL,
  'https://chromewebstore.google.com/search/Kolvex',
)
export const FIREFOX_STORE_URL: string = httpsOr(
  import.meta.env.VITE_FIREFOX_STORE_URL,
  'https://addons.mozilla.org/firefox/search/?q=Kolvex',
)

function httpsOr(value: string | undefined, fallback: string): string {
  return value && value.startsWith('https://') ? value : fallback
}

/** Whether a heartbeat taken at `lastMs` (0: never) is fresh at `nowMs`. */
export function isHeartbeatFresh(lastMs: number, nowMs: number): boolean {
  return lastMs > 0 && nowMs - lastMs < EXTENSION_FRESH_MS
}

/** Reads the heartbeat; a failed read rejects, which callers count as not alive. */
export async function isExtensionAlive(now: () => number = Date.now): Promise<boolean> {
  const last = await getExtensionLastHeartbeat()
  return isHeartbeatFresh(last, now())
}
