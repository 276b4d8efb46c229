// The JSON-lines client against the same protocol served by the TS model, over real streams and a
// real child process, so the relay to the native test host is exercised before that host exists.
import { PassThrough } from 'node:stream'
import { describe, expect, it } from 'vitest'
import { FakeNative } from '../tools/fake-native/model'
import { testHostBackend } from './backend'
import { jsonLinesBackend, serveJsonLines } from './jsonLines'

describe.skipIf(Boolean(process.env.KOLVEX_TEST_HOST))('the JSON-lines relay', () => {
  it('answers calls, error texts, events and channel messages', async () => {
    const toHost = new PassThrough()
    const fromHost = new PassThrough()
    const issues = Array.from({ length: 150 }, (_, i) => ({
      issueKey: `KV-${i}`,
      issueId: String(i),
      summary: `Issue ${i}`,
    }))
    serveJsonLines(
      new FakeNative({ issues, config: { baseUrl: 'https://kv.example', email: 'e', apiToken: 't' } }),
      toHost,
      fromHost,
    )
    const backend = jsonLinesBackend(toHost, fromHost)
    const events: unknown[] = []
    backend.onEvent((name, payload) => events.push([name, payload]))
    const channel: unknown[] = []

    expect(await backend.call('has_config', {}, () => {})).toEqual({ ok: true, value: true })
    expect(await backend.call('set_daily_goal', { hours: 0 }, () => {})).toEqual({
      ok: false,
      error: 'daily goal must be between 1 and 14 hours',
    })
    expect(await backend.call('set_daily_goal', { hours: 5 }, () => {})).toEqual({ ok: true, value: null })
    expect(
      await backend.call('refresh_cache', { onEvent: '__CHANNEL__:3', issueLimit: null }, (id, message) =>
        channel.push([id, message]),
      ),
    ).toEqual({ ok: true, value: null })
    expect(events).toEqual([['daily-goal-changed', 5]])
    expect(channel).toEqual([
      [3, { synced: 100, done: false, error: null }],
      [3, { synced: 150, done: false, error: null }],
      [3, { synced: 150, done: true, error: null }],
    ])
    await backend.close()
  })

  it('settles pending calls when the host ends', async () => {
    const backend = testHostBackend('/bin/sh', ['-c', 'read line; exit 0'])
    expect(await backend.call('get_timer_state', {}, () => {})).toEqual({
      ok: false,
      error: 'the native test host ended',
    })
    await backend.close()
  })
})
