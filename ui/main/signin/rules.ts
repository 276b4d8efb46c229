// The sign-in screens' rules, kept apart from the screens so that each can be checked on its own:
// the code field, the registration button and the order of its checks, the new-password checks and
// the resend button's label.
import { isValidPhone, PHONE_MESSAGE } from '../../shared/validation/phone'

export type SignInStep = 'login' | 'register' | 'verify' | 'forgot-password' | 'reset-code' | 'reset-password'

/** How long a step fades out before the next one shows, ms. */
export const STEP_FADE_MS = 180

/** How long an error or a confirmation shows, ms. */
export const SIGN_IN_MESSAGE_MS = 3_500

/** Length of the e-mailed one-time codes. */
export const CODE_LENGTH = 6

/** Seconds before a code may be sent again. */
export const RESEND_SECONDS = 60

/** The shortest new password the reset accepts. */
export const MIN_PASSWORD_LENGTH = 8

export const PASSWORDS_DIFFER = 'Passwords do not match.'
export const TERMS_NOT_ACCEPTED = 'You must agree to the Terms of Service.'
export const PASSWORD_TOO_SHORT = 'Password must be at least 8 characters.'
export const CODE_RECENTLY_SENT =
  'A code was sent to this address less than a minute ago. Enter that code, or ask for a new one when the countdown ends.'

/** Said on the sign-in step after a sign-up for an address that already has an account. */
export function existingAccountNotice(email: string): string {
  return (
    `${email} already has an account, so no new one was made and no code was sent. ` +
    'Sign in with its password, or reset the password if you have forgotten it.'
  )
}

/** What a code field keeps of a typed or pasted text: its digits, at most the first six. */
export function keepCodeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, CODE_LENGTH)
}

/** Verify is offered only for exactly six digits. */
export function isCompleteCode(code: string): boolean {
  return code.length === CODE_LENGTH && /^\d+$/.test(code)
}

export interface RegisterFields {
  email: string
  phone: string
  password: string
  confirm: string
  termsAccepted: boolean
}

/** "Create account" is enabled with an e-mail, a valid non-empty phone, both passwords and the agreement. */
export function canCreateAccount(fields: RegisterFields): boolean {
  return (
    fields.email !== '' &&
    fields.phone.trim() !== '' &&
    isValidPhone(fields.phone) &&
    fields.password !== '' &&
    fields.confirm !== '' &&
    fields.termsAccepted
  )
}

/**
 * The first reason a registration cannot be sent, checked in this order: the phone, the two
 * passwords, the agreement; null when it can be sent. The password's length is the service's rule.
 */
export function registerProblem(fields: RegisterFields): string | null {
  if (!isValidPhone(fields.phone)) return PHONE_MESSAGE
  if (fields.password !== fields.confirm) return PASSWORDS_DIFFER
  if (!fields.termsAccepted) return TERMS_NOT_ACCEPTED
  return null
}

/** The first reason a new password is refused: the two differ, then it is too short; else null. */
export function newPasswordProblem(password: string, confirm: string): string | null {
  if (password !== confirm) return PASSWORDS_DIFFER
  if (password.length < MIN_PASSWORD_LENGTH) return PASSWORD_TOO_SHORT
  return null
}

/** A confirmation field is drawn in the danger colour while it is filled and differs. */
export function confirmDiffers(password: string, confirm: string): boolean {
  return confirm !== '' && confirm !== password
}

/** The resend button's label for the seconds left. */
export function resendLabel(secondsLeft: number): string {
  return secondsLeft > 0 ? `Resend in ${secondsLeft}s` : 'Resend code'
}
