// The wizard's steps, what counts as a live browser extension, and where a signed-in user goes next.
import { getExtensionLastHeartbeat } from '../../shared/commands/client'
import { isHeartbeatFresh } from '../../shared/extension/browserExtension'
import { restoreFromVault } from '../connections/store'

export type WizardStep =
  'login' | 'profile-confirmation' | 'credentials-type' | 'credentials' | 'confirm' | 'extension' | 'indexing'

/** How often the extension step looks for a report. */
export const EXTENSION_POLL_MS = 3_000

export const EXTENSION_SLIDES = [
  'See which Jira ticket is currently open in your browser — kolvex picks it up automatically and pre-fills your timer so you never have to search for the issue.',
  'Works across all your Atlassian tabs at once. Switch between boards, backlogs, and issue detail views — the extension always reports the right context to the app.',
  'Zero configuration. Install the extension, open any Jira issue, and kolvex detects it within half a second via a lightweight local connection.',
  'Privacy first — no data ever leaves your machine. The extension talks only to the kolvex app running on localhost, not to any external server.',
  'Saves the context automatically when you switch tabs, so you always have an accurate log of which issue you were working on and for how long.',
] as const

/** The extension's last report (ms), 0 when it never reported or the read failed. */
export async function readHeartbeat(): Promise<number> {
  try {
    return await getExtensionLastHeartbeat()
  } catch {
    return 0
  }
}

/** Whether the extension's last report (0: never) says it is running now. */
export function isLiveHeartbeat(heartbeat: number, now: number = Date.now()): boolean {
  return isHeartbeatFresh(heartbeat, now)
}

export type RouteTarget = 'profile-confirmation' | 'indexing' | 'extension' | 'credentials-type'

/**
 * The step after a sign-in: the profile first when it must be confirmed; else the connection the vault
 * keeps is saved and the user goes on to indexing (with a live extension) or to the extension offer;
 * without a vault record, or when reading or saving it failed, to entering the connection by hand.
 */
export async function routeAfterSignIn(
  user: { id: string } | null,
  needsProfileConfirmation: boolean,
): Promise<RouteTarget | null> {
  if (!user) return null
  if (needsProfileConfirmation) return 'profile-confirmation'
  if ((await restoreFromVault(user.id)) !== 'restored') return 'credentials-type'
  return isLiveHeartbeat(await readHeartbeat()) ? 'indexing' : 'extension'
}

/** The indexing step's count text. */
export function indexedText(count: number): string {
  return `Indexed ${count} ${count === 1 ? 'issue' : 'issues'}`
}

/** The closing text. */
export function doneText(count: number): string {
  return count === 1 ? 'Done, 1 issue indexed' : `Done, ${count} issues indexed`
}
