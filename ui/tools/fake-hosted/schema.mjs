// The tables of the fake service: columns with their database types, keys, owner column (whose value
// must be the requesting user's id), the defaults the database fills in, and for the tables realtime
// publishes their replica identity: what a DELETE's old row carries ('default': the key columns;
// 'full': every column), and so which channel filters a delete can match. The same as
// hosted/migrations (tests/hosted holds them to it).
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i

/** @type {Record<string, {columns: Record<string, string>, key: string[], owner: string, defaults?: Record<string, (now: number) => unknown>, realtime?: 'default' | 'full'}>} */
export const TABLES = {
  profiles: {
    columns: { id: 'uuid', full_name: 'text', phone: 'text', avatar_url: 'text', updated_at: 'timestamptz' },
    key: ['id'],
    owner: 'id',
  },
  active_timer: {
    columns: {
      id: 'uuid',
      is_running: 'bool',
      jira_issue_key: 'text',
      start_time: 'timestamptz',
      updated_at: 'timestamptz',
    },
    key: ['id'],
    owner: 'id',
    defaults: { is_running: () => false },
    realtime: 'default',
  },
  app_configuration: {
    columns: { id: 'uuid', share_theme: 'bool', theme_payload: 'jsonb', updated_at: 'timestamptz' },
    key: ['id'],
    owner: 'id',
    defaults: { share_theme: () => false },
    realtime: 'default',
  },
  goals: {
    columns: { id: 'uuid', daily_hours: 'numeric', working_days: 'int4', updated_at: 'timestamptz' },
    key: ['id'],
    owner: 'id',
  },
  free_days: {
    columns: { user_id: 'uuid', day: 'date' },
    key: ['user_id', 'day'],
    owner: 'user_id',
  },
  draft_worklogs: {
    columns: {
      id: 'uuid',
      user_id: 'uuid',
      started_at: 'timestamptz',
      duration_sec: 'int4',
      comment: 'text',
      created_at: 'timestamptz',
      updated_at: 'timestamptz',
    },
    key: ['id'],
    owner: 'user_id',
    defaults: {
      id: () => globalThis.crypto.randomUUID(),
      created_at: (now) => pgTimestamp(now),
      updated_at: (now) => pgTimestamp(now),
    },
    realtime: 'full',
  },
  favorite_issues: {
    columns: { user_id: 'uuid', issue_key: 'text', issue_id: 'text', summary: 'text', created_at: 'timestamptz' },
    key: ['user_id', 'issue_key'],
    owner: 'user_id',
    defaults: { created_at: (now) => pgTimestamp(now) },
    realtime: 'default',
  },
}

/**
 * A time as the database writes it: up to microseconds, trailing zeros dropped, and a "+00:00"
 * offset ("2026-03-02T09:00:00.12345+00:00", "2026-03-02T09:00:00+00:00").
 */
export function pgTimestamp(ms, micros = 0) {
  const iso = new Date(ms).toISOString() // 2026-03-02T09:00:00.123Z
  const fraction = `${iso.slice(20, 23)}${String(micros).padStart(3, '0')}`.replace(/0+$/, '')
  return `${iso.slice(0, 19)}${fraction === '' ? '' : `.${fraction}`}+00:00`
}

/** A failure the database answers (400 with its code), raised while coercing a value. */
export class DbError extends Error {
  constructor(code, message, status = 400) {
    super(message)
    this.code = code
    this.status = status
  }
}

/** The value stored for a column, as the database would coerce (and refuse) it. */
export function coerce(type, value, column) {
  if (value === null || value === undefined) return null
  const refuse = () => {
    throw new DbError(
      '22P02',
      `invalid input syntax for type ${type}: "${typeof value === 'string' ? value : JSON.stringify(value)}"`,
    )
  }
  switch (type) {
    case 'uuid':
      if (typeof value !== 'string' || !UUID.test(value)) refuse()
      return value.toLowerCase()
    case 'text':
      if (typeof value === 'object') refuse()
      return String(value)
    case 'bool':
      if (typeof value === 'boolean') return value
      if (value === 'true' || value === 't') return true
      if (value === 'false' || value === 'f') return false
      return refuse()
    case 'int4':
      if (typeof value === 'number' && Number.isInteger(value)) return value
      if (typeof value === 'string' && /^-?\d+$/.test(value)) return Number(value)
      return refuse()
    case 'numeric':
      if (typeof value === 'number' && Number.isFinite(value)) return value
      if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value)
      return refuse()
    case 'date': {
      if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(value)) refuse()
      const date = new Date(`${value}T00:00:00Z`)
      if (Number.isNaN(date.getTime()) || date.toISOString().slice(0, 10) !== value) refuse()
      return value
    }
    case 'timestamptz': {
      if (typeof value !== 'string') refuse()
      const match = /\.(\d+)/.exec(value)
      const ms = Date.parse(value.replace(/(\.\d{3})\d+/, '$1'))
      if (Number.isNaN(ms)) refuse()
      const micros = match ? Number((match[1] + '000000').slice(3, 6)) : 0
      return pgTimestamp(ms, micros)
    }
    case 'jsonb':
      return JSON.parse(JSON.stringify(value))
    default:
      throw new DbError('42804', `unknown type of ${column}`)
  }
}

/**
 * The old row a DELETE logs for realtime, as the table's replica identity has it: every column
 * ('full') or the key alone ('default'). A channel's filter can match only what it carries.
 */
export function loggedOldRow(table, old) {
  const spec = TABLES[table]
  if (spec.realtime === 'full') return { ...old }
  return Object.fromEntries(spec.key.map((column) => [column, old[column]]))
}

/** The column list of a change message. */
export function columnsOf(table) {
  return Object.entries(TABLES[table].columns).map(([name, type]) => ({ name, type }))
}
