import { configure, act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ReactElement } from 'react'
import { setUpDataLayer, tearDownDataLayer, TEST_EMAIL, type DataLayer } from '../../test-support/dataLayer'
import { AuthProvider } from '../auth/AuthProvider'
import { ConnectionsPage } from './ConnectionsPage'
import { CreateConnectionForm } from './CreateConnectionForm'
import { EditConnectionForm } from './EditConnectionForm'

// The flows here go through several native and hosted calls and a step fade each; on a loaded
// machine that can take longer than the library's one second.
configure({ asyncUtilTimeout: 15_000 })

const SITE = 'https://acme.atlassian.net'
const GOOD = { baseUrl: SITE, email: TEST_EMAIL, apiToken: 'token-1' }
const STORED = { ...GOOD, apiToken: 'token-1', hourlyRate: 40, currency: 'EUR' }

let layer: DataLayer | null = null
let logged: unknown[][] = []

beforeEach(() => {
  logged = []
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      logged.push(args)
    })
  }
})

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.restoreAllMocks()
  localStorage.clear()
})

async function mount(ui: ReactElement, options: Parameters<typeof setUpDataLayer>[0] = {}) {
  layer = await setUpDataLayer(options)
  const Wrapper = layer.wrapper
  const view = render(
    <Wrapper>
      <AuthProvider>{ui}</AuthProvider>
    </Wrapper>,
  )
  // The session is known once the provider read it.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 20))
  })
  return { ...view, layer }
}

const field = (label: RegExp | string) => screen.getByLabelText(label) as HTMLInputElement
const type = (label: RegExp | string, value: string) => fireEvent.change(field(label), { target: { value } })
const commands = () =>
  layer!.native.calls
    .map((call) => call.cmd)
    .filter((cmd) => ['test_connection', 'save_config', 'get_config', 'forget_config'].includes(cmd))

function fillCreate(values: { baseUrl: string; email: string; apiToken: string }) {
  type('Jira login email', values.email)
  type('Jira Base URL', values.baseUrl)
  type('API Token', values.apiToken)
}

describe('CreateConnectionForm', () => {
  it('guesses the site address when the e-mail field loses focus, and never replaces a typed one', async () => {
    await mount(<CreateConnectionForm onCreated={() => {}} />)
    type('Jira login email', 'ada@acme.co.uk')
    fireEvent.blur(field('Jira login email'))
    expect(field('Jira Base URL').value).toBe('https://acme.atlassian.net')
    type('Jira Base URL', 'https://typed.example.com')
    fireEvent.blur(field('Jira login email'))
    expect(field('Jira Base URL').value).toBe('https://typed.example.com')
  })

  it('tests, then saves without rate or currency, copies to the vault without waiting, asks for a re-index and reports', async () => {
    const onCreated = vi.fn()
    const reindex = vi.fn()
    window.addEventListener('trigger-reindex', reindex)
    const { layer: l } = await mount(<CreateConnectionForm onCreated={onCreated} />, { native: { config: null } })
    const connect = screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement
    expect(connect.disabled).toBe(true)
    fillCreate(GOOD)
    expect(connect.disabled).toBe(false)
    fireEvent.click(connect)
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1))
    window.removeEventListener('trigger-reindex', reindex)
    expect(commands()).toEqual(['test_connection', 'save_config'])
    expect(l.native.callsOf('save_config')[0]!.args).toEqual({ ...GOOD, hourlyRate: null, currency: null })
    expect(reindex).toHaveBeenCalledTimes(1)
    await waitFor(() =>
      expect(l.hosted.storedCredentials(l.userId)).toEqual({
        atlassian_url: SITE,
        email: TEST_EMAIL,
        token: 'token-1',
      }),
    )
  })

  it.each([
    [
      'a refused test',
      GOOD.baseUrl,
      'wrong-token',
      'API error (401): Client must be authenticated to access this resource.',
      ['test_connection'],
    ],
    [
      'plain http to another computer',
      'http://acme.atlassian.net',
      'token-1',
      'The Jira address must use https:// (plain http:// only for this computer)',
      [],
    ],
  ])('%s stores nothing and never calls the vault', async (_, baseUrl, apiToken, message, sent) => {
    const onCreated = vi.fn()
    const { layer: l } = await mount(<CreateConnectionForm onCreated={onCreated} />, { native: { config: null } })
    fillCreate({ ...GOOD, baseUrl, apiToken })
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }))
    expect((await screen.findByRole('alert')).textContent).toBe(message)
    expect(commands()).toEqual(sent)
    expect(onCreated).not.toHaveBeenCalled()
    expect(l.hosted.log.filter((op) => op.startsWith('procedures.'))).toEqual([])
    expect(l.hosted.storedCredentials(l.userId)).toBeNull()
    // The fields keep what was typed.
    expect(field('API Token').value).toBe(apiToken)
  })

  it('keeps the local save when the vault write fails, and only logs it', async () => {
    const onCreated = vi.fn()
    const { layer: l } = await mount(<CreateConnectionForm onCreated={onCreated} />, { native: { config: null } })
    l.hosted.failNext('procedures.upsertJiraCredentials', new TypeError('Failed to fetch'))
    fillCreate(GOOD)
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }))
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1))
    await waitFor(() =>
      expect(logged.some((args) => args[0] === '[CreateConnectionForm] vault upsert failed:')).toBe(true),
    )
    expect(l.native.callsOf('save_config')).toHaveLength(1)
    expect(screen.queryByRole('alert')).toBeNull()
  })
})

describe('EditConnectionForm', () => {
  it('starts from the stored values; changed and changed back is not dirty, and an error shown goes away', async () => {
    await mount(<EditConnectionForm onForgotten={() => {}} />, { native: { config: STORED } })
    await waitFor(() => expect(field('Jira Base URL').value).toBe(SITE))
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement
    expect(save.disabled).toBe(true)
    expect(save.getAttribute('data-dirty')).toBeNull()
    type('API Token', 'wrong')
    expect(save.disabled).toBe(false)
    expect(save.getAttribute('data-dirty')).toBe('true')
    fireEvent.click(save)
    await screen.findByRole('alert')
    type('API Token', 'token-1')
    expect(save.disabled).toBe(true)
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('saves with the rate and currency stored at that moment, not those read when the form opened', async () => {
    const onSaved = vi.fn()
    const { layer: l } = await mount(<EditConnectionForm onSaved={onSaved} onForgotten={() => {}} />, {
      native: { config: STORED },
    })
    await waitFor(() => expect(field('Jira Base URL').value).toBe(SITE))
    // The reporting settings change the rate while the form is open.
    await act(async () => {
      await l.bridge.invoke('save_config', { ...GOOD, hourlyRate: 55, currency: 'CZK' })
    })
    type('Jira Base URL', 'https://acme2.atlassian.net')
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1))
    expect(l.native.callsOf('save_config').at(-1)!.args).toEqual({
      ...GOOD,
      baseUrl: 'https://acme2.atlassian.net',
      hourlyRate: 55,
      currency: 'CZK',
    })
    const last = l.native.calls
      .filter((call) => ['get_config', 'save_config'].includes(call.cmd))
      .slice(-2)
      .map((call) => call.cmd)
    expect(last).toEqual(['get_config', 'save_config'])
    await waitFor(() => expect(l.hosted.storedCredentials(l.userId)?.atlassian_url).toBe('https://acme2.atlassian.net'))
    expect(await screen.findByText('Connection updated')).toBeTruthy()
  })

  it('a refused test shows the alert and the toast and stores nothing', async () => {
    const { layer: l } = await mount(<EditConnectionForm onForgotten={() => {}} />, { native: { config: STORED } })
    await waitFor(() => expect(field('Jira Base URL').value).toBe(SITE))
    type('API Token', 'wrong')
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    expect((await screen.findByRole('alert')).textContent).toContain('401')
    expect(await screen.findByText('Connection failed — credentials not saved')).toBeTruthy()
    expect(l.native.callsOf('save_config')).toHaveLength(0)
    expect(l.hosted.log.filter((op) => op.startsWith('procedures.'))).toEqual([])
  })

  it('keeps the stored token in memory only: never logged, never in local storage or a settings file', async () => {
    const secret = 'stored-secret-token-XYZ'
    const { layer: l } = await mount(<EditConnectionForm onForgotten={() => {}} />, {
      native: {
        config: { ...STORED, apiToken: secret },
        jiraAccount: { email: TEST_EMAIL, apiToken: secret, accountId: 'a', displayName: 'Ada' },
      },
    })
    await waitFor(() => expect(field('API Token').value).toBe(secret))
    expect(field('API Token').type).toBe('password')
    type('Jira Base URL', 'http://not-local.example.com')
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await screen.findByRole('alert')
    l.hosted.failNext('procedures.upsertJiraCredentials', new Error(`refused`))
    type('Jira Base URL', 'https://acme3.atlassian.net')
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await screen.findByText('Connection updated')
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20))
    })
    expect(JSON.stringify(logged)).not.toContain(secret)
    const local = Object.keys(localStorage)
      .map((key) => localStorage.getItem(key))
      .join('\n')
    expect(local).not.toContain(secret)
    const files = [...l.native.stores.values()].map((store) => JSON.stringify([...store.entries()])).join('\n')
    expect(files).not.toContain(secret)
  })

  it('forgets: forget_config, then the vault copy (awaited), then the whole query cache, then onForgotten', async () => {
    const onForgotten = vi.fn()
    const { layer: l } = await mount(<EditConnectionForm onForgotten={onForgotten} />, { native: { config: STORED } })
    await act(async () => {
      await l.hosted.procedures.upsertJiraCredentials(l.userId, {
        atlassian_url: SITE,
        email: TEST_EMAIL,
        token: 'token-1',
      })
    })
    l.cache.setQueryData(['probe'], 1)
    fireEvent.click(screen.getByRole('button', { name: 'Forget this connection' }))
    expect(screen.getByText('This will remove all local config and Vault credentials.')).toBeTruthy()
    fireEvent.click(screen.getByRole('button', { name: 'Forget' }))
    await waitFor(() => expect(onForgotten).toHaveBeenCalledTimes(1))
    expect(l.native.callsOf('forget_config')).toHaveLength(1)
    expect(l.hosted.storedCredentials(l.userId)).toBeNull()
    expect(l.cache.getQueryData(['probe'])).toBeUndefined()
    expect(screen.queryByTestId('forget-confirmation')).toBeNull()
  })

  it('a failed forget_config leaves the connection, the vault copy and the cache, and closes the confirmation', async () => {
    const onForgotten = vi.fn()
    const { layer: l } = await mount(<EditConnectionForm onForgotten={onForgotten} />, { native: { config: STORED } })
    await act(async () => {
      await l.hosted.procedures.upsertJiraCredentials(l.userId, {
        atlassian_url: SITE,
        email: TEST_EMAIL,
        token: 'token-1',
      })
    })
    l.cache.setQueryData(['probe'], 1)
    const invoke = l.bridge.invoke
    l.bridge.invoke = ((cmd, args) =>
      cmd === 'forget_config' ? Promise.reject('store locked') : invoke(cmd, args)) as typeof invoke
    fireEvent.click(screen.getByRole('button', { name: 'Forget this connection' }))
    fireEvent.click(screen.getByRole('button', { name: 'Forget' }))
    await waitFor(() => expect(screen.queryByTestId('forget-confirmation')).toBeNull())
    expect(onForgotten).not.toHaveBeenCalled()
    expect(logged.some((args) => args[0] === '[EditConnectionForm] forgetConfig error:')).toBe(true)
    expect(l.hosted.storedCredentials(l.userId)).not.toBeNull()
    expect(l.cache.getQueryData(['probe'])).toBe(1)
    expect(await l.bridge.invoke('has_config', {})).toBe(true)
  })
})

describe('ConnectionsPage', () => {
  const shown = () => screen.getByTestId('connections-page').getAttribute('data-connections-view')

  it('dims the add card while a connection exists; a click stays on the list', async () => {
    await mount(<ConnectionsPage />, { native: { config: STORED } })
    await screen.findByTestId('connection-card')
    const add = screen.getByTestId('add-connection-card')
    expect(add.getAttribute('aria-disabled')).toBe('true')
    fireEvent.click(add)
    expect(shown()).toBe('list')
  })

  it('creates a connection from an empty list: provider, form, back to the list with the card and a toast', async () => {
    const { layer: l } = await mount(<ConnectionsPage />, { native: { config: null } })
    await waitFor(() => expect(l.native.callsOf('get_config').length).toBeGreaterThan(0))
    expect(screen.queryByTestId('connection-card')).toBeNull()
    fireEvent.click(screen.getByTestId('add-connection-card'))
    expect(shown()).toBe('create-type')
    // Providers other than Atlassian never leave the picker.
    fireEvent.click(screen.getByRole('button', { name: 'Toggl' }))
    expect(shown()).toBe('create-type')
    fireEvent.click(screen.getByRole('button', { name: 'Atlassian' }))
    expect(shown()).toBe('create-form')
    const form = within(screen.getByTestId('create-connection-form'))
    // The signed-in account's e-mail is offered.
    expect((form.getByLabelText('Jira login email') as HTMLInputElement).value).toBe(TEST_EMAIL)
    fireEvent.change(form.getByLabelText('Jira Base URL'), { target: { value: SITE } })
    fireEvent.change(form.getByLabelText('API Token'), { target: { value: 'token-1' } })
    fireEvent.click(form.getByRole('button', { name: 'Connect' }))
    await screen.findByText('New connection successfully added')
    await screen.findByTestId('connection-card')
    expect(shown()).toBe('list')
  })

  it('tests the stored connection from the card: a failure marks it invalid, a success clears it', async () => {
    const { layer: l } = await mount(<ConnectionsPage />, { native: { config: { ...STORED, apiToken: 'expired' } } })
    await screen.findByTestId('connection-card')
    fireEvent.click(screen.getByRole('button', { name: 'Test connection' }))
    await screen.findByText('Connection failed — check your credentials')
    expect(screen.getByTestId('invalid-dot')).toBeTruthy()
    await act(async () => {
      await l.bridge.invoke('save_config', { ...GOOD, hourlyRate: null, currency: null })
    })
    fireEvent.click(screen.getByRole('button', { name: 'Connection invalid — click to re-test' }))
    await screen.findByText('Connection is working')
    expect(screen.queryByTestId('invalid-dot')).toBeNull()
  })

  it('after forget shows the list without the card, and calls onForgotten', async () => {
    const onForgotten = vi.fn()
    await mount(<ConnectionsPage onForgotten={onForgotten} />, { native: { config: STORED } })
    fireEvent.click(await screen.findByTestId('connection-card'))
    expect(shown()).toBe('edit')
    fireEvent.click(screen.getByRole('button', { name: 'Forget this connection' }))
    fireEvent.click(screen.getByRole('button', { name: 'Forget' }))
    await waitFor(() => expect(onForgotten).toHaveBeenCalledTimes(1))
    expect(shown()).toBe('list')
    await waitFor(() => expect(screen.queryByTestId('connection-card')).toBeNull())
    expect(screen.getByTestId('add-connection-card').getAttribute('aria-disabled')).toBeNull()
  })
})
