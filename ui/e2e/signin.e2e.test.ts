// The first run's account screens in Chromium against the loopback fake of the hosted service (and
// the native core when KOLVEX_TEST_HOST names it): a sign-up confirmed with the one-time code read from
// the fake's admin route; a password reset with its code and a sign-in with the new password; a
// sign-up for an address that has an account and a reset asked for twice within the service's
// minute; the browser sign-in through the fake's provider page and the relayed result, then the
// profile form.
// Screenshots of every step go to build/artifacts/signin/.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { defaultBackend, modelBackend } from './backend'
import { ARTIFACTS, closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let harness: Harness | null = null

beforeAll(async () => {
  pages = await buildTestPages(['signin.html'])
  mkdirSync(join(ARTIFACTS, 'signin'), { recursive: true })
})

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  await harness?.close()
  harness = null
  await fake?.close()
  fake = null
  expect(crashes).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function open(h: Harness): Promise<Page> {
  const address = `${pages!.url('signin.html')}?hosted=${encodeURIComponent(fake!.url)}&key=${fake!.anonKey}&still`
  const page = await h.open(address, '[data-testid="first-run"][data-initialized="true"]')
  return page
}

const shot = (page: Page, name: string) => harness!.screenshot(page, `signin/${name}`)
/** Waits for a step and for its fade to end. */
const atStep = (page: Page, step: string) =>
  page.waitForSelector(`[data-testid="sign-in-screen"][data-step="${step}"] [data-visible="true"]`)

async function codeSent(email: string, type: 'signup' | 'recovery'): Promise<string> {
  const answer = await fetch(`${fake!.url}/__admin/codes?email=${encodeURIComponent(email)}`)
  const codes = (await answer.json()) as { email: string; type: string; code: string }[]
  const code = codes.filter((sent) => sent.type === type).at(-1)?.code
  if (!code) throw new Error(`no ${type} code was sent to ${email}`)
  return code
}

describe('first-run account screens', () => {
  it('signs up, confirms with the e-mailed code and is signed in', async () => {
    fake = await startFakeHosted()
    harness = await createHarness({ backend: defaultBackend(), site: pages! })
    const page = await open(harness)
    await atStep(page, 'login')
    await shot(page, '01-login')

    await page.getByRole('button', { name: 'Create one' }).click()
    await atStep(page, 'register')
    await page.getByLabel('Email').fill('bob@example.com')
    await page.getByLabel('Phone number').fill('12345')
    await page.getByText('Enter a valid phone number (7–15 digits, optional leading +).').waitFor()
    await shot(page, '02-register-invalid-phone')
    await page.getByLabel('Phone number').fill('+420 (777) 123-456')
    await page.getByLabel('Password', { exact: true }).fill('bob-secret-1')
    await page.getByLabel('Confirm password').fill('bob-secret-2')
    await page.getByRole('checkbox').check()
    await page.getByRole('button', { name: 'Create account' }).click()
    await page.getByText('Passwords do not match.').waitFor()
    await shot(page, '03-register-mismatch')
    expect(fake.requestLog.filter((entry) => entry.path === '/auth/v1/signup')).toEqual([])

    await page.getByLabel('Confirm password').fill('bob-secret-1')
    await page.getByRole('button', { name: 'Create account' }).click()
    await atStep(page, 'verify')
    const code = await codeSent('bob@example.com', 'signup')
    const field = page.getByLabel('Code')
    await field.pressSequentially('12x34y5678')
    expect(await field.inputValue()).toBe('123456')
    await field.fill('12345')
    expect(await page.getByRole('button', { name: 'Verify' }).isDisabled()).toBe(true)
    await field.fill(code)
    expect(await page.getByRole('button', { name: /^Resend in \d+s$/ }).isDisabled()).toBe(true)
    await shot(page, '04-verify')
    await page.getByRole('button', { name: 'Verify' }).click()
    await page.waitForSelector('[data-testid="signed-in"]')
    expect(await page.textContent('[data-testid="signed-in-email"]')).toBe('bob@example.com')
    await shot(page, '05-signed-up')
  })

  it('resets a forgotten password with the e-mailed code and signs in with the new one', async () => {
    fake = await startFakeHosted()
    fake.addUser({ email: 'ada@example.com', password: 'old-secret-1' })
    harness = await createHarness({ backend: defaultBackend(), site: pages! })
    let page = await open(harness)
    await atStep(page, 'login')
    await page.getByLabel('Email').fill('ada@example.com')
    await page.getByLabel('Password', { exact: true }).fill('wrong')
    await page.keyboard.press('Enter')
    await page.getByText('Invalid login credentials').waitFor()
    await shot(page, '06-login-refused')

    await page.getByRole('button', { name: 'Forgot password?' }).click()
    await atStep(page, 'forgot-password')
    expect(await page.getByLabel('Email').inputValue()).toBe('ada@example.com')
    await shot(page, '07-forgot-password')
    await page.getByRole('button', { name: 'Send verification' }).click()
    await atStep(page, 'reset-code')
    await page.getByLabel('Code').fill(await codeSent('ada@example.com', 'recovery'))
    await shot(page, '08-reset-code')
    await page.getByRole('button', { name: 'Verify' }).click()
    await atStep(page, 'reset-password')
    await page.getByLabel('New password', { exact: true }).fill('1234567')
    await page.getByLabel('Confirm new password').fill('1234567')
    await page.getByRole('button', { name: 'Update password' }).click()
    await page.getByText('Password must be at least 8 characters.').waitFor()
    await shot(page, '09-reset-password-short')
    await page.getByLabel('New password', { exact: true }).fill('new-secret-1')
    await page.getByLabel('Confirm new password').fill('new-secret-1')
    await page.getByRole('button', { name: 'Update password' }).click()
    // The recovery code signed the user in; with the password set, the flow goes on.
    await page.waitForSelector('[data-testid="signed-in"]')
    await shot(page, '10-password-updated')
    await harness.close()

    // A new start without the stored session: the new password signs in.
    harness = await createHarness({ backend: defaultBackend(), site: pages! })
    page = await open(harness)
    await atStep(page, 'login')
    await page.getByLabel('Email').fill('ada@example.com')
    await page.getByLabel('Password', { exact: true }).fill('new-secret-1')
    await page.getByRole('button', { name: 'Sign in' }).click()
    await page.waitForSelector('[data-testid="signed-in"]')
    expect(await page.textContent('[data-testid="signed-in-email"]')).toBe('ada@example.com')
  })

  it('a sign-up for an address with an account says so instead of waiting for a code; a second reset within a minute goes on with the first code', async () => {
    fake = await startFakeHosted()
    fake.addUser({ email: 'ada@example.com', password: 'old-secret-1' })
    harness = await createHarness({ backend: defaultBackend(), site: pages! })
    const page = await open(harness)
    await atStep(page, 'login')
    await page.getByRole('button', { name: 'Create one' }).click()
    await atStep(page, 'register')
    await page.getByLabel('Email').fill('ada@example.com')
    await page.getByLabel('Phone number').fill('+420 777 123 456')
    await page.getByLabel('Password', { exact: true }).fill('another-secret-1')
    await page.getByLabel('Confirm password').fill('another-secret-1')
    await page.getByRole('checkbox').check()
    await page.getByRole('button', { name: 'Create account' }).click()
    // The service answered 200 without sending anything: no code step to wait on.
    await atStep(page, 'login')
    await page.getByTestId('sign-in-notice').getByText('ada@example.com already has an account').waitFor()
    expect(await page.getByLabel('Email').inputValue()).toBe('ada@example.com')
    expect(
      fake.requestLog
        .filter((entry) => entry.method === 'POST' && entry.path === '/auth/v1/signup')
        .map((entry) => entry.status),
    ).toEqual([200])
    expect(fake.sentCodes).toEqual([])
    await shot(page, '14-existing-account')

    await page.getByRole('button', { name: 'Reset password' }).click()
    await atStep(page, 'forgot-password')
    await page.getByRole('button', { name: 'Send verification' }).click()
    await atStep(page, 'reset-code')
    const first = await codeSent('ada@example.com', 'recovery')
    await page.getByRole('button', { name: 'Cancel' }).click()
    await atStep(page, 'login')
    await page.getByRole('button', { name: 'Forgot password?' }).click()
    await atStep(page, 'forgot-password')
    await page.getByRole('button', { name: 'Send verification' }).click()
    await atStep(page, 'reset-code')
    await page.getByTestId('sign-in-notice').getByText('less than a minute ago').waitFor()
    expect(
      fake.requestLog
        .filter((entry) => entry.method === 'POST' && entry.path === '/auth/v1/recover')
        .map((entry) => entry.status),
    ).toEqual([200, 429])
    expect(await page.getByRole('button', { name: /^Resend in \d+s$/ }).isDisabled()).toBe(true)
    await shot(page, '15-reset-code-recently-sent')
    await page.getByLabel('Code').fill(first)
    await page.getByRole('button', { name: 'Verify' }).click()
    await atStep(page, 'reset-password')
  })

  it("signs in through the provider's page and the relayed result, then completes the profile", async () => {
    fake = await startFakeHosted({ providerEmail: 'carol@example.com' })
    const backend = modelBackend()
    harness = await createHarness({ backend, site: pages! })
    const page = await open(harness)
    await atStep(page, 'login')

    // A relayed failure returns to the two buttons.
    await page.getByRole('button', { name: 'Continue with Apple' }).click()
    await page.getByText('Waiting for Apple sign-in…').waitFor()
    backend.native.emit('oauth-callback', { error: 'access_denied', error_description: 'The user cancelled' })
    await page.getByRole('button', { name: 'Continue with Google' }).waitFor()

    await page.getByRole('button', { name: 'Continue with Google' }).click()
    await page.getByText('Waiting for Google sign-in…').waitFor()
    await shot(page, '11-browser-waiting')
    const opened = harness.callsOf('open_url').map((call) => (call.args as { url: string }).url)
    expect(opened).toHaveLength(2)
    // The system browser: the provider's page sends it to the relay with a code and the state.
    const response = await fetch(opened[1]!, { redirect: 'manual' })
    const callback = new URL(response.headers.get('location')!)
    expect(callback.origin + callback.pathname).toBe('http://127.0.0.1:27420/auth/callback')
    backend.native.emit('oauth-callback', {
      code: callback.searchParams.get('code'),
      state: callback.searchParams.get('state'),
    })

    await page.getByTestId('complete-profile').waitFor()
    expect(await page.getByLabel('Email').inputValue()).toBe('carol@example.com')
    expect(await page.getByLabel('Email').isDisabled()).toBe(true)
    await page.getByLabel('Full name').fill('Carol Example')
    await page.getByLabel('Phone number').fill('+44 20 7946 0000')
    await shot(page, '12-complete-profile')
    await page.getByRole('button', { name: 'Confirm & Continue' }).click()
    await page.waitForSelector('[data-testid="signed-in"]')
    expect(await page.textContent('[data-testid="signed-in-name"]')).toBe('Carol Example')
    expect(fake.rows.get('profiles')).toEqual([
      expect.objectContaining({ full_name: 'Carol Example', phone: '+44 20 7946 0000' }),
    ])
    await shot(page, '13-profile-confirmed')
  })
})
