// Keeps the two sides of the bridge in step: every command of the interface's table is sent to the real
// native dispatcher (kolvex-test-host) with one argument missing or of the wrong kind, and the native
// answer must be the error the interface's model of the decoder predicts. A key renamed, a kind changed
// or a command dropped on one side only shows up here. Only calls that fail decoding are sent, so no
// command runs and the order of the calls does not matter.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { COMMAND_TABLE, type ArgKind, type CommandName } from '../shared/bridge/commands'
import { decodeCall } from '../shared/bridge/decode'
import { defaultBackend, type NativeBackend } from './backend'

/** A value the native decoder accepts for each kind. */
const VALID: Record<ArgKind, unknown> = {
  text: 'KV-1',
  optText: 'note',
  i64: 1_700_000_000_000,
  optI64: 1_700_000_000_000,
  u64: 60,
  u32: 3,
  optU32: 3,
  bool: true,
  optNumber: 12.5,
  issueRows: [],
  channel: '__CHANNEL__:7',
}

/** Values of the wrong kind, or out of the kind's range, for each kind. */
const WRONG: Record<ArgKind, readonly unknown[]> = {
  text: [5, true, { a: 1 }],
  optText: [5, ['x']],
  i64: ['1', 1.5, true],
  optI64: [2.25, 'now'],
  u64: [-1, 0.5, 'sixty'],
  u32: [-3, 2 ** 32, 1.5],
  optU32: [-1, 'ten'],
  bool: ['true', 1],
  optNumber: ['12', false],
  issueRows: [{}, [{ issueKey: 'KV-1', issueId: '1' }], [{ issueKey: 'KV-1', issueId: 1, summary: 's' }]],
  channel: ['channel', 7, '__CHANNEL__:x'],
}

const isOptional = (kind: ArgKind) => kind.startsWith('opt')

interface Case {
  command: CommandName
  args: Record<string, unknown>
  what: string
}

/** Jira ids are digits; the native side refuses any other issue id as soon as it has read it. */
const isIssueIdKey = (key: string) => /^(issueId|oldIssueId|newIssueId)$/.test(key)

function validArgs(command: CommandName): Record<string, unknown> {
  return Object.fromEntries(
    COMMAND_TABLE[command].args.map(([key, kind]) => [
      key,
      isIssueIdKey(key) && (kind === 'text' || kind === 'optText') ? '10001' : VALID[kind],
    ]),
  )
}

function cases(): Case[] {
  const out: Case[] = []
  for (const command of Object.keys(COMMAND_TABLE) as CommandName[]) {
    for (const [key, kind] of COMMAND_TABLE[command].args) {
      if (!isOptional(kind)) {
        const args = validArgs(command)
        delete args[key]
        out.push({ command, args, what: `without ${key}` })
      }
      for (const wrong of WRONG[kind]) {
        out.push({ command, args: { ...validArgs(command), [key]: wrong }, what: `${key} = ${JSON.stringify(wrong)}` })
      }
    }
  }
  return out
}

describe.runIf(Boolean(process.env.KOLVEX_TEST_HOST))(
  'the native dispatcher and the interface agree on every command',
  () => {
    let native: NativeBackend
    beforeAll(() => {
      native = defaultBackend()
    })
    afterAll(async () => {
      await native.close()
    })

    it('answers a bad argument with the error the interface predicts, for every command and argument', async () => {
      const all = cases()
      const mismatches: string[] = []
      for (const { command, args, what } of all) {
        const predicted = decodeCall(command, args)
        // Every case is built to fail decoding; a case that would run the command is a fault of this table.
        expect(predicted.ok, `${command} ${what}`).toBe(false)
        const answer = await native.call(command, args, () => {})
        const expected = predicted.ok ? '' : predicted.error
        if (answer.ok || answer.error !== expected) {
          mismatches.push(`${command} ${what}: native ${JSON.stringify(answer)}, interface "${expected}"`)
        }
      }
      expect(mismatches).toEqual([])
      expect(all.length).toBeGreaterThan(100)
    })

    it("answers a name outside the table as not found, in the interface's words", async () => {
      const predicted = decodeCall('start_timers', {})
      expect(predicted).toEqual({ ok: false, error: 'Command start_timers not found' })
      expect(await native.call('start_timers', {}, () => {})).toEqual(predicted)
    })
  },
)
