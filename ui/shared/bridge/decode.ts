// The native dispatcher's argument decoding, with its exact error texts, for the fake native side.
// Arguments are read in the table's order and the first failure wins; keys a command does not name
// are ignored; an argument object that is not an object counts as every key missing. Values never
// appear in the texts (an API token is an argument), except a malformed channel reference.
import { CHANNEL_PREFIX } from './channel'
import { COMMAND_TABLE, isCommandName, type ArgKind, type CommandName } from './commands'

export type DecodeOutcome =
  { ok: true; command: CommandName; args: Record<string, unknown> } | { ok: false; error: string }

const I64_LIMIT = 2 ** 63
const U64_LIMIT = 2 ** 64
const U32_LIMIT = 2 ** 32

/** "Command {} not found": the answer to a name outside the table. */
export function commandNotFound(name: string): string {
  return `Command ${name} not found`
}

/** "Command {} not allowed by ACL": the answer to a call the admission check refuses. */
export function commandNotAllowed(name: string): string {
  return `Command ${name} not allowed by ACL`
}

/** "invalid args `{key}` for command `{cmd}`: {reason}". */
export function invalidArgs(key: string, command: string, reason: string): string {
  return `invalid args \`${key}\` for command \`${command}\`: ${reason}`
}

/** "command {cmd} missing required key {key}". */
export function missingKey(command: string, key: string): string {
  return `command ${command} missing required key ${key}`
}

/** The JSON reader's name for the type of a value, as its mismatch texts use it. */
export function jsonTypeName(value: unknown): string {
  if (value === null) return 'null'
  if (typeof value === 'boolean') return 'boolean'
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'floating point'
  if (typeof value === 'string') return 'string'
  if (Array.isArray(value)) return 'sequence'
  return 'map'
}

/** "invalid type: {found}, expected {expected}". */
export function invalidType(value: unknown, expected: string): string {
  return `invalid type: ${jsonTypeName(value)}, expected ${expected}`
}

/**
 * An integer outside the argument's range: "invalid value: negative integer, expected {expected}" for
 * a negative one, "invalid value: integer out of range, expected {expected}" for one beyond the width.
 */
export function invalidIntegerValue(value: number, expected: string): string {
  return `invalid value: ${value < 0 ? 'negative integer' : 'integer out of range'}, expected ${expected}`
}

/** "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format". */
export function invalidChannel(value: string): string {
  return `invalid channel value \`${value}\`, expected a string in the \`${CHANNEL_PREFIX}ID\` format`
}

type Read = { ok: true; value: unknown } | { ok: false; reason: string }

function readInteger(value: unknown, expected: 'i64' | 'u64' | 'u32'): Read {
  if (typeof value !== 'number' || !Number.isInteger(value)) return { ok: false, reason: invalidType(value, expected) }
  const inRange =
    expected === 'i64'
      ? value >= -I64_LIMIT && value < I64_LIMIT
      : value >= 0 && value < (expected === 'u64' ? U64_LIMIT : U32_LIMIT)
  return inRange ? { ok: true, value } : { ok: false, reason: invalidIntegerValue(value, expected) }
}

/** The row's fields in the order of its array form, with their kinds; the first three are required. */
const ROW_FIELDS: readonly (readonly [string, 'text' | 'i64'])[] = [
  ['issueKey', 'text'],
  ['issueId', 'text'],
  ['summary', 'text'],
  ['statusCategory', 'text'],
  ['priorityOrder', 'i64'],
  ['assigneeEmail', 'text'],
  ['assigneeAccountId', 'text'],
  ['parentKey', 'text'],
  ['parentSummary', 'text'],
  ['issueType', 'text'],
  ['timeSpent', 'i64'],
  ['aggregateTimeSpent', 'i64'],
  ['timeOriginalEstimate', 'i64'],
  ['timeEstimate', 'i64'],
  ['epicKey', 'text'],
  ['epicSummary', 'text'],
]
const ROW_REQUIRED_COUNT = 3

/** One row, as an object or as an array of all sixteen values; the reason names the field. */
function readIssueRow(row: unknown): string | null {
  let values: unknown[]
  if (Array.isArray(row)) {
    if (row.length !== ROW_FIELDS.length) {
      return `invalid length ${row.length}, expected struct IssueCacheRow with ${ROW_FIELDS.length} elements`
    }
    values = row
  } else if (row !== null && typeof row === 'object') {
    const record = row as Record<string, unknown>
    values = ROW_FIELDS.map(([key]) => (Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined))
  } else {
    return invalidType(row, 'struct IssueCacheRow')
  }
  for (const [index, [key, kind]] of ROW_FIELDS.entries()) {
    const field = values[index]
    if (index < ROW_REQUIRED_COUNT && (field === undefined || field === null)) {
      return field === undefined ? `missing field \`${key}\`` : invalidType(field, 'a string')
    }
    if (field === undefined || field === null) continue
    if (kind === 'text') {
      if (typeof field !== 'string') return `field \`${key}\`: ${invalidType(field, 'a string')}`
    } else {
      const read = readInteger(field, 'i64')
      if (!read.ok) return `field \`${key}\`: ${read.reason}`
    }
  }
  return null
}

function readIssueRows(value: unknown): Read {
  if (!Array.isArray(value)) return { ok: false, reason: invalidType(value, 'a sequence') }
  for (const [index, row] of value.entries()) {
    const reason = readIssueRow(row)
    if (reason !== null) return { ok: false, reason: `row ${index}: ${reason}` }
  }
  return { ok: true, value }
}

function readPresent(value: unknown, kind: ArgKind): Read {
  switch (kind) {
    case 'text':
    case 'optText':
      return typeof value === 'string' ? { ok: true, value } : { ok: false, reason: invalidType(value, 'a string') }
    case 'i64':
    case 'optI64':
      return readInteger(value, 'i64')
    case 'u64':
      return readInteger(value, 'u64')
    case 'u32':
    case 'optU32':
      return readInteger(value, 'u32')
    case 'bool':
      return typeof value === 'boolean' ? { ok: true, value } : { ok: false, reason: invalidType(value, 'a boolean') }
    case 'optNumber':
      return typeof value === 'number' ? { ok: true, value } : { ok: false, reason: invalidType(value, 'f64') }
    case 'issueRows':
      return readIssueRows(value)
    case 'channel': {
      if (typeof value !== 'string') return { ok: false, reason: invalidType(value, 'a string') }
      const match = value.startsWith(CHANNEL_PREFIX) ? /^\d+$/.exec(value.slice(CHANNEL_PREFIX.length)) : null
      return match ? { ok: true, value: Number(match[0]) } : { ok: false, reason: invalidChannel(value) }
    }
  }
}

function isOptional(kind: ArgKind): boolean {
  return kind === 'optText' || kind === 'optI64' || kind === 'optU32' || kind === 'optNumber'
}

/**
 * Decodes one call as the native dispatcher does: the name must be one of the 55 (exact case),
 * then each argument in table order. A channel argument decodes to its number.
 */
export function decodeCall(name: string, rawArgs: unknown): DecodeOutcome {
  if (!isCommandName(name)) return { ok: false, error: commandNotFound(name) }
  const object =
    rawArgs !== null && typeof rawArgs === 'object' && !Array.isArray(rawArgs)
      ? (rawArgs as Record<string, unknown>)
      : {}
  const args: Record<string, unknown> = {}
  for (const [key, kind] of COMMAND_TABLE[name].args) {
    const present = Object.prototype.hasOwnProperty.call(object, key) && object[key] !== undefined
    const value = present ? object[key] : undefined
    if (!present || (value === null && isOptional(kind))) {
      if (isOptional(kind)) {
        args[key] = null
        continue
      }
      return { ok: false, error: invalidArgs(key, name, missingKey(name, key)) }
    }
    const read = readPresent(value, kind)
    if (!read.ok) return { ok: false, error: invalidArgs(key, name, read.reason) }
    args[key] = read.value
  }
  return { ok: true, command: name, args }
}
