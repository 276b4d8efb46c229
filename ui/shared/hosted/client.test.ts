import { afterEach, describe, expect, it, vi } from 'vitest'
import demoAddresses from '../../../tests/fixtures/demo_hosted_addresses.json'
import { demoHostedSettings, hostedSettings } from './client'

const DEMO = { url: 'http://127.0.0.1:54321', anonKey: 'demo-key' }

afterEach(() => {
  vi.unstubAllEnvs()
  globalThis.__KOLVEX_DEMO_HOSTED__ = undefined
})

describe('hostedSettings', () => {
  it("a build that names a service keeps it, even when a demonstration's service is handed over", () => {
    vi.stubEnv('VITE_HOSTED_URL', 'https://accounts.example.com')
    vi.stubEnv('VITE_HOSTED_ANON_KEY', 'product-key')
    globalThis.__KOLVEX_DEMO_HOSTED__ = DEMO
    expect(hostedSettings()).toEqual({ url: 'https://accounts.example.com', anonKey: 'product-key' })
  })

  it("a build that names none takes the demonstration's service, or has none", () => {
    vi.stubEnv('VITE_HOSTED_URL', '')
    vi.stubEnv('VITE_HOSTED_ANON_KEY', '')
    expect(hostedSettings()).toBeNull()
    globalThis.__KOLVEX_DEMO_HOSTED__ = DEMO
    expect(hostedSettings()).toEqual(DEMO)
  })

  // The shell checks the address before it hands it over (app::demo_hosted_script); both sides read
  // one table, each address with the address the pages use, or null where it is refused.
  it.each(demoAddresses)('demonstration address $address', ({ address, pages }) => {
    expect(demoHostedSettings({ url: address, anonKey: 'k' })).toEqual(
      pages === null ? null : { url: pages, anonKey: 'k' },
    )
  })

  it.each([
    ['a loopback port', DEMO, DEMO],
    ['no key', { url: 'http://127.0.0.1:1', anonKey: '' }, null],
    ['a key that is not text', { url: 'http://127.0.0.1:1', anonKey: 1 }, null],
    ['an address that is not text', { url: 1, anonKey: 'k' }, null],
    ['not an object', 'http://127.0.0.1:1', null],
    ['nothing', undefined, null],
  ])('demonstration settings: %s', (_name, value, expected) => {
    expect(demoHostedSettings(value)).toEqual(expected)
  })
})
