// The set-up the end-to-end files against the native core share: the fake Jira site as a process,
// seeded with one user (Ann) and the file's issues; a harness over kolvex-test-host with Ann's
// connection saved; after each test both are closed and no page may have reported an error, after
// the file the test pages, the browser and the page server.
import { afterAll, afterEach, beforeAll, expect } from 'vitest'
import { defaultBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { closeBrowser, closeServer, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

export const TEST_HOST = process.env.KOLVEX_TEST_HOST

export const ANN = {
  accountId: 'acc-ann',
  displayName: 'Ann Example',
  emailAddress: 'ann@example.com',
  apiToken: 'secret',
}

/** An issue of the fake site's seed. */
export function seedIssue(id: string, key: string, summary: string, statusCategory = 'indeterminate') {
  return {
    id,
    key,
    updatedMs: 1714987800000,
    fields: { summary, status: { statusCategory: { key: statusCategory } }, issuetype: { name: 'Task' } },
  }
}

export interface ConnectOptions {
  hourlyRate?: number | null
  currency?: string | null
  /** Which pages the harness serves: the file's test pages (the default) or the product's build. */
  serve?: 'test-pages' | 'product'
}

export interface NativeCore {
  /** The file's test pages, built before its first test. */
  readonly pages: TestPages
  /** Starts the fake site and a harness over the native core with Ann's connection saved. */
  connect(options?: ConnectOptions): Promise<{ harness: Harness; jira: FakeJira }>
}

/** Registers the file's hooks; call once at the top of a test file. */
export function nativeCoreFixture({
  issues,
  pages: pageNames,
}: {
  issues: ReturnType<typeof seedIssue>[]
  pages: string[]
}): NativeCore {
  let pages: TestPages | null = null
  let jira: FakeJira | null = null
  let harness: Harness | null = null

  beforeAll(async () => {
    if (TEST_HOST) pages = await buildTestPages(pageNames)
  })

  afterEach(async () => {
    const errors = harness?.pageErrors ?? []
    await harness?.close()
    harness = null
    await jira?.close()
    jira = null
    expect(errors).toEqual([])
  })

  afterAll(async () => {
    await pages?.close()
    pages = null
    await closeBrowser()
    await closeServer()
  })

  return {
    get pages() {
      if (!pages) throw new Error('the test pages are built only against the native core')
      return pages
    },
    async connect({ hourlyRate = null, currency = null, serve = 'test-pages' } = {}) {
      jira = await startFakeJira(fakeJiraExecutable(TEST_HOST!), { users: [ANN], issues })
      harness = await createHarness({
        backend: defaultBackend(),
        site: serve === 'test-pages' ? this.pages : undefined,
      })
      const saved = await harness.backend.call(
        'save_config',
        {
          baseUrl: jira.origin,
          email: ANN.emailAddress,
          apiToken: ANN.apiToken,
          hourlyRate,
          currency,
        },
        () => {},
      )
      expect(saved).toEqual({ ok: true, value: null })
      return { harness, jira }
    },
  }
}
