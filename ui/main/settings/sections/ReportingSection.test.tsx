// The rate and currency section over the fake native side, under fake timers: the field's filter, the
// rate read from it, the 500 ms save, and that a save never puts back a connection edited since.
import { act, fireEvent, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge, type ConfigDto } from '../../../shared/bridge'
import { createFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge'
import { renderWithProviders } from '../../../test-support/render'
import { filterRateInput, ReportingSection } from './ReportingSection'

const OLD = { baseUrl: 'https://old.atlassian.net', email: 'ada@example.com', apiToken: 'old-token' }
const NEW = { baseUrl: 'https://new.atlassian.net', email: 'ada@new.example', apiToken: 'new-token' }

let bridge: FakeBridge

async function mount(config: ConfigDto | null) {
  bridge = createFakeBridge({ config })
  setBridge(bridge)
  renderWithProviders(<ReportingSection />)
  await pass(0)
}

async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

const saves = () => bridge.native.callsOf('save_config').map((call) => call.args)
const stored = async () => ((await bridge.native.call('get_config', {})) as { value: ConfigDto }).value
const rateField = () => screen.getByLabelText('Hourly rate') as HTMLInputElement
const currencyField = () => screen.getByLabelText('Currency') as HTMLSelectElement
const type = (text: string) => fireEvent.change(rateField(), { target: { value: text } })
const choose = (currency: string) => fireEvent.change(currencyField(), { target: { value: currency } })

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  setBridge(null)
})

describe('the rate field', () => {
  it.each([
    ['12.5,0', '12.50'],
    ['1.5.0', '1.50'],
    ['1,5', '1,5'],
    ['1 500 Kč', '1500'],
    ['-3', '3'],
    ['..', '.'],
    ['', ''],
  ])('keeps %j as %j', (typed, kept) => {
    expect(filterRateInput(typed)).toBe(kept)
  })

  it.each<[string, string, number | null]>([
    // typed, shown, stored rate
    ['1,5', '1,5', 1.5],
    ['12.5,0', '12.50', 12.5],
    ['0', '0', 0],
    ['', '', null],
  ])('typing %j shows %j and stores %j once 500 ms have passed', async (typed, shown, rate) => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'EUR' })
    type(typed)
    expect(rateField().value).toBe(shown)
    await pass(499)
    expect(saves()).toEqual([])
    await pass(1)
    expect(saves()).toEqual([{ ...OLD, hourlyRate: rate, currency: 'EUR' }])
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('refuses "." with its text, saves nothing, and keeps the last valid rate stored', async () => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'EUR' })
    type('.')
    await pass(500)
    expect(screen.getByRole('alert').textContent).toBe('Hourly rate must be a non-negative number')
    expect(rateField().value).toBe('.')
    expect(saves()).toEqual([])
    expect((await stored()).hourlyRate).toBe(900)
    // A valid rate afterwards clears the text and is saved.
    type('.5')
    await pass(500)
    expect(screen.queryByRole('alert')).toBeNull()
    expect(saves()).toEqual([{ ...OLD, hourlyRate: 0.5, currency: 'EUR' }])
  })
})

describe('saving', () => {
  it('shows the stored rate and currency; a stored rate and currency are not written again at start', async () => {
    await mount({ ...OLD, hourlyRate: 1500, currency: 'GBP' })
    expect(rateField().value).toBe('1500')
    expect(currencyField().value).toBe('GBP')
    await pass(1_000)
    expect(saves()).toEqual([])
  })

  it('stores the missing currency as CZK once, 500 ms after the load', async () => {
    await mount(OLD)
    expect(currencyField().value).toBe('CZK')
    await pass(500)
    expect(saves()).toEqual([{ ...OLD, hourlyRate: null, currency: 'CZK' }])
    await pass(5_000)
    expect(saves()).toHaveLength(1)
  })

  it('three currency changes within 500 ms save once, with the last', async () => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'CZK' })
    choose('EUR')
    await pass(200)
    choose('USD')
    await pass(200)
    choose('PLN')
    await pass(499)
    expect(saves()).toEqual([])
    await pass(1)
    expect(saves()).toEqual([{ ...OLD, hourlyRate: 900, currency: 'PLN' }])
  })

  it('a connection edited since the load stays: only the rate and currency change', async () => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'CZK' })
    // The connection screens (or the gate's restore from the vault) save another connection.
    await bridge.native.call('save_config', { ...NEW, hourlyRate: 900, currency: 'CZK' })
    type('1200')
    await pass(500)
    expect(await stored()).toEqual({ ...NEW, hourlyRate: 1200, currency: 'CZK' })
  })

  it('a save that starts while an earlier one still runs waits for it, so the later value is what stays', async () => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'CZK' })
    const invoke = bridge.invoke.bind(bridge)
    let release: () => void = () => {}
    let held = false
    vi.spyOn(bridge, 'invoke').mockImplementation(((cmd: string, args: never) => {
      if (cmd === 'save_config' && !held) {
        held = true
        return new Promise((resolve) => {
          release = () => resolve(invoke(cmd as never, args))
        })
      }
      return invoke(cmd as never, args)
    }) as never)
    type('1000')
    await pass(500)
    type('2000')
    await pass(500)
    expect(saves()).toEqual([])
    await act(async () => release())
    await pass(0)
    expect(saves().map((args) => (args as { hourlyRate: number }).hourlyRate)).toEqual([1000, 2000])
    expect((await stored()).hourlyRate).toBe(2000)
  })

  it('saves nothing while no connection is stored', async () => {
    await mount(null)
    type('1200')
    choose('EUR')
    await pass(1_000)
    expect(saves()).toEqual([])
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('a failed save shows its text under the fields and keeps the typed rate', async () => {
    await mount({ ...OLD, hourlyRate: 900, currency: 'CZK' })
    const invoke = bridge.invoke.bind(bridge)
    vi.spyOn(bridge, 'invoke').mockImplementation(((cmd: string, args: never) => {
      if (cmd === 'save_config') return Promise.reject('Error: the secret store is locked')
      return invoke(cmd as never, args)
    }) as never)
    type('1300')
    await pass(500)
    expect(screen.getByRole('alert').textContent).toBe('the secret store is locked')
    expect(rateField().value).toBe('1300')
  })
})
