// The set-up wizard's own state as data: the connection typed, the connect under way, the Jira
// identity shown, the wordmark and trophy, the extension offer's slide and check, and the messages;
// and how each thing the user or a request does changes them. SetupWizard applies it with
// useReducer; the step change (useStepChange), the requests and the polls stay there.
import type { CurrentUserDto } from '../../shared/bridge'
import type { ConnectionValues } from '../connections/store'

/** Where the check for the extension's report stands. */
export type Detection = 'idle' | 'checking' | 'success' | 'failed'

/** The extension offer: the slide shown, the check, and whether a store's listing was opened. */
export interface ExtensionState {
  slide: number
  detection: Detection
  storeOpened: boolean
}

export const FIRST_EXTENSION_STATE: ExtensionState = { slide: 0, detection: 'idle', storeOpened: false }

export interface WizardState {
  values: ConnectionValues
  /** The connection is being tested and saved (the button spins on through the step's fade). */
  connecting: boolean
  /** The Jira user the saved connection answers as, shown on the confirm step. */
  jiraUser: CurrentUserDto | null
  /** The wordmark was shown animated once: later screens draw it still. */
  wordmarkShown: boolean
  extension: ExtensionState
  errorText: string | null
  successText: string | null
  /** Counts the trophy's runs: each connect plays it from the start. */
  trophyRun: number
}

export type WizardAction =
  | { type: 'values'; values: ConnectionValues }
  /** The account's e-mail is known: it fills the e-mail field while that is empty. */
  | { type: 'account-email'; email: string }
  | { type: 'connect-started' }
  | { type: 'connect-failed'; message: string }
  /** The connection was tested and saved: its Jira user is shown, with the trophy played again. */
  | { type: 'connected'; jiraUser: CurrentUserDto }
  /** The connect button stops spinning once the next step has faded in. */
  | { type: 'connect-settled' }
  /** A sign-in moved the wizard past the profile: the wordmark counts as shown. */
  | { type: 'wordmark-shown' }
  /** Back from the identity to the connection set-up. */
  | { type: 'identity-left' }
  | { type: 'extension'; update: (state: ExtensionState) => ExtensionState }
  /** The extension offer starts over (a new check of the heartbeat). */
  | { type: 'extension-reset' }
  | { type: 'message'; text: string; kind: 'error' | 'success' }
  | { type: 'error-hidden' }
  | { type: 'success-hidden' }

/** The wizard as it opens: the connection's e-mail that of the account, when known. */
export function initialWizardState(accountEmail: string): WizardState {
  return {
    values: { email: accountEmail, baseUrl: '', apiToken: '' },
    connecting: false,
    jiraUser: null,
    wordmarkShown: false,
    extension: FIRST_EXTENSION_STATE,
    errorText: null,
    successText: null,
    trophyRun: 0,
  }
}

export function reduceWizard(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'values':
      return { ...state, values: action.values }
    case 'account-email':
      return action.email !== '' && state.values.email === ''
        ? { ...state, values: { ...state.values, email: action.email } }
        : state
    case 'connect-started':
      return { ...state, connecting: true, errorText: null }
    case 'connect-failed':
      return { ...state, connecting: false, errorText: action.message }
    case 'connected':
      return { ...state, jiraUser: action.jiraUser, wordmarkShown: true, trophyRun: state.trophyRun + 1 }
    case 'connect-settled':
      return { ...state, connecting: false }
    case 'wordmark-shown':
      return { ...state, wordmarkShown: true }
    case 'identity-left':
      return { ...state, jiraUser: null }
    case 'extension':
      return { ...state, extension: action.update(state.extension) }
    case 'extension-reset':
      return { ...state, extension: FIRST_EXTENSION_STATE }
    case 'message':
      return action.kind === 'error' ? { ...state, errorText: action.text } : { ...state, successText: action.text }
    case 'error-hidden':
      return { ...state, errorText: null }
    case 'success-hidden':
      return { ...state, successText: null }
  }
}
