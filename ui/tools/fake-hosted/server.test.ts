// @vitest-environment node
// The fake service on the wire: what the contract suite cannot see through the port.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { HostedServiceError } from '../../shared/hosted/port'
import { startFakeHosted, type FakeHosted } from './server.mjs'
import { clientOf, followSignIn, memorySessionStorage, type TestClient } from './testClient'

let fake: FakeHosted
const clients: TestClient[] = []

beforeEach(async () => {
  fake = await startFakeHosted()
  fake.addUser({ email: 'ada@example.com', password: 'secret-1', id: '11111111-1111-4111-8111-111111111111' })
})

afterEach(async () => {
  for (const client of clients.splice(0)) await client.close()
  await fake.close()
  vi.restoreAllMocks()
})

function page(storage = memorySessionStorage(), autoRefresh = false): TestClient {
  const client = clientOf(fake, storage, autoRefresh)
  clients.push(client)
  return client
}

async function call(
  path: string,
  init: RequestInit & { token?: string } = {},
): Promise<{ status: number; body: unknown }> {
  const headers = new Headers(init.headers)
  headers.set('apikey', fake.anonKey)
  if (init.token) headers.set('Authorization', `Bearer ${init.token}`)
  if (init.body) headers.set('Content-Type', 'application/json')
  const response = await fetch(`${fake.url}${path}`, { ...init, headers })
  const text = await response.text()
  return { status: response.status, body: text === '' ? null : JSON.parse(text) }
}

async function passwordGrant(): Promise<{ access_token: string; refresh_token: string }> {
  const answer = await call('/auth/v1/token?grant_type=password', {
    method: 'POST',
    body: JSON.stringify({ email: 'ada@example.com', password: 'secret-1' }),
  })
  expect(answer.status).toBe(200)
  return answer.body as { access_token: string; refresh_token: string }
}

const refreshGrant = (token: string) =>
  call('/auth/v1/token?grant_type=refresh_token', { method: 'POST', body: JSON.stringify({ refresh_token: token }) })

describe('fake hosted service on the wire', () => {
  it('answers a single-row read of no row with 406 and PGRST116, and an expired token with 401', async () => {
    const { access_token } = await passwordGrant()
    const single = await call('/rest/v1/profiles?select=*&id=eq.11111111-1111-4111-8111-111111111111', {
      token: access_token,
      headers: { Accept: 'application/vnd.pgrst.object+json' },
    })
    expect(single).toMatchObject({ status: 406, body: { code: 'PGRST116' } })
    await fetch(`${fake.url}/__admin/expire-tokens`, { method: 'POST' })
    expect(await call('/rest/v1/profiles?select=*', { token: access_token })).toMatchObject({
      status: 401,
      body: { code: 'PGRST303' },
    })
    expect(await call('/rest/v1/profiles?select=*', { token: `${access_token}x` })).toMatchObject({
      status: 401,
      body: { code: 'PGRST301' },
    })
  })

  it('answers sign-ups and code requests as the service with e-mail confirmation on', async () => {
    const post = (path: string, body: object) =>
      call(`/auth/v1/${path}`, { method: 'POST', body: JSON.stringify(body) })
    // A confirmed address: 200 with a lookalike user (another id, no identities), nothing sent.
    const again = await post('signup', {
      email: 'ada@example.com',
      password: 'other-secret',
      data: { phone: '+420111' },
    })
    expect(again).toMatchObject({
      status: 200,
      body: { email: 'ada@example.com', identities: [], user_metadata: { phone: '+420111' } },
    })
    expect((again.body as { id: string }).id).not.toBe('11111111-1111-4111-8111-111111111111')
    // A new address: its user carries its e-mail identity, and a code goes out.
    const fresh = await post('signup', { email: 'bob@example.com', password: 'secret-2' })
    expect(fresh).toMatchObject({
      status: 200,
      body: { identities: [{ provider: 'email', identity_data: { email: 'bob@example.com' } }] },
    })
    expect(fake.sentCodes.map((code) => code.email)).toEqual(['bob@example.com'])
    // A second code of a kind to an address within the minute: 429 with the service's text.
    const refused = {
      status: 429,
      body: {
        code: 'over_email_send_rate_limit',
        msg: expect.stringMatching(/^For security purposes, you can only request this after \d+ seconds\.$/),
      },
    }
    expect(await post('resend', { type: 'signup', email: 'bob@example.com' })).toMatchObject(refused)
    expect(await post('signup', { email: 'bob@example.com', password: 'secret-2' })).toMatchObject(refused)
    expect(await post('recover', { email: 'ada@example.com' })).toMatchObject({ status: 200 })
    expect(await post('recover', { email: 'ada@example.com' })).toMatchObject(refused)
    expect(await post('recover', { email: 'nobody@example.com' })).toMatchObject({ status: 200 })
    expect(fake.sentCodes.map((code) => `${code.type}:${code.email}`)).toEqual([
      'signup:bob@example.com',
      'recovery:ada@example.com',
    ])
  })

  it('rotates refresh tokens: a reuse within the grace interval answers the newest, later it ends the session', async () => {
    const first = await passwordGrant()
    const second = (await refreshGrant(first.refresh_token)).body as { refresh_token: string }
    expect(second.refresh_token).not.toBe(first.refresh_token)
    // Two windows racing with the same token: both end up on the same, newest token.
    expect((await refreshGrant(first.refresh_token)).body).toMatchObject({ refresh_token: second.refresh_token })

    fake.settings.reuseIntervalSec = 0
    await new Promise((resolve) => setTimeout(resolve, 5))
    expect(await refreshGrant(first.refresh_token)).toMatchObject({
      status: 400,
      body: { code: 'refresh_token_already_used' },
    })
    // Reuse detection ended the whole session, the newest token with it.
    expect(await refreshGrant(second.refresh_token)).toMatchObject({
      status: 400,
      body: { code: 'refresh_token_not_found' },
    })
  })

  it("refuses a code made for another sign-in (its verifier is not this page's)", async () => {
    const victim = page()
    const attacker = page()
    const attackerUrl = await attacker.service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback')
    const attackerCode = await followSignIn(fake, attackerUrl!, 'mallory@example.com')
    await victim.service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback')
    const error = await victim.service.auth.exchangeCodeForSession(attackerCode).catch((failure: unknown) => failure)
    expect(error).toBeInstanceOf(HostedServiceError)
    expect((error as HostedServiceError).code).toBe('bad_code_verifier')
    expect(await victim.service.auth.getSession()).toBeNull()
  })

  it('injected failures reach the adapter as a service error, a dropped connection as a network failure', async () => {
    const { service } = page()
    await service.auth.signInWithPassword('ada@example.com', 'secret-1')
    const id = '11111111-1111-4111-8111-111111111111'
    await call('/__admin/fail', {
      method: 'POST',
      body: JSON.stringify({ method: 'POST', path: '/rest/v1/draft_worklogs', status: 500 }),
    })
    const answered = await service.tables.drafts
      .insert(id, { started_at: '2026-03-02T09:00:00Z', duration_sec: 60, comment: null })
      .catch((e: unknown) => e)
    expect(answered).toBeInstanceOf(HostedServiceError)
    expect((answered as HostedServiceError).status).toBe(500)
    await call('/__admin/fail', {
      method: 'POST',
      body: JSON.stringify({ path: '/rest/v1/draft_worklogs', drop: true }),
    })
    const dropped = await service.tables.drafts.list(id).catch((e: unknown) => e)
    expect(dropped).toBeInstanceOf(TypeError)
    expect(await service.tables.drafts.list(id)).toEqual([])
  })

  it('keeps two windows sharing one stored session signed in across three token expiries, with reuse detection on', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    // Tokens live 2 s; a used refresh token is accepted again for 1 s only.
    fake.settings.accessTokenTtlSec = 2
    fake.settings.reuseIntervalSec = 1
    const shared = memorySessionStorage()
    const main = page(shared, true)
    const popover = page(shared, true)
    const id = '11111111-1111-4111-8111-111111111111'
    await main.service.auth.signInWithPassword('ada@example.com', 'secret-1')

    const failures: unknown[] = []
    const started = Date.now()
    while (Date.now() - started < 7_000) {
      // Both windows read at once, as the main window and the popover do.
      const reads = await Promise.allSettled([
        main.service.tables.favorites.list(id),
        popover.service.tables.favorites.list(id),
      ])
      for (const read of reads) if (read.status === 'rejected') failures.push(read.reason)
      await new Promise((resolve) => setTimeout(resolve, 250))
    }
    expect(failures).toEqual([])
    expect(fake.reuseDetections ?? 0).toBe(0)
    const grants = fake.requestLog.filter((entry) => entry.path === '/auth/v1/token' && entry.status === 200)
    expect(grants.length).toBeGreaterThanOrEqual(4)
    expect((await main.service.auth.getSession())?.user.id).toBe(id)
    expect((await popover.service.auth.getSession())?.user.id).toBe(id)
  }, 20_000)
})
