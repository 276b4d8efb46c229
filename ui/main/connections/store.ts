// Storing the Jira connection natively and in the hosted vault. Every save re-reads the stored
// connection just before it writes, so the hourly rate and currency that the reporting settings keep
// beside the connection survive an edit or a vault restore made while they changed. Every address
// is checked before the token is sent anywhere (see siteUrl.ts).
import { getConfig, saveConfig, testConnection } from '../../shared/commands/client'
import { getJiraCredentials, upsertJiraCredentials } from '../../shared/hosted/vault'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { jiraAddressProblem } from './siteUrl'

export interface ConnectionValues {
  baseUrl: string
  email: string
  apiToken: string
}

/** A connection exists when the stored base URL, e-mail and token are all non-empty. */
export function isConnection(values: ConnectionValues): boolean {
  return values.baseUrl !== '' && values.email !== '' && values.apiToken !== ''
}

/** Throws the address rule's text when the token may not be sent to this address. */
export function checkAddress(baseUrl: string): void {
  const problem = jiraAddressProblem(baseUrl)
  if (problem !== null) throw new Error(problem)
}

/** Tests the typed values against Jira (after the address rule). */
export async function testValues(values: ConnectionValues): Promise<void> {
  checkAddress(values.baseUrl)
  await testConnection(values.baseUrl, values.email, values.apiToken)
}

/**
 * Saves the values natively. A new connection carries no rate or currency; otherwise the ones stored
 * right now are kept.
 */
export async function storeValues(values: ConnectionValues, rate: 'keep-stored' | 'none'): Promise<void> {
  checkAddress(values.baseUrl)
  let hourlyRate: number | null = null
  let currency: string | null = null
  if (rate === 'keep-stored') {
    const stored = await getConfig()
    hourlyRate = stored.hourlyRate ?? null
    currency = stored.currency ?? null
  }
  await saveConfig(values.baseUrl, values.email, values.apiToken, hourlyRate, currency)
}

/** Writes the vault copy without waiting; a failure is only logged, after the caller's words. */
export function upsertVaultCopy(
  userId: string | null | undefined,
  values: ConnectionValues,
  failureText: string,
): void {
  if (!userId) return
  upsertJiraCredentials(userId, { atlassian_url: values.baseUrl, email: values.email, token: values.apiToken }).catch(
    (error: unknown) => console.warn(failureText, errorMessage(error)),
  )
}

export type RestoreOutcome = 'restored' | 'none' | 'failed'

/**
 * Saves the connection the vault keeps for the user, replacing a local one but keeping its rate and
 * currency. A record whose address breaks the address rule is not saved ("failed"), nor is one when
 * the stored connection cannot be read first.
 */
export async function restoreFromVault(userId: string): Promise<RestoreOutcome> {
  const kept = await getJiraCredentials(userId)
  if (!kept) return 'none'
  try {
    await storeValues({ baseUrl: kept.atlassian_url, email: kept.email, apiToken: kept.token }, 'keep-stored')
    return 'restored'
  } catch (error) {
    console.warn('[vault] restoring the Jira connection failed:', errorMessage(error))
    return 'failed'
  }
}
