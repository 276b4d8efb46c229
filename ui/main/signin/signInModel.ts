// The account screens as data: the step shown, what the user typed on each, which request is under
// way, and the messages; and how each thing the user or a request does changes them. SignInScreen
// applies it with useReducer; the requests, the step fade's timer and the resend countdowns stay
// there.
import type { SignInStep } from './rules'

/**
 * What a step says until the user leaves it: the address of a sign-up already has an account (on
 * "login"), or a code went to the address less than the service's interval ago (on a code step).
 */
export type StepNotice =
  { step: SignInStep; kind: 'existing-account'; email: string } | { step: SignInStep; kind: 'code-recently-sent' }

/** The texts typed on the steps. */
export interface SignInFields {
  loginEmail: string
  loginPassword: string
  regEmail: string
  regPhone: string
  regPassword: string
  regConfirm: string
  /** The address the sign-up's code went to. */
  verifyEmail: string
  verifyCode: string
  resetEmail: string
  resetCode: string
  newPassword: string
  newConfirm: string
}

/** The requests the steps make; each shows its button busy while under way. */
export type SignInRequest =
  'login' | 'register' | 'verify' | 'verify-resend' | 'reset-send' | 'reset-verify' | 'reset-resend' | 'update-password'

export interface SignInState {
  step: SignInStep
  /** false while a step fades out before the next one shows. */
  visible: boolean
  error: string | null
  success: string | null
  notice: StepNotice | null
  fields: SignInFields
  termsAccepted: boolean
  busy: Record<SignInRequest, boolean>
}

export type SignInAction =
  | { type: 'edit'; field: keyof SignInFields; value: string }
  | { type: 'terms'; accepted: boolean }
  /** A request starts: its button is busy; the message of an earlier failure goes, but for a resend. */
  | { type: 'started'; request: SignInRequest }
  | { type: 'ended'; request: SignInRequest }
  | { type: 'failed'; message: string }
  | { type: 'succeeded'; message: string }
  | { type: 'error-hidden' }
  | { type: 'success-hidden' }
  /** The step shown fades out; the next one is told by "step-shown". */
  | { type: 'fading' }
  /** A step shows: the error goes, and a notice for another step. */
  | { type: 'step-shown'; step: SignInStep }
  | { type: 'notice'; notice: StepNotice }
  /** A sign-up found the address taken: the sign-in and the reset are filled with it, and say so on "login". */
  | { type: 'address-has-account'; email: string }
  /** A sign-up's code is on its way (or one sent moments ago counts): the code step asks for it. */
  | { type: 'signup-code-expected' }
  /** A reset code is on its way: the code step starts empty. */
  | { type: 'reset-code-expected' }
  /** The new password is set: its fields are emptied and the user is told to sign in. */
  | { type: 'password-updated' }

export const PASSWORD_UPDATED = 'Password updated. You can now sign in.'

const EMPTY_FIELDS: SignInFields = {
  loginEmail: '',
  loginPassword: '',
  regEmail: '',
  regPhone: '',
  regPassword: '',
  regConfirm: '',
  verifyEmail: '',
  verifyCode: '',
  resetEmail: '',
  resetCode: '',
  newPassword: '',
  newConfirm: '',
}

const IDLE: Record<SignInRequest, boolean> = {
  login: false,
  register: false,
  verify: false,
  'verify-resend': false,
  'reset-send': false,
  'reset-verify': false,
  'reset-resend': false,
  'update-password': false,
}

/** The screen as it opens: the sign-in step, nothing typed. */
export const INITIAL_SIGN_IN: SignInState = {
  step: 'login',
  visible: true,
  error: null,
  success: null,
  notice: null,
  fields: EMPTY_FIELDS,
  termsAccepted: false,
  busy: IDLE,
}

/** A resend keeps showing what failed before it; every other request starts with no error shown. */
const isResend = (request: SignInRequest) => request === 'verify-resend' || request === 'reset-resend'

function withFields(state: SignInState, fields: Partial<SignInFields>): SignInState {
  return { ...state, fields: { ...state.fields, ...fields } }
}

export function reduceSignIn(state: SignInState, action: SignInAction): SignInState {
  switch (action.type) {
    case 'edit':
      return withFields(state, { [action.field]: action.value })
    case 'terms':
      return { ...state, termsAccepted: action.accepted }
    case 'started':
      return {
        ...state,
        busy: { ...state.busy, [action.request]: true },
        error: isResend(action.request) ? state.error : null,
      }
    case 'ended':
      return { ...state, busy: { ...state.busy, [action.request]: false } }
    case 'failed':
      return { ...state, error: action.message }
    case 'succeeded':
      return { ...state, success: action.message }
    case 'error-hidden':
      return { ...state, error: null }
    case 'success-hidden':
      return { ...state, success: null }
    case 'fading':
      return { ...state, visible: false }
    case 'step-shown':
      return {
        ...state,
        step: action.step,
        visible: true,
        error: null,
        notice: state.notice?.step === action.step ? state.notice : null,
      }
    case 'notice':
      return { ...state, notice: action.notice }
    case 'address-has-account':
      return {
        ...withFields(state, { loginEmail: action.email, resetEmail: action.email }),
        notice: { step: 'login', kind: 'existing-account', email: action.email },
      }
    case 'signup-code-expected':
      return withFields(state, { verifyEmail: state.fields.regEmail, verifyCode: '' })
    case 'reset-code-expected':
      return withFields(state, { resetCode: '' })
    case 'password-updated':
      return { ...withFields(state, { newPassword: '', newConfirm: '' }), success: PASSWORD_UPDATED }
  }
}
