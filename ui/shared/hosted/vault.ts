// The copy of the user's Jira connection that the hosted service keeps (its credential vault), for
// the signed-in user only. The token never leaves these calls except into save_config.
import type { JiraCredentials } from './port'
import { getHosted } from './service'

/** The user's stored connection, or null when none is kept. */
export function getJiraCredentials(userId: string): Promise<JiraCredentials | null> {
  return getHosted().procedures.getJiraCredentials(userId)
}

export function upsertJiraCredentials(userId: string, credentials: JiraCredentials): Promise<void> {
  return getHosted().procedures.upsertJiraCredentials(userId, credentials)
}

export function deleteJiraCredentials(userId: string): Promise<void> {
  return getHosted().procedures.deleteJiraCredentials(userId)
}
