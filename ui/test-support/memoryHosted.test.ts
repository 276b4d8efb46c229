import { hostedContract } from './hostedContract'
import { MemoryHosted } from './memoryHosted'

hostedContract('in-memory model', async () => {
  let offset = 0
  const hosted = new MemoryHosted({ now: () => Date.now() + offset })
  return {
    service: hosted,
    addUser: async (email, password, options) => hosted.addUser(email, password, options),
    seed: async (table, row) => hosted.seed(table, row),
    rows: async (table) => hosted.tableRows(table),
    lastCode: async (email, type) => hosted.lastCode(email, type),
    authorize: async (_url, email) => hosted.authorize(email),
    dropChannels: async () => hosted.dropChannels(),
    advanceClock: async (ms) => {
      offset += ms
    },
    close: async () => {},
  }
})
