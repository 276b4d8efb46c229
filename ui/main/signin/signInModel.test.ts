import { describe, expect, it } from 'vitest'
import {
  INITIAL_SIGN_IN,
  PASSWORD_UPDATED,
  reduceSignIn,
  type SignInAction,
  type SignInFields,
  type SignInState,
} from './signInModel'

const at = (extra: Partial<SignInState> = {}, fields: Partial<SignInFields> = {}): SignInState => ({
  ...INITIAL_SIGN_IN,
  ...extra,
  fields: { ...INITIAL_SIGN_IN.fields, ...fields },
})
const busy = (request: keyof SignInState['busy']) => ({ ...INITIAL_SIGN_IN.busy, [request]: true })
const RECENT = { step: 'verify', kind: 'code-recently-sent' } as const
const TAKEN = { step: 'login', kind: 'existing-account', email: 'ada@example.com' } as const

describe('reduceSignIn', () => {
  it.each<[string, SignInState, SignInAction, SignInState]>([
    [
      'typing changes one field',
      at({}, { loginEmail: 'ad' }),
      { type: 'edit', field: 'loginEmail', value: 'ada' },
      at({}, { loginEmail: 'ada' }),
    ],
    ['the agreement is ticked', at(), { type: 'terms', accepted: true }, at({ termsAccepted: true })],
    [
      'a sign-in starts: busy, the earlier error gone',
      at({ error: 'Wrong password' }),
      { type: 'started', request: 'login' },
      at({ busy: busy('login') }),
    ],
    [
      'a resend starts: busy, the earlier error still shown',
      at({ error: 'Wrong code' }),
      { type: 'started', request: 'verify-resend' },
      at({ error: 'Wrong code', busy: busy('verify-resend') }),
    ],
    [
      'the other resend keeps it too',
      at({ error: 'Wrong code' }),
      { type: 'started', request: 'reset-resend' },
      at({ error: 'Wrong code', busy: busy('reset-resend') }),
    ],
    ['a request ends', at({ busy: busy('register') }), { type: 'ended', request: 'register' }, at()],
    [
      'a failure is shown',
      at(),
      { type: 'failed', message: 'Invalid login credentials' },
      at({ error: 'Invalid login credentials' }),
    ],
    [
      'a success is shown',
      at(),
      { type: 'succeeded', message: 'Reset code resent.' },
      at({ success: 'Reset code resent.' }),
    ],
    ['the error hides', at({ error: 'x', success: 'y' }), { type: 'error-hidden' }, at({ success: 'y' })],
    ['the success hides', at({ error: 'x', success: 'y' }), { type: 'success-hidden' }, at({ error: 'x' })],
    ['the step fades out', at(), { type: 'fading' }, at({ visible: false })],
    [
      "the next step shows without the error and another step's notice",
      at({ visible: false, error: 'x', notice: TAKEN }),
      { type: 'step-shown', step: 'register' },
      at({ step: 'register' }),
    ],
    [
      'a notice for the step shown stays',
      at({ step: 'register', visible: false, notice: RECENT }),
      { type: 'step-shown', step: 'verify' },
      at({ step: 'verify', notice: RECENT }),
    ],
    ['a notice is set', at(), { type: 'notice', notice: RECENT }, at({ notice: RECENT })],
    [
      'a taken address fills the sign-in and the reset and says so on the sign-in step',
      at({ step: 'register' }, { regEmail: 'ada@example.com', loginEmail: 'old@example.com' }),
      { type: 'address-has-account', email: 'ada@example.com' },
      at(
        { step: 'register', notice: TAKEN },
        { regEmail: 'ada@example.com', loginEmail: 'ada@example.com', resetEmail: 'ada@example.com' },
      ),
    ],
    [
      'a sign-up code is asked for the address signed up with, from an empty field',
      at({}, { regEmail: 'ada@example.com', verifyEmail: 'old@example.com', verifyCode: '123' }),
      { type: 'signup-code-expected' },
      at({}, { regEmail: 'ada@example.com', verifyEmail: 'ada@example.com' }),
    ],
    [
      'a reset code is asked for from an empty field',
      at({}, { resetEmail: 'ada@example.com', resetCode: '12' }),
      { type: 'reset-code-expected' },
      at({}, { resetEmail: 'ada@example.com' }),
    ],
    [
      'a new password set empties its fields and says to sign in',
      at(
        { step: 'reset-password' },
        { newPassword: 'secret-12', newConfirm: 'secret-12', loginEmail: 'ada@example.com' },
      ),
      { type: 'password-updated' },
      at({ step: 'reset-password', success: PASSWORD_UPDATED }, { loginEmail: 'ada@example.com' }),
    ],
  ])('%s', (_what, before, action, after) => {
    expect(reduceSignIn(before, action)).toEqual(after)
  })

  it('opens on the sign-in step with nothing typed, nothing busy and nothing said', () => {
    expect(INITIAL_SIGN_IN.step).toBe('login')
    expect(Object.values(INITIAL_SIGN_IN.fields).every((value) => value === '')).toBe(true)
    expect(Object.values(INITIAL_SIGN_IN.busy).some(Boolean)).toBe(false)
    expect([
      INITIAL_SIGN_IN.error,
      INITIAL_SIGN_IN.success,
      INITIAL_SIGN_IN.notice,
      INITIAL_SIGN_IN.termsAccepted,
    ]).toEqual([null, null, null, false])
  })
})
