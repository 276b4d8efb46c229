// A fake of the hosted account service on loopback, speaking the wire protocol of the pinned client
// library: auth under /auth/v1 (password, refresh and PKCE grants with short-lived signed tokens,
// refresh rotation with reuse detection, sign-up, one-time codes, recovery, user, logout, authorize),
// tables and procedures under /rest/v1 (equality filters, order, single-row reads, upsert on
// conflict, rows limited to the token's user), realtime under /realtime/v1/websocket (the phoenix
// protocol, version 2.0.0), and test controls under /__admin. Test support only; never shipped.
import { randomUUID } from 'node:crypto'
import { createServer } from 'node:http'
import { WebSocketServer } from 'ws'
import { DbError, TABLES, coerce, columnsOf, loggedOldRow, pgTimestamp } from './schema.mjs'
import { pkceMatches, randomToken, signJwt, verifyJwt } from './tokens.mjs'

const DEFAULT_SECRET = 'kolvex-fake-hosted-jwt-secret-for-tests-only'
const API_VERSION = '2024-01-01'
const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
  'Access-Control-Allow-Headers':
    'authorization, apikey, content-type, accept, accept-profile, content-profile, prefer, range, x-client-info, x-supabase-api-version, x-retry-count',
  'Access-Control-Expose-Headers': 'content-range, x-supabase-api-version',
}
const RESERVED_PARAMS = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns', 'apikey'])

/** The anonymous key of a secret: what the pages are built with. */
export function anonKeyFor(secret = DEFAULT_SECRET) {
  return signJwt({ iss: 'kolvex-fake-hosted', role: 'anon', iat: 1767225600, exp: 2082758400 }, secret)
}

class HttpAnswer {
  constructor(status, body, headers = {}) {
    this.status = status
    this.body = body
    this.headers = headers
  }
}

const authError = (status, code, message) => new HttpAnswer(status, { code, error_code: code, msg: message, message })
const restError = (status, code, message, details = null) =>
  new HttpAnswer(status, { code, details, hint: null, message })

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (chunk) => {
      size += chunk.length
      if (size > 2 * 1024 * 1024) {
        reject(new HttpAnswer(413, { message: 'body too large' }))
        req.destroy()
      } else chunks.push(chunk)
    })
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    req.on('error', reject)
  })
}

function parseJson(text) {
  if (text === '') return null
  try {
    return JSON.parse(text)
  } catch {
    throw restError(400, 'PGRST102', 'Empty or invalid json')
  }
}

export class FakeHosted {
  constructor(options = {}) {
    this.secret = options.jwtSecret ?? DEFAULT_SECRET
    this.anonKey = anonKeyFor(this.secret)
    this.clock = options.now ?? Date.now
    this.quiet = options.quiet ?? true
    this.settings = {
      accessTokenTtlSec: options.accessTokenTtlSec ?? 3600,
      reuseIntervalSec: options.reuseIntervalSec ?? 10,
      providerEmail: options.providerEmail ?? 'provider.user@example.com',
      codeTtlSec: 300,
      emailIntervalSec: options.emailIntervalSec ?? 60,
    }
    this.reset()
    if (options.seed) this.seed(options.seed)
  }

  // ---- state -------------------------------------------------------------------------------------

  reset() {
    this.users = new Map()
    this.sessions = new Map()
    this.refreshTokens = new Map()
    this.sentCodes = []
    // When the last e-mail of each kind went to each address ("signup:ada@…"); kept after a code is used.
    this.lastSentAt = new Map()
    this.authCodes = new Map()
    this.rows = new Map(Object.keys(TABLES).map((name) => [name, []]))
    this.credentials = new Map()
    this.faults = []
    this.requestLog = []
    this.expiredBefore = 0
  }

  now() {
    return this.clock()
  }

  seed(seed = {}) {
    for (const user of seed.users ?? []) this.addUser(user)
    for (const [table, rows] of Object.entries(seed.rows ?? seed.tables ?? {})) {
      if (!TABLES[table]) throw new Error(`unknown table ${table}`)
      for (const row of rows) this.rows.get(table).push(structuredClone(row))
    }
    for (const [userId, credentials] of Object.entries(seed.credentials ?? {}))
      this.credentials.set(userId, { ...credentials })
  }

  addUser({ email, password = null, id = randomUUID(), provider = 'email', phone = null, confirmed = true }) {
    const at = pgTimestamp(this.now())
    const user = {
      id,
      email: email.toLowerCase(),
      password,
      provider,
      phone,
      confirmed,
      createdAt: at,
      confirmedAt: confirmed ? at : null,
    }
    this.users.set(user.id, user)
    return user
  }

  userByEmail(email) {
    const wanted = String(email ?? '').toLowerCase()
    return [...this.users.values()].find((user) => user.email === wanted) ?? null
  }

  userJson(user) {
    return {
      id: user.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: user.email,
      phone: '',
      email_confirmed_at: user.confirmedAt,
      confirmed_at: user.confirmedAt,
      last_sign_in_at: user.confirmedAt,
      app_metadata: { provider: user.provider, providers: [user.provider] },
      user_metadata: user.phone ? { phone: user.phone } : {},
      identities: [
        {
          identity_id: user.id,
          id: user.id,
          user_id: user.id,
          provider: user.provider,
          email: user.email,
          identity_data: { sub: user.id, email: user.email, email_verified: user.confirmed, phone_verified: false },
          last_sign_in_at: user.confirmedAt,
          created_at: user.createdAt,
          updated_at: user.createdAt,
        },
      ],
      created_at: user.createdAt,
      updated_at: user.createdAt,
      is_anonymous: false,
    }
  }

  /**
   * The answer to a sign-up for an address that already has a confirmed account: shaped like a new
   * user's (another id, no identities, nothing confirmed), so the answer does not tell who has an
   * account; nothing is created or sent.
   */
  lookalikeUserJson(email, data) {
    const at = pgTimestamp(this.now())
    return {
      id: randomUUID(),
      aud: 'authenticated',
      role: '',
      email: email.toLowerCase(),
      phone: '',
      confirmation_sent_at: at,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: data ?? {},
      identities: [],
      created_at: at,
      updated_at: at,
      is_anonymous: false,
    }
  }

  /**
   * A code of one kind to one address at most once per interval; a second ask within it is refused
   * as the service refuses it (429), with the whole seconds left.
   */
  sendCodeLimited(email, type) {
    const slot = `${type}:${email.toLowerCase()}`
    const last = this.lastSentAt.get(slot)
    const intervalMs = this.settings.emailIntervalSec * 1000
    if (last !== undefined && this.now() - last < intervalMs) {
      const left = Math.floor((last + intervalMs - this.now()) / 1000)
      return authError(
        429,
        'over_email_send_rate_limit',
        `For security purposes, you can only request this after ${left} seconds.`,
      )
    }
    this.lastSentAt.set(slot, this.now())
    this.sendCode(email, type)
    return null
  }

  sendCode(email, type) {
    const code = String(100000 + Math.floor(Math.random() * 900000))
    this.sentCodes.push({ email: email.toLowerCase(), type, code, sentAt: this.now() })
    return code
  }

  accessToken(user, sessionId) {
    const iat = Math.floor(this.now() / 1000)
    return signJwt(
      {
        aud: 'authenticated',
        exp: iat + this.settings.accessTokenTtlSec,
        iat,
        iss: 'kolvex-fake-hosted/auth/v1',
        sub: user.id,
        email: user.email,
        phone: '',
        role: 'authenticated',
        session_id: sessionId,
        is_anonymous: false,
        app_metadata: { provider: user.provider, providers: [user.provider] },
        user_metadata: user.phone ? { phone: user.phone } : {},
      },
      this.secret,
    )
  }

  /** A new session with its first refresh token. */
  newSession(user) {
    const sessionId = randomUUID()
    this.sessions.set(sessionId, { id: sessionId, userId: user.id, revoked: false })
    return this.sessionAnswer(user, sessionId, this.newRefreshToken(user, sessionId, null))
  }

  newRefreshToken(user, sessionId, parent) {
    const token = randomToken(16)
    this.refreshTokens.set(token, { token, userId: user.id, sessionId, parent, revokedAt: null, child: null })
    return token
  }

  sessionAnswer(user, sessionId, refreshToken) {
    const ttl = this.settings.accessTokenTtlSec
    return {
      access_token: this.accessToken(user, sessionId),
      token_type: 'bearer',
      expires_in: ttl,
      expires_at: Math.floor(this.now() / 1000) + ttl,
      refresh_token: refreshToken,
      user: this.userJson(user),
    }
  }

  revokeSession(sessionId) {
    const session = this.sessions.get(sessionId)
    if (session) session.revoked = true
  }

  /**
   * The claims of a live access token; otherwise an answer saying why not. `checkSession` also asks
   * that its session was not ended (as the user read does).
   */
  claimsOf(token, { checkSession = false } = {}) {
    const claims = verifyJwt(token, this.secret)
    if (!claims || typeof claims !== 'object') return { error: 'invalid' }
    if (claims.role === 'anon') return { claims, anon: true }
    if (typeof claims.exp !== 'number' || claims.exp * 1000 <= this.now()) return { error: 'expired' }
    if (typeof claims.iat === 'number' && claims.iat * 1000 < this.expiredBefore) return { error: 'expired' }
    if (checkSession && this.sessions.get(claims.session_id)?.revoked !== false) return { error: 'session' }
    return { claims }
  }

  // ---- auth --------------------------------------------------------------------------------------

  async auth(method, path, url, req, bodyText) {
    const body = method === 'GET' ? {} : (parseJson(bodyText) ?? {})
    if (method === 'POST' && path === '/token') return this.tokenGrant(url.searchParams.get('grant_type'), body)
    if (method === 'POST' && path === '/signup') {
      const { email, password } = body
      if (typeof email !== 'string' || !email.includes('@'))
        return authError(400, 'validation_failed', 'Unable to validate email address: invalid format')
      if (typeof password !== 'string' || password.length < 6)
        return authError(422, 'weak_password', 'Password should be at least 6 characters.')
      const known = this.userByEmail(email)
      // With e-mail confirmation on, the service neither refuses nor tells: it answers a lookalike.
      if (known?.confirmed) return new HttpAnswer(200, this.lookalikeUserJson(email, body.data))
      const phone = typeof body.data?.phone === 'string' ? body.data.phone : null
      const refused = this.sendCodeLimited(email, 'signup')
      if (refused) return refused
      const user = known ?? this.addUser({ email, password, phone, confirmed: false })
      Object.assign(user, { password, phone })
      return new HttpAnswer(200, this.userJson(user))
    }
    if (method === 'POST' && path === '/verify') {
      const { email, token, type } = body
      const sent = this.sentCodes.filter(
        (code) => code.email === String(email ?? '').toLowerCase() && code.type === type && type !== undefined,
      )
      const last = sent.at(-1)
      const user = this.userByEmail(email)
      if (!user || !last || last.code !== token || this.now() - last.sentAt > this.settings.codeTtlSec * 1000) {
        return authError(403, 'otp_expired', 'Token has expired or is invalid')
      }
      this.sentCodes = this.sentCodes.filter((code) => !(code.email === last.email && code.type === type))
      if (!user.confirmed) Object.assign(user, { confirmed: true, confirmedAt: pgTimestamp(this.now()) })
      return new HttpAnswer(200, this.newSession(user))
    }
    if (method === 'POST' && path === '/recover') {
      if (this.userByEmail(body.email)) return this.sendCodeLimited(body.email, 'recovery') ?? new HttpAnswer(200, {})
      return new HttpAnswer(200, {})
    }
    if (method === 'POST' && path === '/resend') {
      const user = this.userByEmail(body.email)
      if (body.type === 'signup' && user && !user.confirmed)
        return this.sendCodeLimited(body.email, 'signup') ?? new HttpAnswer(200, {})
      return new HttpAnswer(200, {})
    }
    if (path === '/user' && (method === 'GET' || method === 'PUT')) {
      const checked = this.claimsOf(bearer(req), { checkSession: true })
      if (checked.error === 'session')
        return authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist')
      if (checked.error || checked.anon)
        return authError(
          401,
          'bad_jwt',
          'invalid JWT: unable to parse or verify signature, token is expired or invalid',
        )
      const user = this.users.get(checked.claims.sub)
      if (!user) return authError(403, 'user_not_found', 'User from sub claim in JWT does not exist')
      if (method === 'PUT') {
        if (typeof body.password === 'string') {
          if (body.password.length < 6)
            return authError(422, 'weak_password', 'Password should be at least 6 characters.')
          user.password = body.password
        }
        if (typeof body.data?.phone === 'string') user.phone = body.data.phone
      }
      return new HttpAnswer(200, this.userJson(user))
    }
    if (method === 'POST' && path === '/logout') {
      const checked = this.claimsOf(bearer(req))
      if (checked.error || checked.anon) return authError(401, 'bad_jwt', 'invalid JWT')
      const scope = url.searchParams.get('scope') ?? 'global'
      for (const session of this.sessions.values()) {
        const mine = session.id === checked.claims.session_id
        if (session.userId === checked.claims.sub && (scope === 'global' ? true : scope === 'local' ? mine : !mine))
          session.revoked = true
      }
      return new HttpAnswer(204, null)
    }
    if (method === 'GET' && path === '/authorize') return this.authorize(url)
    if (method === 'GET' && path === '/settings') {
      return new HttpAnswer(200, {
        external: { email: true, google: true, apple: true },
        disable_signup: false,
        mailer_autoconfirm: false,
      })
    }
    return authError(404, 'not_found', `no auth route ${method} ${path}`)
  }

  tokenGrant(grant, body) {
    if (grant === 'password') {
      const user = this.userByEmail(body.email)
      if (!user || user.password === null || user.password !== body.password)
        return authError(400, 'invalid_credentials', 'Invalid login credentials')
      if (!user.confirmed) return authError(400, 'email_not_confirmed', 'Email not confirmed')
      return new HttpAnswer(200, this.newSession(user))
    }
    if (grant === 'refresh_token') return this.refresh(body.refresh_token)
    if (grant === 'pkce') {
      const entry = this.authCodes.get(body.auth_code)
      if (!entry || entry.expiresAt < this.now())
        return authError(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found')
      this.authCodes.delete(body.auth_code)
      if (!pkceMatches(body.code_verifier, entry.challenge, entry.method)) {
        return authError(400, 'bad_code_verifier', 'code challenge does not match previously saved code verifier')
      }
      return new HttpAnswer(200, this.newSession(this.users.get(entry.userId)))
    }
    return authError(400, 'unsupported_grant_type', `unsupported grant type ${grant}`)
  }

  /** Rotation: each refresh token is good once; a reuse after the grace interval ends the session. */
  refresh(token) {
    const entry = typeof token === 'string' ? this.refreshTokens.get(token) : undefined
    const session = entry && this.sessions.get(entry.sessionId)
    if (!entry || !session || session.revoked)
      return authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found')
    const user = this.users.get(entry.userId)
    if (entry.revokedAt === null) {
      entry.revokedAt = this.now()
      entry.child = this.newRefreshToken(user, entry.sessionId, token)
      return new HttpAnswer(200, this.sessionAnswer(user, entry.sessionId, entry.child))
    }
    // A used token again: within the grace interval (two windows racing) it answers the newest
    // token of its line; later it is a stolen or replayed token and the whole session ends.
    let newest = entry
    while (newest.child !== null) newest = this.refreshTokens.get(newest.child)
    const withinGrace = this.now() - entry.revokedAt <= this.settings.reuseIntervalSec * 1000
    if (withinGrace && newest.revokedAt === null)
      return new HttpAnswer(200, this.sessionAnswer(user, entry.sessionId, newest.token))
    this.revokeSession(entry.sessionId)
    this.reuseDetections = (this.reuseDetections ?? 0) + 1
    return authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used')
  }

  /** The provider's page, answered at once: a redirect with a code (PKCE) or with tokens. */
  authorize(url) {
    const provider = url.searchParams.get('provider')
    const redirectTo = url.searchParams.get('redirect_to')
    if (!provider || !['google', 'apple'].includes(provider))
      return authError(400, 'validation_failed', 'Unsupported provider: provider is not enabled')
    if (!redirectTo) return authError(400, 'validation_failed', 'redirect_to is required')
    const email = this.settings.providerEmail
    const user = this.userByEmail(email) ?? this.addUser({ email, provider })
    const target = new URL(redirectTo)
    const challenge = url.searchParams.get('code_challenge')
    if (challenge) {
      const code = randomUUID()
      this.authCodes.set(code, {
        userId: user.id,
        challenge,
        method: url.searchParams.get('code_challenge_method') ?? 's256',
        expiresAt: this.now() + this.settings.codeTtlSec * 1000,
      })
      target.searchParams.set('code', code)
    } else {
      const session = this.newSession(user)
      target.hash = new URLSearchParams({
        access_token: session.access_token,
        refresh_token: session.refresh_token,
        expires_in: String(session.expires_in),
        expires_at: String(session.expires_at),
        token_type: 'bearer',
        type: 'signup',
      }).toString()
    }
    return new HttpAnswer(302, null, { Location: target.toString() })
  }

  // ---- tables and procedures -----------------------------------------------------------------------

  /** Who a request acts for: {sub} for a user, {sub: null} for the anonymous key, or an answer. */
  requester(req) {
    const token = bearer(req) ?? this.anonKey
    if (token === this.anonKey) return { sub: null }
    const checked = this.claimsOf(token)
    if (checked.error === 'expired') return restError(401, 'PGRST303', 'JWT expired')
    if (checked.error) return restError(401, 'PGRST301', 'JWSError JWSInvalidSignature')
    return { sub: checked.anon ? null : checked.claims.sub }
  }

  async rest(method, path, url, req, bodyText) {
    const who = this.requester(req)
    if (who instanceof HttpAnswer) return who
    const rpc = /^\/rpc\/([a-z_]+)$/.exec(path)
    if (rpc) return this.procedure(rpc[1], parseJson(bodyText) ?? {}, who.sub)
    const table = path.slice(1)
    const spec = TABLES[table]
    if (!spec) return restError(404, '42P01', `relation "public.${table}" does not exist`)
    const filters = this.filters(url, spec, table)
    const prefer = String(req.headers.prefer ?? '')
    const wantsObject = String(req.headers.accept ?? '').includes('vnd.pgrst.object+json')
    const represent = prefer.includes('return=representation')
    const visible = (row) => who.sub !== null && row[spec.owner] === who.sub
    const matches = (row) => visible(row) && filters.every((filter) => filter(row))

    if (method === 'GET' || method === 'HEAD') {
      let rows = this.rows.get(table).filter(matches)
      rows = this.ordered(rows, url.searchParams.get('order'), spec)
      const limit = url.searchParams.get('limit')
      if (limit !== null)
        rows = rows.slice(
          Number(url.searchParams.get('offset') ?? 0),
          Number(url.searchParams.get('offset') ?? 0) + Number(limit),
        )
      return this.answerRows(
        200,
        rows.map((row) => this.selected(row, url.searchParams.get('select'), spec)),
        wantsObject,
      )
    }
    if (method === 'POST') {
      const payload = parseJson(bodyText)
      const items = Array.isArray(payload) ? payload : [payload]
      if (items.some((item) => typeof item !== 'object' || item === null))
        return restError(400, 'PGRST102', 'Empty or invalid json')
      const merge = /resolution=(merge|ignore)-duplicates/.exec(prefer)?.[1] ?? null
      const conflict = (url.searchParams.get('on_conflict') ?? spec.key.join(','))
        .split(',')
        .map((column) => column.trim())
      const stored = []
      const changes = []
      const tableRows = this.rows.get(table)
      for (const item of items) {
        const values = {}
        for (const [column, value] of Object.entries(item)) {
          if (!(column in spec.columns))
            return restError(400, 'PGRST204', `Could not find the '${column}' column of '${table}' in the schema cache`)
          values[column] = coerce(spec.columns[column], value, column)
        }
        if (who.sub === null)
          return restError(401, '42501', `new row violates row-level security policy for table "${table}"`)
        const existing =
          merge === null
            ? null
            : tableRows.find((row) =>
                conflict.every((column) => row[column] === values[column] && values[column] !== undefined),
              )
        if (existing) {
          if (
            existing[spec.owner] !== who.sub ||
            (values[spec.owner] !== undefined && values[spec.owner] !== who.sub)
          ) {
            return restError(
              403,
              '42501',
              `new row violates row-level security policy (USING expression) for table "${table}"`,
            )
          }
          if (merge === 'ignore') continue
          const old = { ...existing }
          Object.assign(existing, values)
          stored.push(existing)
          changes.push(['UPDATE', { ...existing }, old])
          continue
        }
        const row = {}
        for (const column of Object.keys(spec.columns)) {
          if (column in values) row[column] = values[column]
          else row[column] = spec.defaults?.[column]?.(this.now()) ?? null
        }
        if (row[spec.owner] !== who.sub)
          return restError(403, '42501', `new row violates row-level security policy for table "${table}"`)
        if (tableRows.some((other) => spec.key.every((column) => other[column] === row[column]))) {
          return restError(409, '23505', `duplicate key value violates unique constraint "${table}_pkey"`)
        }
        tableRows.push(row)
        stored.push(row)
        changes.push(['INSERT', { ...row }, {}])
      }
      for (const [type, record, old] of changes) this.broadcast(table, type, record, old)
      return represent
        ? this.answerRows(
            201,
            stored.map((row) => this.selected(row, url.searchParams.get('select'), spec)),
            wantsObject,
          )
        : new HttpAnswer(201, null)
    }
    if (method === 'PATCH') {
      const payload = parseJson(bodyText) ?? {}
      const values = {}
      for (const [column, value] of Object.entries(payload)) {
        if (!(column in spec.columns))
          return restError(400, 'PGRST204', `Could not find the '${column}' column of '${table}' in the schema cache`)
        values[column] = coerce(spec.columns[column], value, column)
      }
      if (values[spec.owner] !== undefined && values[spec.owner] !== who.sub)
        return restError(403, '42501', `new row violates row-level security policy for table "${table}"`)
      const changed = []
      for (const row of this.rows.get(table).filter(matches)) {
        const old = { ...row }
        Object.assign(row, values)
        changed.push(row)
        this.broadcast(table, 'UPDATE', { ...row }, old)
      }
      return represent
        ? this.answerRows(
            200,
            changed.map((row) => this.selected(row, url.searchParams.get('select'), spec)),
            wantsObject,
          )
        : new HttpAnswer(204, null)
    }
    if (method === 'DELETE') {
      const all = this.rows.get(table)
      const removed = all.filter(matches)
      this.rows.set(
        table,
        all.filter((row) => !removed.includes(row)),
      )
      for (const row of removed) this.broadcast(table, 'DELETE', {}, { ...row })
      return represent ? this.answerRows(200, removed, wantsObject) : new HttpAnswer(204, null)
    }
    return restError(405, 'PGRST117', `Unsupported HTTP method: ${method}`)
  }

  filters(url, spec, table) {
    const filters = []
    for (const [column, expression] of url.searchParams) {
      if (RESERVED_PARAMS.has(column)) continue
      if (!(column in spec.columns)) throw restError(400, '42703', `column ${table}.${column} does not exist`)
      const match = /^(not\.)?(eq|neq|is|in)\.(.*)$/s.exec(expression)
      if (!match) throw restError(400, 'PGRST100', `failed to parse filter (${expression})`)
      const [, negate, op, raw] = match
      let test
      if (op === 'is') test = (row) => (raw === 'null' ? row[column] === null : String(row[column]) === raw)
      else if (op === 'in') {
        const list = raw
          .replace(/^\(|\)$/g, '')
          .split(',')
          .map((item) => item.replace(/^"|"$/g, ''))
        test = (row) => list.includes(String(row[column]))
      } else {
        const wanted = raw === '' ? raw : String(coerce(spec.columns[column], raw, column))
        test =
          op === 'eq'
            ? (row) => row[column] !== null && String(row[column]) === wanted
            : (row) => String(row[column]) !== wanted
      }
      filters.push(negate ? (row) => !test(row) : test)
    }
    return filters
  }

  ordered(rows, order, spec) {
    if (!order) return rows
    const keys = order.split(',').map((part) => {
      const [column, direction = 'asc'] = part.split('.')
      return { column, sign: direction === 'desc' ? -1 : 1, type: spec.columns[column] }
    })
    const value = (row, { column, type }) =>
      type === 'timestamptz' && row[column] !== null
        ? Date.parse(row[column].replace(/(\.\d{3})\d+/, '$1'))
        : row[column]
    return [...rows].sort((a, b) => {
      for (const key of keys) {
        const x = value(a, key)
        const y = value(b, key)
        if (x === y) continue
        if (x === null) return 1
        if (y === null) return -1
        return (x < y ? -1 : 1) * key.sign
      }
      return 0
    })
  }

  selected(row, select, spec) {
    if (!select || select === '*') return structuredClone(row)
    const out = {}
    for (const column of select.split(',').map((part) => part.trim())) {
      if (!(column in spec.columns)) throw restError(400, '42703', `column ${column} does not exist`)
      out[column] = structuredClone(row[column])
    }
    return out
  }

  answerRows(status, rows, wantsObject) {
    if (!wantsObject)
      return new HttpAnswer(status, rows, { 'Content-Range': rows.length === 0 ? '*/*' : `0-${rows.length - 1}/*` })
    if (rows.length !== 1) {
      return restError(
        406,
        'PGRST116',
        'JSON object requested, multiple (or no) rows returned',
        `The result contains ${rows.length} rows`,
      )
    }
    return new HttpAnswer(status, rows[0])
  }

  procedure(name, args, sub) {
    const own = () => sub !== null && typeof args.p_user_id === 'string' && args.p_user_id === sub
    switch (name) {
      case 'get_jira_credentials':
        if (!own()) return restError(403, '42501', 'not allowed')
        return new HttpAnswer(200, this.credentials.get(sub) ?? null)
      case 'upsert_jira_credentials':
        if (!own()) return restError(403, '42501', 'not allowed')
        for (const key of ['p_atlassian_url', 'p_email', 'p_token']) {
          if (typeof args[key] !== 'string') return restError(400, '22023', `missing ${key}`)
        }
        this.credentials.set(sub, { atlassian_url: args.p_atlassian_url, email: args.p_email, token: args.p_token })
        return new HttpAnswer(204, null)
      case 'delete_jira_credentials':
        if (!own()) return restError(403, '42501', 'not allowed')
        this.credentials.delete(sub)
        return new HttpAnswer(204, null)
      default:
        return restError(404, 'PGRST202', `Could not find the function public.${name} in the schema cache`)
    }
  }

  // ---- realtime ------------------------------------------------------------------------------------

  /**
   * Pushes a row change of a published table to every joined channel whose binding it matches. The
   * row rules decide who hears an insert or an update; a delete cannot be checked against them (the
   * row is gone), so it goes to every signed-in channel whose filter matches the old row the table's
   * replica identity logs. Either way the message carries only the key as the old row.
   */
  broadcast(table, type, record, old) {
    const spec = TABLES[table]
    if (spec.realtime === undefined) return
    const row = type === 'DELETE' ? loggedOldRow(table, old) : record
    const key = Object.fromEntries(spec.key.map((column) => [column, old[column] ?? record[column]]))
    for (const connection of this.connections ?? []) {
      for (const channel of connection.channels.values()) {
        if (channel.sub === null) continue
        if (type !== 'DELETE' && record[spec.owner] !== channel.sub) continue
        const ids = channel.bindings
          .filter((binding) => {
            if (binding.schema !== 'public' || binding.table !== table) return false
            if (binding.event !== '*' && binding.event !== type) return false
            if (!binding.filter) return true
            const match = /^(\w+)=eq\.(.*)$/.exec(binding.filter)
            return (
              match !== null &&
              row[match[1]] !== undefined &&
              row[match[1]] !== null &&
              String(row[match[1]]) === match[2]
            )
          })
          .map((binding) => binding.id)
        if (ids.length === 0) continue
        connection.send([
          channel.joinRef,
          null,
          channel.topic,
          'postgres_changes',
          {
            ids,
            data: {
              schema: 'public',
              table,
              commit_timestamp: pgTimestamp(this.now()),
              type,
              columns: columnsOf(table),
              record: type === 'DELETE' ? {} : record,
              old_record: type === 'INSERT' ? {} : key,
              errors: null,
            },
          },
        ])
      }
    }
  }

  realtimeConnection(ws) {
    const connection = {
      channels: new Map(),
      send: (message) => {
        if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message))
      },
      close: () => ws.terminate(),
    }
    const reply = (message, status, response = {}) => {
      const [joinRef, ref, topic] = message
      connection.send([joinRef, ref, topic, 'phx_reply', { status, response }])
    }
    ws.on('message', (data) => {
      let message
      try {
        message = JSON.parse(String(data))
      } catch {
        return
      }
      if (!Array.isArray(message) || message.length !== 5) return
      const [joinRef, , topic, event, payload] = message
      if (topic === 'phoenix' && event === 'heartbeat') return reply(message, 'ok')
      if (event === 'phx_join') {
        const checked = payload?.access_token ? this.claimsOf(payload.access_token) : { anon: true }
        if (checked.error === 'invalid') return reply(message, 'error', { reason: 'Invalid JWT' })
        if (checked.error === 'expired') return reply(message, 'error', { reason: 'Token has expired' })
        const bindings = (payload?.config?.postgres_changes ?? []).map((binding) => ({
          id: Math.floor(Math.random() * 1e8),
          event: binding.event,
          schema: binding.schema,
          table: binding.table,
          ...(binding.filter === undefined ? {} : { filter: binding.filter }),
        }))
        connection.channels.set(topic, { topic, joinRef, bindings, sub: checked.anon ? null : checked.claims.sub })
        return reply(message, 'ok', { postgres_changes: bindings })
      }
      if (event === 'access_token') {
        const checked = this.claimsOf(payload?.access_token)
        const channel = connection.channels.get(topic)
        if (channel && checked.claims && !checked.anon) channel.sub = checked.claims.sub
        return reply(message, 'ok')
      }
      if (event === 'phx_leave') {
        connection.channels.delete(topic)
        reply(message, 'ok')
        return connection.send([joinRef, null, topic, 'phx_close', {}])
      }
      return reply(message, 'ok')
    })
    ws.on('close', () => this.connections.delete(connection))
    this.connections.add(connection)
  }

  /** Closes every realtime connection from the service's side; clients reconnect and rejoin. */
  dropSockets() {
    const count = this.connections.size
    for (const connection of [...this.connections]) connection.close()
    return count
  }

  // ---- test controls -------------------------------------------------------------------------------

  admin(method, path, url, bodyText) {
    const body = method === 'GET' ? {} : (parseJson(bodyText) ?? {})
    const route = `${method} ${path}`
    switch (route) {
      case 'GET /config':
        return new HttpAnswer(200, { url: this.url, anonKey: this.anonKey, settings: this.settings })
      case 'POST /reset':
        this.reset()
        return new HttpAnswer(204, null)
      case 'POST /seed':
        this.seed(body)
        return new HttpAnswer(204, null)
      case 'POST /users':
        return new HttpAnswer(201, this.userJson(this.addUser(body)))
      case 'GET /codes': {
        const email = url.searchParams.get('email')?.toLowerCase()
        return new HttpAnswer(
          200,
          this.sentCodes
            .filter((code) => !email || code.email === email)
            .map(({ email: to, type, code }) => ({ email: to, type, code })),
        )
      }
      case 'POST /fail':
      case 'POST /latency':
        this.faults.push({
          method: body.method ?? null,
          path: String(body.path ?? '/'),
          status: body.status ?? 500,
          body: body.body ?? null,
          drop: body.drop === true,
          latencyMs: route === 'POST /latency' ? Number(body.ms ?? 0) : 0,
          times: body.times ?? (route === 'POST /latency' ? Infinity : 1),
          failure: route === 'POST /fail',
        })
        return new HttpAnswer(204, null)
      case 'POST /clear-faults':
        this.faults = []
        return new HttpAnswer(204, null)
      case 'POST /expire-tokens':
        // Every access token issued so far stops working; with revoke, every session ends too.
        this.expiredBefore = this.now() + 1000
        if (body.revoke) for (const session of this.sessions.values()) session.revoked = true
        return new HttpAnswer(204, null)
      case 'POST /settings':
        for (const key of Object.keys(this.settings)) if (body[key] !== undefined) this.settings[key] = body[key]
        return new HttpAnswer(200, this.settings)
      case 'POST /drop-sockets':
        return new HttpAnswer(200, { dropped: this.dropSockets() })
      case 'GET /sockets':
        return new HttpAnswer(
          200,
          [...this.connections].map((connection) => [...connection.channels.keys()]),
        )
      case 'GET /log':
        return new HttpAnswer(200, this.requestLog)
      case 'GET /stats':
        return new HttpAnswer(200, {
          reuseDetections: this.reuseDetections ?? 0,
          sessions: [...this.sessions.values()],
        })
      default: {
        const rows = /^\/rows\/([a-z_]+)$/.exec(path)
        if (method === 'GET' && rows && TABLES[rows[1]]) return new HttpAnswer(200, this.rows.get(rows[1]))
        const credentials = /^\/credentials\/([0-9a-f-]+)$/.exec(path)
        if (method === 'GET' && credentials) return new HttpAnswer(200, this.credentials.get(credentials[1]) ?? null)
        return new HttpAnswer(404, { message: `no admin route ${route}` })
      }
    }
  }

  /** The first fault that applies to a request, used up once when it counts. */
  faultFor(method, path) {
    const index = this.faults.findIndex(
      (fault) => (fault.method === null || fault.method === method) && path.startsWith(fault.path) && fault.times > 0,
    )
    if (index < 0) return null
    const fault = this.faults[index]
    fault.times -= 1
    if (fault.times <= 0) this.faults.splice(index, 1)
    return fault
  }

  // ---- HTTP ----------------------------------------------------------------------------------------

  async handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1')
    const path = url.pathname
    const method = req.method
    const send = (answer) => {
      const headers = { ...CORS_HEADERS, 'X-Supabase-Api-Version': API_VERSION, ...answer.headers }
      const payload =
        answer.body === null || answer.status === 204 || answer.status === 302 ? '' : JSON.stringify(answer.body)
      if (payload !== '') headers['Content-Type'] = 'application/json; charset=utf-8'
      res.writeHead(answer.status, headers)
      res.end(payload)
      this.requestLog.push({ method, path, status: answer.status })
      if (!this.quiet) console.log(`[fake-hosted] ${method} ${path} → ${answer.status}`)
    }
    try {
      if (method === 'OPTIONS') return send(new HttpAnswer(204, null))
      const bodyText = await readBody(req)
      if (path.startsWith('/__admin/')) return send(this.admin(method, path.slice('/__admin'.length), url, bodyText))
      const key = req.headers.apikey ?? url.searchParams.get('apikey')
      // The provider sign-in page is opened by the system browser, which has no key.
      const browserPage = method === 'GET' && path === '/auth/v1/authorize'
      if (key !== this.anonKey && !browserPage)
        return send(new HttpAnswer(401, { message: 'Invalid API key', hint: 'Double check your anon key.' }))
      const fault = this.faultFor(method, path)
      if (fault?.latencyMs) await new Promise((resolve) => setTimeout(resolve, fault.latencyMs))
      if (fault?.failure) {
        if (fault.drop) {
          this.requestLog.push({ method, path, status: 'dropped' })
          return req.socket.destroy()
        }
        return send(
          new HttpAnswer(fault.status, fault.body ?? { code: 'injected', message: `injected failure ${fault.status}` }),
        )
      }
      if (path.startsWith('/auth/v1/'))
        return send(await this.auth(method, path.slice('/auth/v1'.length), url, req, bodyText))
      if (path.startsWith('/rest/v1/'))
        return send(await this.rest(method, path.slice('/rest/v1'.length), url, req, bodyText))
      return send(new HttpAnswer(404, { message: `no route ${method} ${path}` }))
    } catch (error) {
      if (error instanceof HttpAnswer) return send(error)
      if (error instanceof DbError) return send(restError(error.status, error.code, error.message))
      console.error('[fake-hosted] failure:', error)
      return send(new HttpAnswer(500, { message: String(error?.message ?? error) }))
    }
  }

  /** Starts listening on 127.0.0.1 (port 0: any free port); resolves to the base address. */
  async listen(port = 0, host = '127.0.0.1') {
    this.connections = new Set()
    this.server = createServer((req, res) => {
      void this.handle(req, res)
    })
    this.wss = new WebSocketServer({ noServer: true })
    this.server.on('upgrade', (req, socket, head) => {
      const url = new URL(req.url, 'http://127.0.0.1')
      if (url.pathname !== '/realtime/v1/websocket' || url.searchParams.get('apikey') !== this.anonKey) {
        socket.end('HTTP/1.1 403 Forbidden\r\n\r\n')
        return
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => this.realtimeConnection(ws))
    })
    await new Promise((resolve, reject) => {
      this.server.once('error', reject)
      this.server.listen(port, host, resolve)
    })
    this.url = `http://${host}:${this.server.address().port}`
    return this.url
  }

  async close() {
    for (const connection of this.connections ?? []) connection.close()
    await new Promise((resolve) => this.wss?.close(() => resolve()) ?? resolve())
    this.server?.closeAllConnections?.()
    await new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()))
  }
}

function bearer(req) {
  const header = req.headers.authorization
  if (typeof header !== 'string') return null
  const match = /^Bearer\s+(.+)$/i.exec(header)
  return match ? match[1].trim() : null
}

/** A started fake: `const hosted = await startFakeHosted(); hosted.url; await hosted.close()`. */
export async function startFakeHosted(options = {}) {
  const hosted = new FakeHosted(options)
  await hosted.listen(options.port ?? 0, options.host ?? '127.0.0.1')
  return hosted
}
