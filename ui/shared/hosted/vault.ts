// The copy of the user's Jira connection that the hosted service keeps (its credential vault), for
// the signed-in user only. The token never leaves these calls except into save_config, and no
// diagnostic of them carries it: failures are logged with the service's message only.
import { errorMessage } from '../offline/isNetworkError'
import type { JiraCredentials } from './port'
import { getHosted } from './service'

/** The user's stored connection, or null when none is kept or the read failed (logged). */
export async function getJiraCredentials(userId: string): Promise<JiraCredentials | null> {
  try {
    return await getHosted().procedures.getJiraCredentials(userId)
  } catch (error) {
    console.warn('[vault] getJiraCredentials error:', errorMessage(error))
    return null
  }
}

/** Stores the connection; a failure is logged and thrown with the service's message. */
export async function upsertJiraCredentials(userId: string, credentials: JiraCredentials): Promise<void> {
  try {
    await getHosted().procedures.upsertJiraCredentials(userId, credentials)
  } catch (error) {
    const message = errorMessage(error)
    console.warn('[vault] upsertJiraCredentials error:', message)
    throw new Error(message)
  }
}

/** Deletes the stored connection; a failure is only logged. */
export async function deleteJiraCredentials(userId: string): Promise<void> {
  try {
    await getHosted().procedures.deleteJiraCredentials(userId)
  } catch (error) {
    console.warn('[vault] deleteJiraCredentials error:', errorMessage(error))
  }
}
