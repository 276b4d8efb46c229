import { afterEach, describe, expect, it, vi } from 'vitest'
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

  it.each([
    ['a loopback port', DEMO, DEMO],
    ['another host', { url: 'http://example.com:54321', anonKey: 'k' }, null],
    ['a user part naming another host', { url: 'http://127.0.0.1:1@example.com', anonKey: 'k' }, null],
    ['a path', { url: 'http://127.0.0.1:1/x', anonKey: 'k' }, null],
    ['https', { url: 'https://127.0.0.1:1', anonKey: 'k' }, null],
    ['no key', { url: 'http://127.0.0.1:1', anonKey: '' }, null],
    ['not an object', 'http://127.0.0.1:1', null],
    ['nothing', undefined, null],
  ])('demonstration settings: %s', (_name, value, expected) => {
    expect(demoHostedSettings(value)).toEqual(expected)
  })
})
