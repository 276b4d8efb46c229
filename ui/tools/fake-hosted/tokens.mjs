// Signed tokens of the fake service: HS256 JSON Web Tokens, and the PKCE challenge check.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto'

const b64url = (buffer) => Buffer.from(buffer).toString('base64url')

/** A signed token over the claims. */
export function signJwt(claims, secret) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))
  const body = b64url(JSON.stringify(claims))
  const signature = createHmac('sha256', secret).update(`${header}.${body}`).digest('base64url')
  return `${header}.${body}.${signature}`
}

/**
 * The claims of a token signed with the secret; null when it is not such a token. Expiry is the
 * caller's to judge (it needs the service's clock).
 */
export function verifyJwt(token, secret) {
  if (typeof token !== 'string') return null
  const parts = token.split('.')
  if (parts.length !== 3) return null
  const [header, body, signature] = parts
  const expected = createHmac('sha256', secret).update(`${header}.${body}`).digest()
  let given
  try {
    given = Buffer.from(signature, 'base64url')
  } catch {
    return null
  }
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null
  try {
    const head = JSON.parse(Buffer.from(header, 'base64url').toString('utf8'))
    if (head.alg !== 'HS256') return null
    return JSON.parse(Buffer.from(body, 'base64url').toString('utf8'))
  } catch {
    return null
  }
}

/** A random opaque text (refresh tokens, codes). */
export function randomToken(bytes = 24) {
  return randomBytes(bytes).toString('base64url')
}

/** Whether the verifier answers the S256 (or plain) challenge. */
export function pkceMatches(verifier, challenge, method) {
  if (typeof verifier !== 'string' || typeof challenge !== 'string') return false
  const computed =
    String(method).toLowerCase() === 'plain' ? verifier : createHash('sha256').update(verifier).digest('base64url')
  const a = Buffer.from(computed)
  const b = Buffer.from(challenge)
  return a.length === b.length && timingSafeEqual(a, b)
}
