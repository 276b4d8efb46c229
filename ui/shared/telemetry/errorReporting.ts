// The pages' error reporting. Only the main page starts the client; the popover's reports are dropped.
import * as Sentry from '@sentry/react'

/** The release the pages report, the same as the native side's. */
export const RELEASE = __KOLVEX_VERSION__

// Requests whose bodies may hold credentials or personal data: Jira's user, issue and worklog
// resources, the hosted service's sign-in endpoints, and the vault procedures that return the Jira token.
const SENSITIVE_URL = [
  /\/rest\/api\/3\/(myself|issue|worklog)/i,
  /\/auth\/v1\//i,
  /\/rest\/v1\/rpc\/[^?#]*jira_credentials/i,
]
const SECRET_QUERY_PARAMETERS = [
  'access_token',
  'refresh_token',
  'id_token',
  'provider_token',
  'provider_refresh_token',
  'code',
  'code_verifier',
  'token',
  'token_hash',
  'apikey',
  'api_key',
  'password',
  'secret',
]

/** A value that is a signed token whatever its parameter is called: three base64url parts (a JWT). */
const JWT_LIKE = /^[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}$/

interface BreadcrumbLike {
  data?: Record<string, unknown>
}

/** A URL with the values of token-like query (and fragment) parameters blanked. */
export function stripSecretParameters(url: string): string {
  return url.replace(/([?&#])([^=&#]+)=([^&#]*)/g, (whole, sep: string, name: string, value: string) => {
    let decoded = value
    try {
      decoded = decodeURIComponent(value)
    } catch {
      // A malformed escape is judged as written.
    }
    return SECRET_QUERY_PARAMETERS.includes(name.toLowerCase()) || JWT_LIKE.test(decoded)
      ? `${sep}${name}=[Filtered]`
      : whole
  })
}

/** The breadcrumb fields that hold an address: a request's, and a navigation's two ends. */
const URL_FIELDS = ['url', 'from', 'to'] as const

/**
 * Cleans a breadcrumb before it is recorded: the request and response bodies of sensitive requests
 * (Jira's user, issue and worklog resources, the hosted sign-in endpoints, the vault procedures that
 * carry the Jira token) go, and token-like query values of every address in it are blanked. Every
 * breadcrumb is kept.
 */
export function scrubBreadcrumb<B extends BreadcrumbLike>(breadcrumb: B): B {
  const data = breadcrumb.data
  if (!data) return breadcrumb
  const url = data.url
  if (typeof url === 'string' && SENSITIVE_URL.some((pattern) => pattern.test(url))) {
    delete data.request_body
    delete data.response_body
    delete data.requestBody
    delete data.responseBody
  }
  for (const field of URL_FIELDS) {
    const value = data[field]
    if (typeof value === 'string') data[field] = stripSecretParameters(value)
  }
  return breadcrumb
}

let started = false

/**
 * Starts the error-reporting client once (later calls do nothing). An empty address disables it,
 * which is what tests and local builds use.
 */
export function initErrorReporting(dsn: string = import.meta.env.VITE_SENTRY_DSN ?? ''): boolean {
  if (started) return false
  started = true
  if (dsn === '') return false
  Sentry.init({
    dsn,
    release: RELEASE,
    environment: 'production',
    integrations: [Sentry.browserTracingIntegration()],
    tracesSampleRate: 0.1,
    // No personal data by default: no user fields, cookies, headers or bodies.
    dataCollection: { userInfo: false, cookies: false, httpHeaders: false, httpBodies: [] },
    beforeBreadcrumb: (breadcrumb) => scrubBreadcrumb(breadcrumb),
  })
  return true
}

/** Reports a render error with its component stack; dropped where the client was not started. */
export function reportRenderError(error: unknown, componentStack: string): void {
  try {
    Sentry.captureException(error, { contexts: { react: { componentStack } } })
  } catch {
    // Reporting must never break the fallback.
  }
}

/** The signed-in user reports are filed under (id and e-mail), or none. */
export function setReportedUser(user: { id: string; email: string | null } | null): void {
  try {
    Sentry.setUser(user === null ? null : { id: user.id, ...(user.email ? { email: user.email } : {}) })
  } catch {
    // Reporting never breaks the page.
  }
}
