import { configure, act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useRef } from 'react'
import type { Channel, SyncProgressEvent } from '../../shared/bridge'
import {
  setUpDataLayer,
  tearDownDataLayer,
  TEST_EMAIL,
  type DataLayer,
  type DataLayerOptions,
} from '../../test-support/dataLayer'
import { CHROME_STORE_URL, FIREFOX_STORE_URL } from '../../shared/extension/browserExtension'
import { AuthProvider } from '../auth/AuthProvider'
import { IndexingStep } from './IndexingStep'
import { SetupWizard } from './SetupWizard'
import { doneText, indexedText } from './steps'
import { TROPHY_FRAMES, TROPHY_PALETTES, trophyAnimationFor } from './trophyAnimation'
import { STEP_FADE_MS, useStepChange } from './useStepChange'
import { PATIENCE_MS } from '../../test-support/patience'

// The flows here go through several native and hosted calls and a step fade each; on a loaded
// machine that can take longer than the library's one second.
configure({ asyncUtilTimeout: 15_000 })

const SITE = 'https://acme.atlassian.net'
const VAULT = { atlassian_url: SITE, email: TEST_EMAIL, token: 'token-1' }

let layer: DataLayer | null = null

beforeEach(() => {
  for (const level of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  tearDownDataLayer(layer)
  layer = null
  vi.restoreAllMocks()
})

const currentStep = () => screen.getByTestId('setup-wizard').getAttribute('data-step')

/** The wizard over the data layer, signed in unless asked otherwise; the extension reported `heartbeatAgoMs` ago. */
async function mountWizard(
  options: DataLayerOptions & { vault?: typeof VAULT | null; heartbeatAgoMs?: number | null } = {},
) {
  const ago = options.heartbeatAgoMs ?? null
  layer = await setUpDataLayer({
    ...options,
    native: { config: null, ...options.native, now: ago === null ? Date.now : () => Date.now() - ago },
  })
  const l = layer
  if (options.vault) {
    if (options.signedOut) throw new Error('the vault needs a session')
    await l.hosted.procedures.upsertJiraCredentials(l.userId, options.vault)
  }
  if (ago !== null) l.native.reportVisibleTickets([], null)
  const onComplete = vi.fn()
  const Wrapper = l.wrapper
  const view = render(
    <Wrapper>
      <AuthProvider>
        <SetupWizard onComplete={onComplete} />
      </AuthProvider>
    </Wrapper>,
  )
  return { l, onComplete, view }
}

describe('where a signed-in user goes', () => {
  it.each([
    ['a vault record and an extension that reported 10 s ago: straight to indexing', VAULT, 10_000, 'indexing', true],
    ['a vault record and an extension that reported 40 s ago: the extension offer', VAULT, 40_000, 'extension', true],
    ['a vault record and no extension ever: the extension offer', VAULT, null, 'extension', true],
    ['no vault record: the connection by hand', null, 10_000, 'credentials-type', false],
    [
      'a vault record for plain http to another computer: by hand, nothing saved',
      { ...VAULT, atlassian_url: 'http://acme.example.com' },
      10_000,
      'credentials-type',
      false,
    ],
  ] as const)('%s', async (_, vault, heartbeatAgoMs, expected, saved) => {
    const { l } = await mountWizard({ vault, heartbeatAgoMs })
    await waitFor(() => expect(currentStep()).toBe(expected))
    expect(l.native.callsOf('save_config').map((call) => call.args)).toEqual(
      saved ? [{ baseUrl: SITE, email: TEST_EMAIL, apiToken: 'token-1', hourlyRate: null, currency: null }] : [],
    )
    expect(l.native.callsOf('set_tray_available').map((call) => call.args)).toEqual(
      expected === 'indexing' ? [{ available: true }] : [],
    )
  })

  it('a failed vault read sends the user to enter the connection by hand', async () => {
    layer = await setUpDataLayer({ native: { config: null } })
    layer.hosted.failNext('procedures.getJiraCredentials', new TypeError('Failed to fetch'))
    const Wrapper = layer.wrapper
    render(
      <Wrapper>
        <AuthProvider>
          <SetupWizard onComplete={() => {}} />
        </AuthProvider>
      </Wrapper>,
    )
    await waitFor(() => expect(currentStep()).toBe('credentials-type'))
  })

  it('a vault restore keeps the hourly rate and currency stored on this machine', async () => {
    const { l } = await mountWizard({
      vault: VAULT,
      native: {
        config: {
          baseUrl: 'https://old.atlassian.net',
          email: 'old@example.com',
          apiToken: 'x',
          hourlyRate: 40,
          currency: 'EUR',
        },
      },
    })
    await waitFor(() => expect(currentStep()).toBe('extension'))
    expect(l.native.callsOf('save_config')[0]!.args).toEqual({
      baseUrl: SITE,
      email: TEST_EMAIL,
      apiToken: 'token-1',
      hourlyRate: 40,
      currency: 'EUR',
    })
    const order = l.native.calls.map((call) => call.cmd).filter((cmd) => cmd === 'get_config' || cmd === 'save_config')
    expect(order.slice(-2)).toEqual(['get_config', 'save_config'])
  })

  it('stays on the sign-in step without a session', async () => {
    await mountWizard({ signedOut: true })
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 300))
    })
    expect(currentStep()).toBe('login')
  })
})

describe('the wordmark', () => {
  const animated = () =>
    screen.getByTestId('sign-in-screen').querySelector('[data-testid="kolvex-logo"] clipPath') !== null

  it('is revealed glyph by glyph on the first sign-in', async () => {
    await mountWizard({ signedOut: true })
    expect(currentStep()).toBe('login')
    expect(animated()).toBe(true)
  })
})

describe('connecting Jira in the wizard', () => {
  async function toCredentials() {
    const mounted = await mountWizard()
    await waitFor(() => expect(currentStep()).toBe('credentials-type'))
    fireEvent.click(screen.getByRole('button', { name: 'Atlassian' }))
    await waitFor(() => expect(currentStep()).toBe('credentials'))
    return mounted
  }

  it('tests, saves, reads the Jira user, copies to the vault, and shows the identity', async () => {
    const { l } = await toCredentials()
    // The account's e-mail is filled in.
    expect((screen.getByLabelText('Jira login email') as HTMLInputElement).value).toBe(TEST_EMAIL)
    fireEvent.blur(screen.getByLabelText('Jira login email'))
    expect((screen.getByLabelText('Jira Base URL') as HTMLInputElement).value).toBe('https://example.atlassian.net')
    fireEvent.change(screen.getByLabelText('Jira Base URL'), { target: { value: SITE } })
    fireEvent.change(screen.getByLabelText('API Token'), { target: { value: 'token-1' } })
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }))
    await waitFor(() => expect(currentStep()).toBe('confirm'))
    expect(
      l.native.calls
        .map((call) => call.cmd)
        .filter((cmd) => ['test_connection', 'save_config', 'get_current_user'].includes(cmd)),
    ).toEqual(['test_connection', 'save_config', 'get_current_user'])
    expect(l.native.callsOf('save_config')[0]!.args).toEqual({
      baseUrl: SITE,
      email: TEST_EMAIL,
      apiToken: 'token-1',
      hourlyRate: null,
      currency: null,
    })
    await waitFor(() => expect(l.hosted.storedCredentials(l.userId)).toEqual(VAULT))
    expect(screen.getByText('Ada Lovelace')).toBeTruthy()
    expect((await screen.findByTestId('player')).getAttribute('data-src-name')).toBe('Trophy')
    expect(screen.getByTestId('player').getAttribute('data-loop')).toBe('false')
  })

  it('a refused test keeps the step and the fields, shows the text, and stores nothing', async () => {
    const { l } = await toCredentials()
    fireEvent.change(screen.getByLabelText('Jira Base URL'), { target: { value: SITE } })
    fireEvent.change(screen.getByLabelText('API Token'), { target: { value: 'wrong' } })
    // Enter anywhere in the window connects.
    fireEvent.keyDown(window, { key: 'Enter' })
    expect((await screen.findByTestId('snackbar-danger')).textContent).toContain('401')
    expect(currentStep()).toBe('credentials')
    expect((screen.getByLabelText('API Token') as HTMLInputElement).value).toBe('wrong')
    expect(l.native.callsOf('save_config')).toHaveLength(0)
    expect(l.hosted.log.filter((op) => op === 'procedures.upsertJiraCredentials')).toEqual([])
  })

  it('"Skip for now" goes to the extension offer without storing anything', async () => {
    const { l } = await toCredentials()
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }))
    await waitFor(() => expect(currentStep()).toBe('extension'))
    expect(l.native.callsOf('save_config')).toHaveLength(0)
  })

  it('"Proceed" twice quickly reads the heartbeat once', async () => {
    const { l } = await toCredentials()
    fireEvent.change(screen.getByLabelText('Jira Base URL'), { target: { value: SITE } })
    fireEvent.change(screen.getByLabelText('API Token'), { target: { value: 'token-1' } })
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }))
    await waitFor(() => expect(currentStep()).toBe('confirm'))
    const reads = l.native.callsOf('get_extension_last_heartbeat').length
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }))
    fireEvent.click(screen.getByRole('button', { name: 'Proceed' }))
    await waitFor(() => expect(currentStep()).toBe('extension'))
    expect(l.native.callsOf('get_extension_last_heartbeat').length - reads).toBe(1)
  })
})

describe('the extension step', () => {
  it('detects the plugin after a store was opened, and the 3 s poll enters indexing once', async () => {
    const { l } = await mountWizard({ vault: VAULT })
    await waitFor(() => expect(currentStep()).toBe('extension'))
    fireEvent.click(screen.getByRole('button', { name: 'Next slide' }))
    await waitFor(() => expect(screen.getByTestId('slide-caption').textContent).toBe('Image 2 / 5'))
    fireEvent.click(screen.getByRole('button', { name: 'Previous slide' }))
    fireEvent.click(screen.getByRole('button', { name: 'Previous slide' }))
    await waitFor(() => expect(screen.getByTestId('slide-caption').textContent).toBe('Image 5 / 5'))
    fireEvent.click(screen.getByRole('button', { name: 'Chrome' }))
    expect(l.native.callsOf('open_url')).toHaveLength(1)
    fireEvent.click(screen.getByRole('button', { name: 'Detect plugin' }))
    expect((await screen.findByTestId('snackbar-danger')).textContent).toBe('No extension detected')
    l.native.reportVisibleTickets([], null)
    fireEvent.click(screen.getByRole('button', { name: 'Detect plugin' }))
    expect((await screen.findByTestId('snackbar-success')).textContent).toBe('Plugin detected')
    // The poll finds the same report: indexing is entered once.
    await waitFor(() => expect(currentStep()).toBe('indexing'), { timeout: PATIENCE_MS })
    expect(l.native.callsOf('set_tray_available')).toHaveLength(1)
  })
})

describe('the store buttons', () => {
  it.each([
    ['Chrome', CHROME_STORE_URL],
    ['Firefox', FIREFOX_STORE_URL],
  ])('%s opens the listing the extensions settings open', async (name, url) => {
    const { l } = await mountWizard({ vault: VAULT })
    await waitFor(() => expect(currentStep()).toBe('extension'))
    fireEvent.click(screen.getByRole('button', { name }))
    expect(l.native.callsOf('open_url').map((call) => call.args)).toEqual([{ url }])
  })
})

describe('step changes', () => {
  it('take the latest request: two quick changes never show the first', () => {
    vi.useFakeTimers()
    const seen: string[] = []
    const { result } = renderHook(() => {
      const change = useStepChange('credentials-type')
      seen.push(change.step)
      return change
    })
    act(() => result.current.go('credentials'))
    act(() => {
      vi.advanceTimersByTime(STEP_FADE_MS / 2)
    })
    act(() => result.current.go('extension'))
    act(() => {
      vi.advanceTimersByTime(STEP_FADE_MS)
    })
    expect(result.current.step).toBe('extension')
    expect(result.current.visible).toBe(true)
    expect(seen).not.toContain('credentials')
  })
})

describe('the indexing step', () => {
  /** Holds refresh_cache open; the test speaks through its channel and settles it. */
  function holdRefresh(l: DataLayer) {
    const held: { channel: Channel<SyncProgressEvent> | null; args: unknown; settle: (ok: boolean) => void } = {
      channel: null,
      args: null,
      settle: () => {},
    }
    const invoke = l.bridge.invoke.bind(l.bridge)
    vi.spyOn(l.bridge, 'invoke').mockImplementation(((
      cmd: string,
      args: { onEvent: Channel<SyncProgressEvent>; issueLimit: number | null },
    ) => {
      if (cmd !== 'refresh_cache') return invoke(cmd as never, args as never)
      held.channel = args.onEvent
      held.args = { issueLimit: args.issueLimit }
      return new Promise((resolve, reject) => {
        held.settle = (ok) => (ok ? resolve(null) : reject('Jira unreachable'))
      })
    }) as never)
    return held
  }

  function Host({ onComplete }: { onComplete: () => void }) {
    const started = useRef(false)
    return <IndexingStep palette="kolvex" refreshStarted={started} onComplete={onComplete} />
  }

  const status = () => screen.getByTestId('indexing-status').textContent
  const pass = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms)
    })

  it.each([
    ['one issue', [1], true, 'Indexed 1 issue', 'Done, 1 issue indexed'],
    ['many issues', [100, 240], true, 'Indexed 240 issues', 'Done, 240 issues indexed'],
    ['none', [], true, 'Fetching…', 'Done, 0 issues indexed'],
    ['a rejected refresh after 60', [60], false, 'Indexed 60 issues', 'Done, 60 issues indexed'],
    ['a rejected refresh at once', [], false, 'Fetching…', 'Done, 0 issues indexed'],
  ] as const)('%s', async (_, counts, succeeds, counting, closing) => {
    layer = await setUpDataLayer({ native: { config: { baseUrl: SITE, email: TEST_EMAIL, apiToken: 'token-1' } } })
    const held = holdRefresh(layer)
    vi.useFakeTimers()
    const onComplete = vi.fn()
    render(
      <layer.wrapper>
        <Host onComplete={onComplete} />
      </layer.wrapper>,
    )
    await pass(499)
    expect(status()).toBe('')
    await pass(301)
    expect(status()).toBe('Connecting…')
    await pass(1_200)
    expect(status()).toBe('Fetching…')
    expect(held.args).toEqual({ issueLimit: null })
    for (const synced of counts) act(() => held.channel!.onmessage({ synced, done: false, error: null }))
    expect(status()).toBe(counting)
    if (succeeds) act(() => held.channel!.onmessage({ synced: counts.at(-1) ?? 0, done: true, error: null }))
    await act(async () => held.settle(succeeds))
    await pass(succeeds ? 800 : 800)
    expect(status()).toBe(closing)
    expect(onComplete).not.toHaveBeenCalled()
    await pass(1_000)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('texts and documents: counts in the singular at 1, one trophy per palette', () => {
    expect([indexedText(0), indexedText(1), indexedText(2)]).toEqual([
      'Indexed 0 issues',
      'Indexed 1 issue',
      'Indexed 2 issues',
    ])
    expect([doneText(0), doneText(1), doneText(7)]).toEqual([
      'Done, 0 issues indexed',
      'Done, 1 issue indexed',
      'Done, 7 issues indexed',
    ])
    const documents = [...TROPHY_PALETTES, 'kolvex'].map(
      (palette) => trophyAnimationFor(palette) as { w: number; h: number; fr: number; op: number; nm: string },
    )
    for (const doc of documents)
      expect({ w: doc.w, h: doc.h, fr: doc.fr, op: doc.op, nm: doc.nm }).toEqual({
        w: 500,
        h: 500,
        fr: 30,
        op: TROPHY_FRAMES,
        nm: 'Trophy',
      })
    expect(TROPHY_FRAMES).toBe(71)
    expect(new Set(documents.map((doc) => JSON.stringify(doc))).size).toBe(9)
    expect(trophyAnimationFor('no-such-palette')).toBe(trophyAnimationFor('kolvex'))
  })
})
