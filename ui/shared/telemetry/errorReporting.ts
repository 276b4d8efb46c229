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
const SECRET_QUERY_PARAMETERS = ['access_token', 'refresh_token', 'code', 'apikey', 'token']

interface BreadcrumbLike {
  data?: Record<string, unknown>
}

/** A URL with the values of token-like query parameters blanked. */
export function stripSecretParameters(url: string): string {
  return url.replace(/([?&#])([^=&#]+)=([^&#]*)/g, (whole, sep: string, name: string) =>
    SECRET_QUERY_PARAMETERS.includes(name.toLowerCase()) ? `${sep}${name}=[Filtered]` : whole)
}

/**
 * Cleans a breadcrumb before it is recorded: the request and response bodies of sensitive requests
 * go, and secret query parameters are blanked. Every breadcrumb is kept.
 */
export function scrubBreadcrumb<B extends BreadcrumbLike>(breadcrumb: B): B {
  const data = breadcrumb.data
  if (!data || typeof data.url !== 'string') return breadcrumb
  const url = data.url
  if (SENSITIVE_URL.some((pattern) => pattern.test(url))) {
    delete data.request_body
    delete data.response_body
    delete data.requestBody
    delete data.responseBody
  }
  data.url = stripSecretParameters(url)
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
