// Checks of what comes from outside the program before it changes local state: the hosted service's
// rows, the relayed browser sign-in result, and values read back from the user-data store. A value
// that fails its check is ignored and logged (never its content: rows can carry secrets).
import { z } from 'zod'
import { PALETTES } from '../theme/palettes'
import type {
  ActiveTimerRow,
  AppConfigurationRow,
  DraftWorklogRow,
  FavoriteIssueRow,
  GoalsRow,
  JiraCredentials,
  ProfileRow,
  ThemePayload,
} from './port'

// The pages' content security policy forbids eval; the checker's compiled fast path would probe
// for it (a reported violation) and is not needed for a few rows.
z.config({ jitless: true })

/** A Jira issue key; it goes into Jira request paths, so nothing else may pass. */
export const ISSUE_KEY_PATTERN = /^[A-Z][A-Z0-9_]*-[1-9][0-9]*$/i

/** A calendar day "YYYY-MM-DD" that exists. */
export const DAY_PATTERN = /^\d{4}-\d{2}-\d{2}$/

export function isValidDay(text: string): boolean {
  if (!DAY_PATTERN.test(text)) return false
  const [y, m, d] = text.split('-').map(Number) as [number, number, number]
  const date = new Date(Date.UTC(y, m - 1, d))
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d
}

/** ms since the epoch of an ISO 8601 text, or null when it does not parse. */
export function parseInstant(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text.trim() === '') return null
  // The service writes microseconds ("…12.123456+00:00"); Date reads at most milliseconds.
  const trimmed = text
    .trim()
    .replace(/(\.\d{3})\d+/, '$1')
    .replace(' ', 'T')
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(trimmed)) return null
  const ms = Date.parse(trimmed)
  return Number.isNaN(ms) ? null : ms
}

const instant = z.string().refine((text) => parseInstant(text) !== null, 'not an ISO 8601 instant')
const optionalInstant = instant
  .nullable()
  .optional()
  .transform((value) => value ?? null)
const optionalText = z
  .string()
  .nullable()
  .optional()
  .transform((value) => value ?? null)

export const PALETTE_IDS: readonly string[] = PALETTES.map((palette) => palette.id)
const MODES = ['light', 'dark', 'system'] as const

/**
 * A shared theme: each part kept only when valid (a palette among the nine, a known mode); an
 * object with neither valid part counts as none.
 */
export function checkThemePayload(value: unknown): ThemePayload | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null
  const raw = value as Record<string, unknown>
  const payload: ThemePayload = {}
  if (typeof raw.palette === 'string' && PALETTE_IDS.includes(raw.palette)) payload.palette = raw.palette
  if (typeof raw.mode === 'string' && (MODES as readonly string[]).includes(raw.mode))
    payload.mode = raw.mode as ThemePayload['mode']
  return payload.palette === undefined && payload.mode === undefined ? null : payload
}

export const profileRowSchema = z.object({
  id: z.string().min(1),
  full_name: optionalText,
  phone: optionalText,
  avatar_url: optionalText,
  updated_at: optionalInstant,
})

export const activeTimerRowSchema = z.object({
  id: z.string().min(1),
  is_running: z.boolean(),
  jira_issue_key: z
    .string()
    .regex(ISSUE_KEY_PATTERN, 'not a Jira issue key')
    .nullable()
    .optional()
    .transform((value) => value ?? null),
  start_time: optionalInstant,
  updated_at: optionalInstant,
})

export const appConfigurationRowSchema = z.object({
  id: z.string().min(1),
  share_theme: z
    .boolean()
    .nullable()
    .optional()
    .transform((value) => value ?? false),
  theme_payload: z.unknown().transform(checkThemePayload),
  updated_at: optionalInstant,
})

export const goalsRowSchema = z.object({
  id: z.string().min(1),
  daily_hours: z.coerce
    .number()
    .min(1)
    .max(24)
    .nullable()
    .optional()
    .transform((value) => value ?? null),
  working_days: z
    .number()
    .int()
    .min(0)
    .max(127)
    .nullable()
    .optional()
    .transform((value) => value ?? null),
  updated_at: optionalInstant,
})

export const freeDayRowSchema = z.object({
  user_id: z.string().min(1),
  day: z.string().refine(isValidDay, 'not a day'),
})

export const draftWorklogRowSchema = z.object({
  id: z.string().min(1),
  user_id: z.string().min(1),
  started_at: instant,
  duration_sec: z.number().int().min(0),
  comment: optionalText,
  created_at: instant,
  updated_at: optionalInstant,
})

export const favoriteIssueRowSchema = z.object({
  user_id: z.string().min(1),
  issue_key: z.string().regex(ISSUE_KEY_PATTERN, 'not a Jira issue key'),
  issue_id: z.union([z.string(), z.number()]).transform(String),
  summary: z.string(),
  created_at: instant,
})

export const jiraCredentialsSchema = z.object({
  atlassian_url: z.string().min(1),
  email: z.string().min(1),
  token: z.string().min(1),
})

/** The browser sign-in result the loopback relay passes on. */
export const relayedSignInSchema = z.union([
  z.object({ code: z.string().min(1), state: z.string().optional() }),
  z.object({
    access_token: z.string().min(1),
    refresh_token: z.string().min(1),
    type: z.string().optional(),
    state: z.string().optional(),
  }),
  z.object({ error: z.string(), error_description: z.string().optional(), state: z.string().optional() }),
])
export type RelayedSignIn = z.infer<typeof relayedSignInSchema>

// Compile-time checks that the checked shapes are the port's.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false
const shapesMatch: [
  Same<z.infer<typeof profileRowSchema>, ProfileRow>,
  Same<z.infer<typeof activeTimerRowSchema>, ActiveTimerRow>,
  Same<z.infer<typeof appConfigurationRowSchema>, AppConfigurationRow>,
  Same<z.infer<typeof goalsRowSchema>, GoalsRow>,
  Same<z.infer<typeof draftWorklogRowSchema>, DraftWorklogRow>,
  Same<z.infer<typeof favoriteIssueRowSchema>, FavoriteIssueRow>,
  Same<z.infer<typeof jiraCredentialsSchema>, JiraCredentials>,
] = [true, true, true, true, true, true, true]
void shapesMatch

/**
 * The value when it passes the schema, else null with a warning that names what and why (the
 * failing fields), never the value.
 */
export function checked<T>(schema: z.ZodType<T, unknown>, value: unknown, what: string): T | null {
  const result = schema.safeParse(value)
  if (result.success) return result.data
  const problems = result.error.issues
    .map((issue) => `${issue.path.join('.') || '(value)'}: ${issue.message}`)
    .join('; ')
  console.warn(`[hosted] ignored an invalid ${what}: ${problems}`)
  return null
}

/** The rows that pass the schema; the others are left out and logged. */
export function checkedRows<T>(schema: z.ZodType<T, unknown>, rows: unknown, what: string): T[] {
  if (!Array.isArray(rows)) {
    console.warn(`[hosted] ignored a ${what} answer that is not a list`)
    return []
  }
  return rows.flatMap((row) => {
    const value = checked(schema, row, what)
    return value === null ? [] : [value]
  })
}
