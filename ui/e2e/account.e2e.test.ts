// The account session in Chromium against the loopback fake of the hosted service: the browser
// sign-in with PKCE through the fake's authorize page and the relay's event, a code of another
// sign-in refused, the session shared by two pages through "auth-session.bin", and two pages kept
// signed in across three token expiries while refresh tokens rotate with reuse detection on.
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { clientOf, followSignIn } from '../tools/fake-hosted/testClient'
import { modelBackend } from './backend'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let harness: Harness | null = null

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  const violations = (harness?.log ?? []).filter((entry) => entry.kind === 'csp')
  await harness?.close()
  harness = null
  await fake?.close()
  fake = null
  expect(crashes).toEqual([])
  expect(violations).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

const user = (page: Page) => page.textContent('[data-testid="user"]')

describe('account session in the browser', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['account.html'])
  })

  async function open(query = ''): Promise<Page> {
    const address = `${pages!.url('account.html')}?hosted=${encodeURIComponent(fake!.url)}&key=${fake!.anonKey}${query}`
    const page = await harness!.open(address, '[data-testid="account"]')
    await page.waitForFunction(() => document.querySelector('[data-testid="initialized"]')?.textContent === 'true')
    return page
  }

  it('signs in through the provider with PKCE and the relayed code, and shares the session', async () => {
    fake = await startFakeHosted({ providerEmail: 'carol@example.com' })
    const backend = modelBackend()
    harness = await createHarness({ backend, site: pages! })
    const main = await open()
    expect(await user(main)).toBe('')

    await main.evaluate(() => window.__kolvexAccount!.providerSignIn())
    const opened = harness.callsOf('open_url').map((call) => (call.args as { url: string }).url)
    expect(opened).toHaveLength(1)
    expect(new URL(opened[0]!).searchParams.get('code_challenge_method')).toBe('s256')
    // The system browser: the provider's page redirects to the relay with a code and the state.
    const response = await fetch(opened[0]!, { redirect: 'manual' })
    const callback = new URL(response.headers.get('location')!)
    expect(callback.origin + callback.pathname).toBe('http://127.0.0.1:27420/auth/callback')
    backend.native.emit('oauth-callback', {
      code: callback.searchParams.get('code'),
      state: callback.searchParams.get('state'),
    })
    await main.waitForFunction(
      () => document.querySelector('[data-testid="user"]')?.textContent === 'carol@example.com',
    )

    // The second window reads the same stored session.
    const popover = await open()
    expect(await user(popover)).toBe('carol@example.com')
    expect([...backend.native.stores.get('auth-session.bin')!.keys()]).toEqual(['sb-kolvex-auth-token'])
    await harness.screenshot(main, 'account-signed-in')

    expect(await main.evaluate(() => window.__kolvexAccount!.signOut())).toBe('signed-out')
    await popover.reload()
    await popover.waitForFunction(() => document.querySelector('[data-testid="initialized"]')?.textContent === 'true')
    expect(await user(popover)).toBe('')
  })

  it("refuses the code of someone else's sign-in, made with their verifier", async () => {
    fake = await startFakeHosted()
    const backend = modelBackend()
    harness = await createHarness({ backend, site: pages! })
    const attacker = clientOf(fake)
    const theirs = await followSignIn(
      fake,
      (await attacker.service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback'))!,
      'mallory@example.com',
    )
    await attacker.close()
    const main = await open()
    await main.evaluate(() => window.__kolvexAccount!.providerSignIn())
    backend.native.emit('oauth-callback', { code: theirs })
    await expect
      .poll(() => fake!.requestLog.filter((entry) => entry.path === '/auth/v1/token' && entry.method === 'POST'))
      .toEqual([{ method: 'POST', path: '/auth/v1/token', status: 400 }])
    await main.waitForTimeout(500)
    expect(await user(main)).toBe('')
  })

  it('keeps two windows signed in across three token expiries with rotating refresh tokens', async () => {
    const ttlSec = 2
    fake = await startFakeHosted({ accessTokenTtlSec: ttlSec, reuseIntervalSec: 1 })
    const ada = fake.addUser({ email: 'ada@example.com', password: 'secret-1' }).id
    fake.seed({
      rows: {
        favorite_issues: [
          {
            user_id: ada,
            issue_key: 'ABC-1',
            issue_id: '10001',
            summary: 'Work',
            created_at: '2026-03-01T09:00:00+00:00',
          },
        ],
      },
    })
    harness = await createHarness({ backend: modelBackend(), site: pages! })
    const main = await open('&poll')
    await main.evaluate(() => window.__kolvexAccount!.passwordSignIn('ada@example.com', 'secret-1'))
    await main.waitForFunction(() => document.querySelector('[data-testid="user"]')?.textContent === 'ada@example.com')
    const signedIn = Date.now()
    const popover = await open('&poll')
    expect(await user(popover)).toBe('ada@example.com')

    // Three lifetimes of the tokens have passed, with the sign-in's grant and at least three
    // refreshes, while both windows went on reading.
    const grants = () =>
      Date.now() - signedIn < 3 * ttlSec * 1000
        ? 0
        : fake!.requestLog.filter((entry) => entry.path === '/auth/v1/token' && entry.status === 200).length
    const fewestReads = async () =>
      Math.min(
        ...(await Promise.all([main, popover].map((page) => page.evaluate(() => window.__kolvexAccount!.reads.ok)))),
      )
    await expect.poll(grants).toBeGreaterThanOrEqual(4)
    await expect.poll(fewestReads).toBeGreaterThan(10)
    const mainReads = await main.evaluate(() => window.__kolvexAccount!.reads)
    const popoverReads = await popover.evaluate(() => window.__kolvexAccount!.reads)
    expect(mainReads.failed).toEqual([])
    expect(popoverReads.failed).toEqual([])
    expect(mainReads.ok).toBeGreaterThan(10)
    expect(popoverReads.ok).toBeGreaterThan(10)
    expect(fake.reuseDetections ?? 0).toBe(0)
    expect(
      fake.requestLog.filter((entry) => entry.path === '/auth/v1/token' && entry.status === 200).length,
    ).toBeGreaterThanOrEqual(4)
    expect(await user(main)).toBe('ada@example.com')
    expect(await user(popover)).toBe('ada@example.com')
  })
})
