import { describe, expect, it } from 'vitest'
import {
  FIRST_EXTENSION_STATE,
  initialWizardState,
  reduceWizard,
  type WizardAction,
  type WizardState,
} from './wizardModel'

const ADA = { accountId: 'acc-ada', displayName: 'Ada Example', avatarDataUrl: null }
const TYPED = { email: 'ada@example.com', baseUrl: 'https://acme.atlassian.net', apiToken: 'token-1' }
const fresh = initialWizardState('')
const at = (extra: Partial<WizardState>): WizardState => ({ ...fresh, ...extra })

describe('reduceWizard', () => {
  it.each<[string, WizardState, WizardAction, WizardState]>([
    ['typing changes the connection', fresh, { type: 'values', values: TYPED }, at({ values: TYPED })],
    [
      "the account's e-mail fills an empty field",
      fresh,
      { type: 'account-email', email: 'ada@example.com' },
      at({ values: { ...fresh.values, email: 'ada@example.com' } }),
    ],
    [
      "the account's e-mail leaves a typed one",
      at({ values: { ...TYPED, email: 'me@work.example' } }),
      { type: 'account-email', email: 'ada@example.com' },
      at({ values: { ...TYPED, email: 'me@work.example' } }),
    ],
    ['no account e-mail changes nothing', fresh, { type: 'account-email', email: '' }, fresh],
    [
      'a connect starts: spinning, the earlier error gone',
      at({ values: TYPED, errorText: 'Unauthorized' }),
      { type: 'connect-started' },
      at({ values: TYPED, connecting: true }),
    ],
    [
      'a refused connect stops and says why, the fields kept',
      at({ values: TYPED, connecting: true }),
      { type: 'connect-failed', message: 'Unauthorized' },
      at({ values: TYPED, errorText: 'Unauthorized' }),
    ],
    [
      'a connect shows its Jira user, the wordmark counted shown and the trophy played again',
      at({ values: TYPED, connecting: true, trophyRun: 1 }),
      { type: 'connected', jiraUser: ADA },
      at({ values: TYPED, connecting: true, jiraUser: ADA, wordmarkShown: true, trophyRun: 2 }),
    ],
    [
      'the connect button stops spinning after the fade',
      at({ connecting: true, jiraUser: ADA }),
      { type: 'connect-settled' },
      at({ jiraUser: ADA }),
    ],
    [
      'a sign-in past the profile counts the wordmark shown',
      fresh,
      { type: 'wordmark-shown' },
      at({ wordmarkShown: true }),
    ],
    [
      'back from the identity forgets it',
      at({ jiraUser: ADA, trophyRun: 1 }),
      { type: 'identity-left' },
      at({ trophyRun: 1 }),
    ],
    [
      'the extension offer moves on',
      fresh,
      { type: 'extension', update: (current) => ({ ...current, slide: 2 }) },
      at({ extension: { ...FIRST_EXTENSION_STATE, slide: 2 } }),
    ],
    [
      'the extension offer starts over',
      at({ extension: { slide: 3, detection: 'failed', storeOpened: true } }),
      { type: 'extension-reset' },
      fresh,
    ],
    [
      'an error is shown',
      fresh,
      { type: 'message', text: 'No extension found', kind: 'error' },
      at({ errorText: 'No extension found' }),
    ],
    [
      'a success is shown',
      fresh,
      { type: 'message', text: 'Extension detected', kind: 'success' },
      at({ successText: 'Extension detected' }),
    ],
    ['the error hides', at({ errorText: 'x', successText: 'y' }), { type: 'error-hidden' }, at({ successText: 'y' })],
    ['the success hides', at({ errorText: 'x', successText: 'y' }), { type: 'success-hidden' }, at({ errorText: 'x' })],
  ])('%s', (_what, before, action, after) => {
    expect(reduceWizard(before, action)).toEqual(after)
  })

  it("opens with the account's e-mail in the connection and nothing else", () => {
    expect(initialWizardState('ada@example.com')).toEqual(
      at({ values: { email: 'ada@example.com', baseUrl: '', apiToken: '' } }),
    )
  })
})
