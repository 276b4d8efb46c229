// The user-data store: the page's small persistent key-value store for caches and offline queues,
// over the settings-store file "user-data.bin". Each page loads the whole file into memory at start;
// reads are synchronous from that copy, writes change it at once and reach the file in the background.
// A value written by one page reaches the other only through the file, at that page's next start.
import type { z } from 'zod'
import { addons, type SettingsStore } from '../bridge'
import { checked } from '../hosted/schemas'

export const USER_DATA_FILE = 'user-data.bin'

export const UDS_KEYS = {
  PROFILE: 'user-profile-cache',
  APP_CONFIG: 'supabase-app-config',
  GOALS: 'supabase-goals',
  FREE_DAYS: 'supabase-free-days',
  HOLIDAYS: 'public-holidays-cache',
  REGION_OVERRIDE: 'holiday-region-override',
  PENDING_DRAFTS: 'pending-drafts-queue',
  /** Hosted ids of replayed queued drafts, by client id, while screens may still show the pending id. */
  PENDING_DRAFTS_REPLAYED: 'pending-drafts-replayed',
  /** Queued draft changes the service refused for good, set aside. */
  PENDING_DRAFTS_REJECTED: 'pending-drafts-rejected',
  CONFIG_QUEUE: 'pending-config-queue',
} as const

export type UdsKey = (typeof UDS_KEYS)[keyof typeof UDS_KEYS]

export interface UserDataStore {
  /** Settles when the start-up load has ended, successfully or not; never rejects. */
  readonly ready: Promise<void>
  /** The value parsed from the in-memory copy; null when absent, empty or not valid JSON. */
  get(key: string): unknown
  /** Replaces the value at once; the file follows in the background. */
  set(key: string, value: unknown): void
  delete(key: string): void
  /** Deletes every key of UDS_KEYS. */
  clear(): void
  /** Settles when every background write issued so far has ended (tests, sign-out). */
  settled(): Promise<void>
}

export interface UserDataStoreOptions {
  /** How long the open may take before the load gives up; 10 s. */
  openTimeoutMs?: number
}

function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(text)), ms)
    promise.then(
      (value) => {
        clearTimeout(timer)
        resolve(value)
      },
      (error: unknown) => {
        clearTimeout(timer)
        reject(error instanceof Error ? error : new Error(String(error)))
      },
    )
  })
}

/** A store over a settings-store file opened by `open`. */
export function createUserDataStore(
  open: () => Promise<SettingsStore>,
  options: UserDataStoreOptions = {},
): UserDataStore {
  const memory = new Map<string, string>()
  let file: SettingsStore | null = null
  // Writes reach the file one after another, in the order they were made.
  let queue: Promise<void> = Promise.resolve()

  const opened = withTimeout(open(), options.openTimeoutMs ?? 10_000, 'user-data-store-timeout')
  const ready = (async () => {
    try {
      file = await opened
      const entries = await file.entries()
      for (const [key, value] of entries) {
        // Keys written earlier in this page's life (before the load ended) are newer than the file.
        if (typeof value === 'string' && !memory.has(key)) memory.set(key, value)
      }
      console.info(`[uds] hydrated — ${memory.size} keys`)
    } catch (error) {
      console.warn('[uds] hydration failed (will fall back to null reads):', error)
    }
  })()

  function background(op: 'set' | 'delete', key: string, write: (store: SettingsStore) => Promise<unknown>): void {
    queue = queue.then(async () => {
      await ready
      if (!file) return
      try {
        await write(file)
        await file.save()
      } catch (error) {
        console.warn(`[uds] ${op}('${key}') disk flush failed:`, error)
      }
    })
  }

  const store: UserDataStore = {
    ready,
    get(key) {
      const text = memory.get(key)
      if (text === undefined || text === '') return null
      try {
        return JSON.parse(text) as unknown
      } catch {
        return null
      }
    },
    set(key, value) {
      const text = JSON.stringify(value ?? null)
      memory.set(key, text)
      background('set', key, (file) => file.set(key, text))
    },
    delete(key) {
      memory.delete(key)
      background('delete', key, (file) => file.delete(key))
    },
    clear() {
      for (const key of Object.values(UDS_KEYS)) store.delete(key)
    },
    settled: () => queue,
  }
  return store
}

/** A store that only lives in memory (tests, and pages without the shell). */
export function createMemoryUserDataStore(initial: Record<string, unknown> = {}): UserDataStore {
  const memory = new Map<string, string>(Object.entries(initial).map(([key, value]) => [key, JSON.stringify(value)]))
  const store: UserDataStore = {
    ready: Promise.resolve(),
    get(key) {
      const text = memory.get(key)
      if (text === undefined || text === '') return null
      try {
        return JSON.parse(text) as unknown
      } catch {
        return null
      }
    },
    set(key, value) {
      memory.set(key, JSON.stringify(value ?? null))
    },
    delete(key) {
      memory.delete(key)
    },
    clear() {
      for (const key of Object.values(UDS_KEYS)) memory.delete(key)
    },
    settled: () => Promise.resolve(),
  }
  return store
}

// ---- the page's store ----------------------------------------------------------------------------

let current: UserDataStore | null = null

function pageStore(): UserDataStore {
  current ??= createUserDataStore(() => addons.loadStore(USER_DATA_FILE))
  return current
}

/** Starts the page's load (at most once); the page renders after `udsReady()`. */
export function startUserData(): Promise<void> {
  return pageStore().ready
}

/** Settles when the page's load has ended, successfully or not. */
export function udsReady(): Promise<void> {
  return pageStore().ready
}

export function udsGet(key: string): unknown {
  return pageStore().get(key)
}

/** The value when it passes the schema; null when absent, and null (logged) when it does not pass. */
export function udsRead<T>(key: string, schema: z.ZodType<T, unknown>): T | null {
  const value = pageStore().get(key)
  return value === null ? null : checked(schema, value, `stored "${key}"`)
}

export function udsSet(key: string, value: unknown): void {
  pageStore().set(key, value)
}

export function udsDelete(key: string): void {
  pageStore().delete(key)
}

/** Settles when every write made so far has reached the file (or failed to). */
export function udsSettled(): Promise<void> {
  return pageStore().settled()
}

export function udsClear(): void {
  pageStore().clear()
}

/** Replaces the page's store (tests); returns the previous one. */
export function setUserDataStore(store: UserDataStore | null): UserDataStore | null {
  const previous = current
  current = store
  return previous
}
