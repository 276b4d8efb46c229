// Where the hosted client keeps its session: the settings-store file "auth-session.bin", which the
// native side keeps in the secret store. Nothing goes to the web view's local storage (any script of
// the origin could read it there); when the store cannot be used the session lives in this page's
// memory only, and the user signs in again after a restart.
import { addons, type SettingsStore } from '../bridge'

export const AUTH_SESSION_FILE = 'auth-session.bin'

/** The storage interface the client library calls. */
export interface SessionStorage {
  getItem(key: string): Promise<string | null>
  setItem(key: string, value: string): Promise<void>
  removeItem(key: string): Promise<void>
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('store-timeout')), ms)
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

/**
 * A session storage over a store file. The file is opened once, at the first use; each use waits for
 * the open at most `openTimeoutMs` (10 s) and otherwise falls back to memory. Diagnostics name the
 * key and a value's length, never the value.
 */
export function createShellStorage(open: () => Promise<SettingsStore>, openTimeoutMs = 10_000): SessionStorage {
  const memory = new Map<string, string>()
  let opened: Promise<SettingsStore> | null = null
  const store = () => {
    opened ??= open()
    return withTimeout(opened, openTimeoutMs)
  }

  return {
    async getItem(key) {
      try {
        const value = await (await store()).get(key)
        console.debug(`[sso] getItem ${key}: ${typeof value === 'string' ? `present(len=${value.length})` : 'absent'}`)
        if (typeof value === 'string') return value
      } catch (error) {
        console.warn(`[sso] getItem ${key} failed, using this page's copy:`, error)
      }
      return memory.get(key) ?? null
    },
    async setItem(key, value) {
      memory.set(key, value)
      try {
        const file = await store()
        await file.set(key, value)
        await file.save()
        console.debug(`[sso] setItem ${key} (len=${value.length})`)
      } catch (error) {
        console.warn(`[sso] setItem ${key} (len=${value.length}) failed, kept in this page only:`, error)
      }
    },
    async removeItem(key) {
      memory.delete(key)
      try {
        const file = await store()
        await file.delete(key)
        await file.save()
        console.debug(`[sso] removeItem ${key}`)
      } catch (error) {
        console.warn(`[sso] removeItem ${key} failed:`, error)
      }
    },
  }
}

let pageStorage: SessionStorage | null = null

/** The page's session storage over "auth-session.bin". */
export function shellStorageAdapter(): SessionStorage {
  pageStorage ??= createShellStorage(() => addons.loadStore(AUTH_SESSION_FILE))
  return pageStorage
}
