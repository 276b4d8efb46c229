// @vitest-environment node
import { hostedContract } from '../../test-support/hostedContract'
import { startFakeHosted } from './server.mjs'
import { clientOf, followSignIn } from './testClient'

hostedContract('client library against the loopback fake server', async () => {
  let offset = 0
  const fake = await startFakeHosted({ now: () => Date.now() + offset })
  const page = clientOf(fake)
  return {
    service: page.service,
    addUser: async (email, password, options) => fake.addUser({ email, password, ...options }).id,
    seed: async (table, row) => {
      fake.rows.get(table)!.push(structuredClone(row))
    },
    rows: async (table) => structuredClone(fake.rows.get(table)!),
    lastCode: async (email, type) =>
      fake.sentCodes.filter((code) => code.email === email && code.type === type).at(-1)?.code ?? null,
    authorize: (url, email) => followSignIn(fake, url, email),
    dropChannels: async () => {
      fake.dropSockets()
    },
    advanceClock: async (ms) => {
      offset += ms
    },
    close: async () => {
      await page.close()
      await fake.close()
    },
  }
})
