// @vitest-environment node
// The timer mirror over the wire: a change made while the realtime connection was down is not
// pushed, so the page reads the row again at each SUBSCRIBED and applies it.
import { afterEach, expect, it, vi } from 'vitest'
import type { ActiveTimerRow } from '../../shared/hosted/port'
import { RealtimeChannels } from '../../shared/hosted/realtime'
import { startFakeHosted, type FakeHosted } from './server.mjs'
import { clientOf, type TestClient } from './testClient'

let fake: FakeHosted | null = null
const clients: TestClient[] = []

afterEach(async () => {
  for (const client of clients.splice(0)) await client.close()
  await fake?.close()
  vi.restoreAllMocks()
})

it('a dropped realtime connection rejoins and the timer row changed meanwhile is applied', async () => {
  fake = await startFakeHosted()
  const id = fake.addUser({ email: 'ada@example.com', password: 'secret-1' }).id
  const page = clientOf(fake)
  const other = clientOf(fake)
  clients.push(page, other)
  await page.service.auth.signInWithPassword('ada@example.com', 'secret-1')
  await other.service.auth.signInWithPassword('ada@example.com', 'secret-1')

  // What the main shell does: apply each pushed row, and read the row again at each SUBSCRIBED.
  const applied: ActiveTimerRow[] = []
  let subscriptions = 0
  const channels = new RealtimeChannels(() => page.service)
  channels.subscribeToTimer(
    id,
    (row) => applied.push(row),
    () => {
      subscriptions += 1
      void page.service.tables.activeTimer.get(id).then((row) => {
        if (row) applied.push(row)
      })
    },
  )
  await vi.waitFor(() => expect(subscriptions).toBe(1), { timeout: 5000 })

  await other.service.tables.activeTimer.upsert({
    id,
    is_running: true,
    jira_issue_key: 'ABC-1',
    start_time: '2026-03-02T09:00:00.000Z',
  })
  await vi.waitFor(() => expect(applied.at(-1)).toMatchObject({ jira_issue_key: 'ABC-1', is_running: true }), {
    timeout: 5000,
  })

  // The service drops the connection; the other machine switches issue before the page is back.
  expect(fake.dropSockets()).toBeGreaterThan(0)
  await other.service.tables.activeTimer.upsert({ id, jira_issue_key: 'ABC-2', start_time: '2026-03-02T10:00:00.000Z' })
  await vi.waitFor(() => expect(subscriptions).toBe(2), { timeout: 10_000 })
  await vi.waitFor(() => expect(applied.at(-1)).toMatchObject({ jira_issue_key: 'ABC-2', is_running: true }), {
    timeout: 5000,
  })
  channels.unsubscribeAll()
}, 20_000)
