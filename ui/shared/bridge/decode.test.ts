import { describe, expect, it } from 'vitest'
import { COMMAND_TABLE, type CommandName } from './commands'
import { decodeCall } from './decode'

const error = (name: string, args?: unknown) => {
  const outcome = decodeCall(name, args)
  return outcome.ok ? null : outcome.error
}

describe('the command table', () => {
  it('has the 59 commands, 25 of them tasks', () => {
    const entries = Object.values(COMMAND_TABLE)
    expect(entries).toHaveLength(59)
    expect(entries.filter((entry) => entry.runs === 'task')).toHaveLength(25)
  })
})

describe('decoding as the native dispatcher does', () => {
  it.each<[string, string, unknown, string]>([
    ['unknown name', 'get_config_x', {}, 'Command get_config_x not found'],
    ['name in another case', 'Get_Config', {}, 'Command Get_Config not found'],
    [
      'misspelt key',
      'create_worklog',
      { issueid: '1', startedAtMs: 0, durationSec: 60, comment: null },
      'invalid args `issueId` for command `create_worklog`: command create_worklog missing required key issueId',
    ],
    [
      'first missing key in table order',
      'save_config',
      { baseUrl: 'https://x.atlassian.net' },
      'invalid args `email` for command `save_config`: command save_config missing required key email',
    ],
    [
      'negative duration',
      'create_worklog',
      { issueId: '1', startedAtMs: 0, durationSec: -30, comment: null },
      'invalid args `durationSec` for command `create_worklog`: invalid value: negative integer, expected u64',
    ],
    [
      'fractional duration',
      'create_worklog',
      { issueId: '1', startedAtMs: 0, durationSec: 12.5, comment: null },
      'invalid args `durationSec` for command `create_worklog`: invalid type: floating point, expected u64',
    ],
    [
      'required boolean null',
      'set_tray_available',
      { available: null },
      'invalid args `available` for command `set_tray_available`: invalid type: null, expected a boolean',
    ],
    [
      'required boolean absent',
      'set_tray_available',
      {},
      'invalid args `available` for command `set_tray_available`: command set_tray_available missing required key available',
    ],
    [
      'text given a number',
      'open_url',
      { url: 42 },
      'invalid args `url` for command `open_url`: invalid type: integer, expected a string',
    ],
    [
      'u32 beyond its width',
      'set_daily_goal',
      { hours: 2 ** 32 },
      'invalid args `hours` for command `set_daily_goal`: invalid value: integer out of range, expected u32',
    ],
    [
      'optional u32 of the wrong type',
      'get_recent_issues',
      { limit: '5' },
      'invalid args `limit` for command `get_recent_issues`: invalid type: string, expected u32',
    ],
    [
      'bad channel',
      'refresh_cache',
      { onEvent: '__CHANNEL__:x', issueLimit: null },
      'invalid args `onEvent` for command `refresh_cache`: invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format',
    ],
    [
      'channel that is not a string',
      'refresh_cache',
      { onEvent: 7 },
      'invalid args `onEvent` for command `refresh_cache`: invalid type: integer, expected a string',
    ],
    [
      'channel absent',
      'refresh_cache',
      { issueLimit: 5 },
      'invalid args `onEvent` for command `refresh_cache`: command refresh_cache missing required key onEvent',
    ],
    [
      'i64 beyond its width',
      'update_timer_start',
      { startedAtMs: 2 ** 63 },
      'invalid args `startedAtMs` for command `update_timer_start`: invalid value: integer out of range, expected i64',
    ],
    [
      'array where an object belongs',
      'set_app_icon',
      ['kolvex', true],
      'invalid args `palette` for command `set_app_icon`: command set_app_icon missing required key palette',
    ],
    [
      'issue rows without a summary',
      'upsert_issues_batch',
      { issues: [{ issueKey: 'A-1', issueId: '1' }] },
      'invalid args `issues` for command `upsert_issues_batch`: row 0: missing field `summary`',
    ],
    [
      'an issue row with a number for its id',
      'upsert_issues_batch',
      {
        issues: [
          { issueKey: 'A-1', issueId: '1', summary: 's' },
          { issueKey: 'A-2', issueId: 2, summary: 's' },
        ],
      },
      'invalid args `issues` for command `upsert_issues_batch`: row 1: field `issueId`: invalid type: integer, expected a string',
    ],
    [
      'an issue row as an array of the wrong length',
      'upsert_issues_batch',
      { issues: [['A-1', '1', 's']] },
      'invalid args `issues` for command `upsert_issues_batch`: row 0: invalid length 3, expected struct IssueCacheRow with 16 elements',
    ],
    [
      'optional number as text',
      'save_config',
      { baseUrl: 'b', email: 'e', apiToken: 't', hourlyRate: '12' },
      'invalid args `hourlyRate` for command `save_config`: invalid type: string, expected f64',
    ],
  ])('%s', (_case, name, args, text) => expect(error(name, args)).toBe(text))

  it('never puts an argument value into its text', () => {
    const text = error('test_connection', { baseUrl: 'https://x', email: 'e', apiToken: 12345678 })
    expect(text).toBe('invalid args `apiToken` for command `test_connection`: invalid type: integer, expected a string')
  })

  it.each<[CommandName, unknown, Record<string, unknown>]>([
    ['start_timer', {}, { issueKey: null, issueId: null, startedAtMs: null, comment: null }],
    [
      'update_worklog',
      { issueId: '1', worklogId: 'w', durationSec: 60, startedAtMs: null, comment: 'x' },
      { issueId: '1', worklogId: 'w', durationSec: 60, startedAtMs: null, comment: 'x' },
    ],
    ['get_timer_state', undefined, {}],
    ['get_timer_state', { extra: 1 }, {}],
    ['set_app_icon', { palette: 'kolvex', dark: false }, { palette: 'kolvex', dark: false, mode: null }],
    ['refresh_cache', { onEvent: '__CHANNEL__:7' }, { onEvent: 7, issueLimit: null }],
    ['update_timer_start', { startedAtMs: -1_000 }, { startedAtMs: -1_000 }],
    [
      'save_config',
      { baseUrl: 'b', email: 'e', apiToken: 't', hourlyRate: 12.5, currency: null },
      { baseUrl: 'b', email: 'e', apiToken: 't', hourlyRate: 12.5, currency: null },
    ],
  ])('%s accepts %j', (name, args, decoded) => {
    expect(decodeCall(name, args)).toEqual({ ok: true, command: name, args: decoded })
  })
})
