import { describe, expect, it } from 'vitest'
import { PHONE_MESSAGE } from '../../shared/validation/phone'
import {
  canCreateAccount,
  confirmDiffers,
  isCompleteCode,
  keepCodeDigits,
  newPasswordProblem,
  PASSWORD_TOO_SHORT,
  PASSWORDS_DIFFER,
  registerProblem,
  resendLabel,
  TERMS_NOT_ACCEPTED,
  type RegisterFields,
} from './rules'

describe('code fields', () => {
  it.each([
    ['12x34y5678', '123456'],
    ['12345678', '123456'],
    [' 1 2 3 ', '123'],
    ['abc', ''],
    ['', ''],
    ['٣١٢٣', ''],
    ['123-456', '123456'],
  ])('%j keeps %j', (typed, kept) => expect(keepCodeDigits(typed)).toBe(kept))

  it.each([
    ['123456', true],
    ['12345', false],
    ['1234567', false],
    ['', false],
    ['12345a', false],
  ])('Verify for %j: %s', (code, offered) => expect(isCompleteCode(code)).toBe(offered))
})

const FILLED: RegisterFields = {
  email: 'ada@example.com',
  phone: '+420 777 123 456',
  password: 'secret-1',
  confirm: 'secret-1',
  termsAccepted: true,
}

describe('registration', () => {
  it.each<[string, Partial<RegisterFields>, boolean]>([
    ['all five given', {}, true],
    ['no e-mail', { email: '' }, false],
    ['no phone', { phone: '' }, false],
    ['a blank phone', { phone: '   ' }, false],
    ['an invalid phone', { phone: '12345' }, false],
    ['no password', { password: '' }, false],
    ['no confirmation', { confirm: '' }, false],
    ['no agreement', { termsAccepted: false }, false],
    // The button does not compare the passwords: the create step reports the mismatch.
    ['different passwords', { confirm: 'other' }, true],
  ])('"Create account" with %s: enabled %s', (_, change, enabled) => {
    expect(canCreateAccount({ ...FILLED, ...change })).toBe(enabled)
  })

  it.each<[string, Partial<RegisterFields>, string | null]>([
    ['nothing wrong', {}, null],
    [
      'a bad phone before different passwords and no agreement',
      { phone: 'abc', confirm: 'x', termsAccepted: false },
      PHONE_MESSAGE,
    ],
    ['different passwords before no agreement', { confirm: 'x', termsAccepted: false }, PASSWORDS_DIFFER],
    ['no agreement alone', { termsAccepted: false }, TERMS_NOT_ACCEPTED],
    // The service's own rules decide the length.
    ['a short password', { password: 'a', confirm: 'a' }, null],
  ])('create with %s reports %j', (_, change, problem) => {
    expect(registerProblem({ ...FILLED, ...change })).toBe(problem)
  })

  it('texts', () => {
    expect([PASSWORDS_DIFFER, TERMS_NOT_ACCEPTED, PASSWORD_TOO_SHORT]).toEqual([
      'Passwords do not match.',
      'You must agree to the Terms of Service.',
      'Password must be at least 8 characters.',
    ])
  })
})

describe('new password', () => {
  it.each<[string, string, string | null]>([
    ['secret-12', 'secret-12', null],
    ['12345678', '12345678', null],
    ['1234567', '1234567', PASSWORD_TOO_SHORT],
    // Equality is checked first: a short password that differs reads as a mismatch.
    ['1234567', '7654321', PASSWORDS_DIFFER],
    ['secret-12', 'secret-13', PASSWORDS_DIFFER],
  ])('%j / %j: %j', (password, confirm, problem) => expect(newPasswordProblem(password, confirm)).toBe(problem))

  it.each([
    ['abc', '', false],
    ['abc', 'ab', true],
    ['abc', 'abc', false],
    ['', 'x', true],
  ])('confirmation %j against %j drawn in danger: %s', (password, confirm, differs) => {
    expect(confirmDiffers(password as string, confirm as string)).toBe(differs)
  })
})

describe('resend label', () => {
  it.each([
    [60, 'Resend in 60s'],
    [1, 'Resend in 1s'],
    [0, 'Resend code'],
  ])('%i s left: %s', (left, label) => {
    expect(resendLabel(left)).toBe(label)
  })
})
