// Whether a failure means the request never reached the service (so the change is queued instead).

const NETWORK_WORDS = ['fetch', 'network', 'offline', 'failed to fetch', 'load failed', 'typeerror', 'aborterror']

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  if (error !== null && typeof error === 'object' && 'message' in error)
    return String((error as { message: unknown }).message)
  return String(error)
}

/**
 * True for a TypeError (the form a failed fetch takes in the web view), or when the failure's text
 * names a fetch, the network, being offline or an abort, in any letter case.
 */
export function isNetworkError(error: unknown): boolean {
  if (error instanceof TypeError) return true
  const text = messageOf(error).toLowerCase()
  return NETWORK_WORDS.some((word) => text.includes(word))
}

/** The failure's text for the screens: its message, with a leading "Error: " removed. */
export function errorMessage(error: unknown): string {
  return messageOf(error).replace(/^Error: /, '')
}
