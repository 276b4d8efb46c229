// Jira site addresses: the guess from the login e-mail, and the rule for where the credentials may go.
// The API token travels in the Basic authorization of every Jira request, so an address is accepted
// only over https, or over plain http to this computer (the test fakes), and without a user name or
// password in it: the same rule the native side keeps before it stores or uses a connection.

/** The domain under which Atlassian hosts cloud sites; the forms' example address shows it too. */
export const ATLASSIAN_CLOUD_DOMAIN = 'atlassian.net'
export const EXAMPLE_SITE_URL = `https://your-company.${ATLASSIAN_CLOUD_DOMAIN}`
export const EXAMPLE_EMAIL = 'you@your-company.com'
/** Atlassian's page where the user creates an API token. */
export const API_TOKEN_PAGE_URL = 'https://id.atlassian.com/manage-profile/security/api-tokens'
export const API_TOKEN_PAGE_TEXT = 'id.atlassian.com → Security → API tokens'

/**
 * The site address guessed from the e-mail when none is typed yet: the first label of the e-mail's
 * domain under the cloud-site domain. Only [a-z0-9-] of that label is kept, so whatever the e-mail
 * holds can never add a path, a port or another host to the address. A typed address is never
 * replaced; an e-mail without "@" (or without a usable label) changes nothing.
 */
export function deriveSiteUrl(email: string, baseUrl: string): string {
  if (baseUrl !== '' || !email.includes('@')) return baseUrl
  const domain = email.slice(email.lastIndexOf('@') + 1)
  const label = (domain.split('.')[0] ?? '').toLowerCase().replace(/[^a-z0-9-]/g, '')
  if (label === '') return baseUrl
  return `https://${label}.${ATLASSIAN_CLOUD_DOMAIN}`
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase()
  if (host === 'localhost' || host === '[::1]') return true
  const parts = host.split('.')
  return (
    parts.length === 4 && parts[0] === '127' && parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)
  )
}

/**
 * Why the credentials may not be sent to this address, or null when they may. The text never
 * repeats the address.
 */
export function jiraAddressProblem(baseUrl: string): string | null {
  let url: URL
  try {
    url = new URL(baseUrl.trim())
  } catch {
    return 'The Jira address must be a complete https:// address'
  }
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && isLoopbackHost(url.hostname))) {
    if (url.protocol !== 'http:') return 'The Jira address must be a complete https:// address'
    return 'The Jira address must use https:// (plain http:// only for this computer)'
  }
  if (url.username !== '' || url.password !== '') return 'The Jira address must not contain a user name or password'
  return null
}
