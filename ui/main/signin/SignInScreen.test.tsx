// The sign-in screens over the account session, the in-memory hosted service and the fake native
// side: what each step sends, in which order its checks run, and what the user sees.
import { MantineProvider } from '@mantine/core'
import { act, fireEvent, screen } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { HostedServiceError } from '../../shared/hosted/port'
import { PHONE_MESSAGE } from '../../shared/validation/phone'
import { renderAuth, resetAuthGlobals, settle, type AuthHarness } from '../../test-support/authHarness'
import { MemoryHosted } from '../../test-support/memoryHosted'
import { useAuth } from '../auth/AuthProvider'
import { CompleteProfileForm, profileDefaults } from './CompleteProfileForm'
import { CODE_RECENTLY_SENT, existingAccountNotice, SIGN_IN_MESSAGE_MS, STEP_FADE_MS } from './rules'
import { SignInScreen } from './SignInScreen'

let hosted: MemoryHosted
let onAuthenticated: ReturnType<typeof vi.fn<() => void>>

beforeEach(() => {
  for (const level of ['warn', 'info', 'debug', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  hosted = new MemoryHosted()
  hosted.addUser('ada@example.com', 'secret-1')
  onAuthenticated = vi.fn<() => void>()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  resetAuthGlobals()
})

async function mount(
  ui: ReactNode = <SignInScreen onAuthenticated={() => onAuthenticated()} logoAnimated />,
): Promise<AuthHarness<undefined>> {
  const h = renderAuth({
    hosted,
    wrap: (children) => (
      <MantineProvider env="test">
        {children}
        {ui}
      </MantineProvider>
    ),
  })
  await settle()
  return h
}

const field = (label: string) => screen.getByLabelText(label, { selector: 'input' })
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } })
const button = (name: string) => screen.getByRole('button', { name })
const click = async (name: string) => {
  fireEvent.click(button(name))
  await settle()
}
const isDisabled = (element: HTMLElement) => element.hasAttribute('disabled')
const valueOf = (element: HTMLElement) => (element as HTMLInputElement).value
const step = () => screen.getByTestId('sign-in-screen').getAttribute('data-step')
/** Lets a step change's fade run out. */
const fade = () => settle(STEP_FADE_MS)
const snackbar = (colour: 'danger' | 'success') => screen.queryByTestId(`snackbar-${colour}`)?.textContent ?? null
const signUps = () => hosted.log.filter((operation) => operation === 'auth.signUp').length
const notice = () => screen.queryByTestId('sign-in-notice')?.textContent ?? null
const resendButton = () => screen.getByRole('button', { name: /^Resend/ })
const tooSoon = (seconds: number) =>
  new HostedServiceError(
    `For security purposes, you can only request this after ${seconds} seconds.`,
    'over_email_send_rate_limit',
    429,
  )

async function fillRegistration(
  fields: { email?: string; phone?: string; password?: string; confirm?: string; terms?: boolean } = {},
) {
  await click('Create one')
  await fade()
  type('Email', fields.email ?? 'bob@example.com')
  type('Phone number', fields.phone ?? '+420 777 123 456')
  type('Password', fields.password ?? 'secret-22')
  type('Confirm password', fields.confirm ?? 'secret-22')
  if (fields.terms ?? true) fireEvent.click(screen.getByRole('checkbox'))
}

describe('the wordmark', () => {
  it.each([
    ['not shown yet in this flow: revealed glyph by glyph', false, true],
    ['already shown animated: drawn still', true, false],
  ])('%s', async (_, logoAnimated, revealed) => {
    await mount(<SignInScreen onAuthenticated={() => onAuthenticated()} logoAnimated={logoAnimated} />)
    expect(screen.getByTestId('kolvex-logo').querySelector('clipPath') !== null).toBe(revealed)
  })
})

describe('login', () => {
  it('Enter with an empty password does nothing; with both fields it signs in', async () => {
    const h = await mount()
    type('Email', 'ada@example.com')
    fireEvent.keyDown(window, { key: 'Enter' })
    await settle()
    expect(hosted.log).not.toContain('auth.signInWithPassword')
    expect(isDisabled(button('Sign in'))).toBe(true)

    type('Password', 'secret-1')
    fireEvent.keyDown(window, { key: 'Enter' })
    await settle()
    expect(onAuthenticated).toHaveBeenCalledTimes(1)
    expect(h.auth().user?.email).toBe('ada@example.com')
  })

  it('a refused sign-in keeps the fields and the step and shows the text, without "Error: ", for 3.5 s', async () => {
    await mount()
    type('Email', 'ada@example.com')
    type('Password', 'wrong')
    await click('Sign in')
    expect(snackbar('danger')).toBe('Invalid login credentials')
    expect(valueOf(field('Password'))).toBe('wrong')
    expect(step()).toBe('login')

    hosted.failNext('auth.signInWithPassword', new Error('Error: the service is down'))
    await click('Sign in')
    expect(snackbar('danger')).toBe('the service is down')
    await settle(SIGN_IN_MESSAGE_MS - 1)
    expect(snackbar('danger')).not.toBeNull()
    await settle(1)
    expect(snackbar('danger')).toBeNull()
    expect(onAuthenticated).not.toHaveBeenCalled()
  })

  it('Enter and a click at once start one sign-in', async () => {
    await mount()
    type('Email', 'ada@example.com')
    type('Password', 'secret-1')
    hosted.delay('auth.signInWithPassword', 200)
    const signIn = button('Sign in')
    fireEvent.keyDown(window, { key: 'Enter' })
    fireEvent.click(signIn)
    await settle(250)
    expect(hosted.log.filter((operation) => operation === 'auth.signInWithPassword')).toHaveLength(1)
    expect(onAuthenticated).toHaveBeenCalledTimes(1)
  })

  it('two step changes within the fade show only the last one', async () => {
    await mount()
    fireEvent.click(button('Create one'))
    await settle(STEP_FADE_MS / 2)
    fireEvent.click(screen.getByRole('button', { name: 'Forgot password?' }))
    await fade()
    await fade()
    expect(step()).toBe('forgot-password')
    expect(screen.getByTestId('sign-in-screen').querySelector('[data-visible]')?.getAttribute('data-visible')).toBe(
      'true',
    )
  })
})

describe('register and verify', () => {
  it('"Create account" stays disabled without the agreement or with an invalid phone, whose message shows as a hint', async () => {
    await mount()
    await fillRegistration({ terms: false })
    expect(isDisabled(button('Create account'))).toBe(true)
    fireEvent.click(screen.getByRole('checkbox'))
    expect(isDisabled(button('Create account'))).toBe(false)
    type('Phone number', '12345')
    expect(isDisabled(button('Create account'))).toBe(true)
    expect(screen.getByText(PHONE_MESSAGE)).toBeTruthy()
    expect(field('Phone number').getAttribute('aria-invalid')).toBe('true')
  })

  it('different passwords say so and send nothing', async () => {
    await mount()
    await fillRegistration({ confirm: 'secret-23' })
    expect(field('Confirm password').getAttribute('data-invalid')).toBe('true')
    await click('Create account')
    expect(snackbar('danger')).toBe('Passwords do not match.')
    expect(signUps()).toBe(0)
    expect(step()).toBe('register')
  })

  it('signs up, keeps only six digits of a typed code, verifies at exactly six and reports the sign-in', async () => {
    const h = await mount()
    await fillRegistration()
    await click('Create account')
    await fade()
    expect(step()).toBe('verify')
    expect(screen.getByText('bob@example.com').tagName).not.toBe('INPUT')

    type('Code', '12x34y5678')
    expect(valueOf(field('Code'))).toBe('123456')
    type('Code', '12345')
    expect(isDisabled(button('Verify'))).toBe(true)
    // A pasted code longer than six digits keeps its first six.
    type('Code', `${hosted.lastCode('bob@example.com', 'signup')}99`)
    expect(isDisabled(button('Verify'))).toBe(false)
    await click('Verify')
    expect(onAuthenticated).toHaveBeenCalledTimes(1)
    expect(h.auth().user?.email).toBe('bob@example.com')
  })

  it("a wrong code shows the service's text and stays; Enter in the code field verifies", async () => {
    await mount()
    await fillRegistration()
    await click('Create account')
    await fade()
    type('Code', '000000')
    fireEvent.keyDown(field('Code'), { key: 'Enter' })
    await settle()
    expect(snackbar('danger')).toBe('Token has expired or is invalid')
    expect(step()).toBe('verify')
    expect(valueOf(field('Code'))).toBe('000000')
  })

  it('resend counts down from 60 s, then sends again and starts over', async () => {
    await mount()
    await fillRegistration()
    await click('Create account')
    const fadeStart = Date.now()
    await fade()
    const resend = () => screen.getByRole('button', { name: /^Resend/ })
    expect(resend().textContent).toMatch(/^Resend in (60|59)s$/)
    expect(isDisabled(resend())).toBe(true)
    await settle(1_000 - (Date.now() - fadeStart))
    for (let second = 1; second < 59; second += 1) await settle(1_000)
    expect(resend().textContent).toBe('Resend in 1s')
    expect(isDisabled(resend())).toBe(true)
    await settle(1_000)
    expect(resend().textContent).toBe('Resend code')
    expect(isDisabled(resend())).toBe(false)

    const sent = hosted.sentCodes.length
    fireEvent.click(resend())
    await settle()
    expect(hosted.sentCodes.length).toBe(sent + 1)
    expect(snackbar('success')).toBe('Verification code resent.')
    expect(resend().textContent).toBe('Resend in 60s')
    expect(isDisabled(resend())).toBe(true)
    await settle(1_000)
    expect(resend().textContent).toBe('Resend in 59s')
  })
})

describe('an address that already has an account, and codes asked for too soon', () => {
  it('a sign-up for a confirmed address sends no code: the sign-in step says so, with the e-mail filled and the way to reset', async () => {
    await mount()
    await fillRegistration({ email: 'ada@example.com' })
    await click('Create account')
    await fade()
    expect(step()).toBe('login')
    expect(notice()).toContain(existingAccountNotice('ada@example.com'))
    expect(valueOf(field('Email'))).toBe('ada@example.com')
    expect(hosted.sentCodes).toEqual([])
    expect(snackbar('danger')).toBeNull()

    await click('Reset password')
    await fade()
    expect(step()).toBe('forgot-password')
    expect(valueOf(field('Email'))).toBe('ada@example.com')
    expect(notice()).toBeNull()
    await click('Send verification')
    await fade()
    expect(step()).toBe('reset-code')
    expect(hosted.lastCode('ada@example.com', 'recovery')).toMatch(/^\d{6}$/)
  })

  it('a second sign-up of an unconfirmed address within a minute goes on to the code already sent', async () => {
    const h = await mount()
    await fillRegistration()
    await click('Create account')
    await fade()
    const first = hosted.lastCode('bob@example.com', 'signup')
    await click('Back to sign in')
    await fade()
    await settle(20_000)
    // The fields and the agreement are as they were left.
    await fillRegistration({ terms: false })
    await click('Create account')
    await fade()
    expect(step()).toBe('verify')
    expect(notice()).toBe(CODE_RECENTLY_SENT)
    expect(snackbar('danger')).toBeNull()
    expect(hosted.lastCode('bob@example.com', 'signup')).toBe(first)
    expect(resendButton().textContent).toMatch(/^Resend in (39|40)s$/)
    type('Code', first!)
    await click('Verify')
    expect(h.auth().user?.email).toBe('bob@example.com')
  })

  it('a second reset request within a minute goes on to the code step with the earlier code', async () => {
    const h = await mount()
    type('Email', 'ada@example.com')
    await click('Forgot password?')
    await fade()
    await click('Send verification')
    await fade()
    const first = hosted.lastCode('ada@example.com', 'recovery')
    await click('Cancel')
    await fade()
    await click('Forgot password?')
    await fade()
    await click('Send verification')
    await fade()
    expect(step()).toBe('reset-code')
    expect(notice()).toBe(CODE_RECENTLY_SENT)
    expect(snackbar('danger')).toBeNull()
    expect(isDisabled(resendButton())).toBe(true)
    type('Code', first!)
    await click('Verify')
    await fade()
    expect(step()).toBe('reset-password')
    expect(h.auth().needsPasswordReset).toBe(true)
  })

  it('a resend the service refuses as too soon says so and counts down the seconds it named', async () => {
    await mount()
    await fillRegistration()
    await click('Create account')
    await fade()
    for (let second = 0; second < 61; second += 1) await settle(1_000)
    expect(resendButton().textContent).toBe('Resend code')
    hosted.failNext('auth.resendSignupCode', tooSoon(42))
    fireEvent.click(resendButton())
    await settle()
    expect(notice()).toBe(CODE_RECENTLY_SENT)
    expect(snackbar('success')).toBeNull()
    expect(resendButton().textContent).toBe('Resend in 42s')
    expect(isDisabled(resendButton())).toBe(true)
  })
})

describe('password reset', () => {
  async function toResetCode() {
    type('Email', 'ada@example.com')
    await click('Forgot password?')
    await fade()
    expect(valueOf(field('Email'))).toBe('ada@example.com')
    await click('Send verification')
    await fade()
    expect(step()).toBe('reset-code')
  }

  it('sets the reset flag before the code is checked, clears it on a refused code, and sets a new password', async () => {
    const h = await mount()
    await toResetCode()
    type('Code', '000000')
    await click('Verify')
    expect(snackbar('danger')).toBe('Token has expired or is invalid')
    expect(h.auth().needsPasswordReset).toBe(false)

    hosted.delay('auth.verifyOtp', 1_000)
    type('Code', hosted.lastCode('ada@example.com', 'recovery')!)
    fireEvent.click(button('Verify'))
    await settle(10)
    expect(h.auth().needsPasswordReset).toBe(true)
    await settle(1_000)
    await fade()
    expect(step()).toBe('reset-password')
    expect(h.auth().needsPasswordReset).toBe(true)

    // Equality first, then the length.
    type('New password', '1234567')
    type('Confirm new password', '7654321')
    await click('Update password')
    expect(snackbar('danger')).toBe('Passwords do not match.')
    type('Confirm new password', '1234567')
    await click('Update password')
    expect(snackbar('danger')).toBe('Password must be at least 8 characters.')
    expect(hosted.log).not.toContain('auth.updatePassword')

    type('New password', 'secret-new')
    type('Confirm new password', 'secret-new')
    await click('Update password')
    await fade()
    expect(snackbar('success')).toBe('Password updated. You can now sign in.')
    expect(step()).toBe('login')
    expect(h.auth().needsPasswordReset).toBe(false)
    await h.auth().performLogout()
    await settle()
    await expect(hosted.auth.signInWithPassword('ada@example.com', 'secret-new')).resolves.toMatchObject({
      user: { email: 'ada@example.com' },
    })
  })

  it('Cancel on the code and on the new password clears the reset flag and goes back to login', async () => {
    const h = await mount()
    await toResetCode()
    await click('Cancel')
    await fade()
    expect(step()).toBe('login')
    expect(h.auth().needsPasswordReset).toBe(false)

    await toResetCode()
    type('Code', hosted.lastCode('ada@example.com', 'recovery')!)
    await click('Verify')
    await fade()
    expect(step()).toBe('reset-password')
    await click('Cancel')
    await fade()
    expect(step()).toBe('login')
    expect(h.auth().needsPasswordReset).toBe(false)
  })

  it('"Send verification" waits for an e-mail and a failed send stays on the step', async () => {
    await mount()
    await click('Forgot password?')
    await fade()
    expect(isDisabled(button('Send verification'))).toBe(true)
    type('Email', '   ')
    expect(isDisabled(button('Send verification'))).toBe(true)
    type('Email', 'ada@example.com')
    hosted.failNext(
      'auth.requestPasswordRecovery',
      new HostedServiceError('Email rate limit exceeded', 'over_email_send_rate_limit', 429),
    )
    fireEvent.keyDown(field('Email'), { key: 'Enter' })
    await settle()
    await fade()
    expect(snackbar('danger')).toBe('Email rate limit exceeded')
    expect(step()).toBe('forgot-password')
  })
})

describe('browser sign-in', () => {
  it("opens the provider's page, waits, and goes back to the buttons on a relayed error", async () => {
    const h = await mount()
    await click('Continue with Apple')
    expect(h.bridge.native.callsOf('open_url')).toHaveLength(1)
    expect(screen.getByText('Waiting for Apple sign-in…')).toBeTruthy()
    expect(isDisabled(button('Sign in'))).toBe(true)

    act(() => h.bridge.native.emit('oauth-callback', { error: 'access_denied' }))
    await settle()
    expect(button('Continue with Google')).toBeTruthy()

    await click('Continue with Google')
    expect(screen.getByText('Waiting for Google sign-in…')).toBeTruthy()
    act(() => h.bridge.native.emit('oauth-callback', { code: 'abc', state: 'elsewhere' }))
    await settle()
    expect(screen.getByText('Completing sign-in…')).toBeTruthy()
    await click('Cancel')
    expect(button('Continue with Google')).toBeTruthy()
  })

  it('a failure to start shows the text and the buttons again', async () => {
    await mount()
    hosted.failNext('auth.providerSignInUrl', new Error('Error: provider is not enabled'))
    await click('Continue with Google')
    expect(snackbar('danger')).toBe('provider is not enabled')
    expect(button('Continue with Google')).toBeTruthy()
  })
})

describe('CompleteProfileForm', () => {
  it.each([
    [{ full_name: 'Ada Lovelace', name: 'Ada', phone: '+44 20 7946 0000' }, 'Ada Lovelace', '+44 20 7946 0000'],
    [{ name: 'Ada' }, 'Ada', ''],
    [{}, '', ''],
    [{ full_name: 42, name: 'Ada' }, 'Ada', ''],
  ])('first values from %j', (meta, fullName, phone) => {
    const user = {
      id: 'u',
      email: 'ada@example.com',
      app_metadata: { provider: 'google' },
      user_metadata: meta,
      aud: 'authenticated',
      created_at: '',
    }
    expect(profileDefaults(user)).toEqual({ fullName, phone, email: 'ada@example.com' })
  })

  it('stores the profile, hands it to the session and reports; an empty phone is allowed, an invalid one is not', async () => {
    const onConfirmed = vi.fn()
    await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
    // The form is shown once a user is known, as the wizard shows it.
    function WhenSignedIn() {
      return useAuth().user ? <CompleteProfileForm onConfirmed={onConfirmed} /> : null
    }
    const h = await mount(<WhenSignedIn />)
    expect(valueOf(field('Email'))).toBe('ada@example.com')
    expect(isDisabled(field('Email'))).toBe(true)
    expect(isDisabled(button('Confirm & Continue'))).toBe(true)
    type('Full name', 'Ada Lovelace')
    type('Phone number', '12345')
    expect(isDisabled(button('Confirm & Continue'))).toBe(true)
    expect(screen.getByText(PHONE_MESSAGE)).toBeTruthy()
    type('Phone number', '')
    expect(isDisabled(button('Confirm & Continue'))).toBe(false)

    hosted.failNext('profiles.upsert', new Error('Error: row rule refused'))
    await click('Confirm & Continue')
    expect(snackbar('danger')).toBe('row rule refused')
    expect(onConfirmed).not.toHaveBeenCalled()

    await click('Confirm & Continue')
    expect(onConfirmed).toHaveBeenCalledTimes(1)
    expect(h.auth().profile).toMatchObject({ full_name: 'Ada Lovelace', phone: '' })
    expect(h.auth().needsProfileConfirmation).toBe(false)
    expect(hosted.tableRows('profiles')).toMatchObject([{ full_name: 'Ada Lovelace', phone: '' }])
  })
})
