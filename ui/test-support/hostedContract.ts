// The behaviour every implementation of the hosted port shares: the in-memory model, and the
// client-library adapter against the loopback fake server. Run by both suites; waits are real (the
// server side cannot use fake timers), so each case polls with vi.waitFor.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  codeIntervalLeft,
  EMAIL_SEND_LIMIT,
  HostedServiceError,
  type AuthEventName,
  type ChannelSpec,
  type ChannelStatus,
  type HostedService,
  type HostedTableName,
  type OtpType,
  type RowChange,
} from '../shared/hosted/port'
import { parseInstant } from '../shared/hosted/schemas'

/** What the suite needs of an implementation besides the port. */
export interface ContractDriver {
  service: HostedService
  /** A confirmed password user; its id. */
  addUser(email: string, password: string, options?: { provider?: string }): Promise<string>
  /** Rows stored as they are, bypassing the service's checks (another machine, a faulty writer). */
  seed(table: HostedTableName, row: Record<string, unknown>): Promise<void>
  /** The stored rows of a table, all users. */
  rows(table: HostedTableName): Promise<Record<string, unknown>[]>
  /** The last one-time code sent to an address. */
  lastCode(email: string, type: OtpType): Promise<string | null>
  /** Plays the browser: follows a provider sign-in address and returns the code of its redirect. */
  authorize(signInUrl: string, email: string): Promise<string>
  /** The realtime connection drops on the service's side. */
  dropChannels(): Promise<void>
  /** The service's clock moves on by ms. */
  advanceClock(ms: number): Promise<void>
  close(): Promise<void>
}

const OTHER = '99999999-9999-4999-8999-999999999999'

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise
  } catch (error) {
    return error
  }
  throw new Error('expected a failure')
}

export function hostedContract(name: string, makeDriver: () => Promise<ContractDriver>): void {
  describe(`hosted service contract: ${name}`, () => {
    let driver: ContractDriver
    let service: HostedService
    let me: string

    beforeEach(async () => {
      vi.spyOn(console, 'warn').mockImplementation(() => {})
      driver = await makeDriver()
      service = driver.service
      me = await driver.addUser('ada@example.com', 'secret-1')
    })

    afterEach(async () => {
      await driver.close()
      vi.restoreAllMocks()
    })

    const signIn = () => service.auth.signInWithPassword('ada@example.com', 'secret-1')

    describe('sign-in', () => {
      it('signs in with a password, reads the session back, announces SIGNED_IN, and signs out', async () => {
        const events: AuthEventName[] = []
        const stop = service.auth.onAuthStateChange((event) => events.push(event))
        const wrong = await rejection(service.auth.signInWithPassword('ada@example.com', 'nope'))
        expect(wrong).toBeInstanceOf(HostedServiceError)
        expect((wrong as Error).message).toBe('Invalid login credentials')

        const answer = await signIn()
        expect(answer.user?.id).toBe(me)
        expect(answer.session?.user.app_metadata.provider).toBe('email')
        expect((await service.auth.getSession())?.user.id).toBe(me)
        await vi.waitFor(() => expect(events).toContain('SIGNED_IN'))

        await service.auth.signOut()
        expect(await service.auth.getSession()).toBeNull()
        await vi.waitFor(() => expect(events).toContain('SIGNED_OUT'))
        stop()
      })

      it('signs up with a phone, refuses a wrong code and a second code within a minute, resends after it, and signs in', async () => {
        const answer = await service.auth.signUp('bob@example.com', 'secret-2', '+420123456789')
        expect(answer).toMatchObject({ session: null, alreadyRegistered: false })
        expect(answer.user?.user_metadata.phone).toBe('+420123456789')
        const first = await driver.lastCode('bob@example.com', 'signup')
        expect(first).toMatch(/^\d{6}$/)
        expect(await rejection(service.auth.verifyOtp('bob@example.com', '000000', 'signup'))).toBeInstanceOf(
          HostedServiceError,
        )

        await driver.advanceClock(30_000)
        const tooSoon = await rejection(service.auth.resendSignupCode('bob@example.com'))
        expect(tooSoon).toMatchObject({ code: EMAIL_SEND_LIMIT, status: 429 })
        expect(codeIntervalLeft(tooSoon)).toBeGreaterThanOrEqual(28)
        expect(codeIntervalLeft(tooSoon)).toBeLessThanOrEqual(30)
        expect(await driver.lastCode('bob@example.com', 'signup')).toBe(first)
        await driver.advanceClock(30_000)
        await service.auth.resendSignupCode('bob@example.com')
        const second = await driver.lastCode('bob@example.com', 'signup')
        const verified = await service.auth.verifyOtp('bob@example.com', second!, 'signup')
        expect(verified.session?.user.email).toBe('bob@example.com')
        expect((await service.auth.signInWithPassword('bob@example.com', 'secret-2')).user?.email).toBe(
          'bob@example.com',
        )
      })

      it('a sign-up for an address with a confirmed account answers like a new one, but makes nothing and sends no code', async () => {
        const answer = await service.auth.signUp('ada@example.com', 'other-secret', '+420123456789')
        expect(answer).toMatchObject({ session: null, alreadyRegistered: true })
        expect(answer.user?.id).not.toBe(me)
        expect(await driver.lastCode('ada@example.com', 'signup')).toBeNull()
        expect((await signIn()).user?.id).toBe(me)
        expect(await rejection(service.auth.signInWithPassword('ada@example.com', 'other-secret'))).toBeInstanceOf(
          HostedServiceError,
        )
      })

      it('recovery codes: one a minute to an address; an address without an account is answered alike', async () => {
        await service.auth.requestPasswordRecovery('ada@example.com')
        const first = await driver.lastCode('ada@example.com', 'recovery')
        expect(
          codeIntervalLeft(await rejection(service.auth.requestPasswordRecovery('ada@example.com'))),
        ).toBeGreaterThan(0)
        expect(await driver.lastCode('ada@example.com', 'recovery')).toBe(first)
        await service.auth.requestPasswordRecovery('nobody@example.com')
        await service.auth.requestPasswordRecovery('nobody@example.com')
        expect(await driver.lastCode('nobody@example.com', 'recovery')).toBeNull()
        await driver.advanceClock(60_000)
        await service.auth.requestPasswordRecovery('ada@example.com')
        expect(await driver.lastCode('ada@example.com', 'recovery')).toMatch(/^\d{6}$/)
      })

      it('signs in through a provider with PKCE, and refuses a forged code', async () => {
        const url = await service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback', {
          access_type: 'offline',
          prompt: 'select_account',
        })
        expect(url).not.toBeNull()
        const params = new URL(url!).searchParams
        expect(params.get('provider')).toBe('google')
        expect(params.get('redirect_to')).toBe('http://127.0.0.1:27420/auth/callback')
        expect(params.get('prompt')).toBe('select_account')
        expect(params.get('code_challenge_method')?.toLowerCase()).toBe('s256')

        const code = await driver.authorize(url!, 'carol@example.com')
        const answer = await service.auth.exchangeCodeForSession(code)
        expect(answer.session?.user.email).toBe('carol@example.com')
        expect(answer.session?.user.app_metadata.provider).toBe('google')
        // A code is good once, and a made-up one is refused.
        await service.auth.signOut()
        await service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback')
        expect(await rejection(service.auth.exchangeCodeForSession(code))).toBeInstanceOf(HostedServiceError)
        await service.auth.providerSignInUrl('google', 'http://127.0.0.1:27420/auth/callback')
        expect(await rejection(service.auth.exchangeCodeForSession('forged-code'))).toBeInstanceOf(HostedServiceError)
        expect(await service.auth.getSession()).toBeNull()
      })

      it('installs a session from a token pair the service issued, and refuses made-up tokens', async () => {
        const { session } = await signIn()
        await service.auth.signOut()
        expect(await rejection(service.auth.setSession('made.up.token', 'made-up'))).toBeInstanceOf(Error)
        expect(await service.auth.getSession()).toBeNull()
        const tokens = (await signIn()).session!
        const installed = await service.auth.setSession(tokens.access_token, tokens.refresh_token)
        expect(installed.user?.id).toBe(session?.user.id)
      })
    })

    describe('tables', () => {
      beforeEach(async () => {
        await signIn()
      })

      it('profiles: no row reads as null; an upsert answers the stored row; others are not visible', async () => {
        await driver.seed('profiles', { id: OTHER, full_name: 'Eve', phone: null, avatar_url: null, updated_at: null })
        expect(await service.tables.profiles.get(me)).toBeNull()
        expect(await service.tables.profiles.get(OTHER)).toBeNull()
        const stored = await service.tables.profiles.upsert({ id: me, full_name: 'Ada', phone: '+420111' })
        expect(stored).toMatchObject({ id: me, full_name: 'Ada', phone: '+420111', avatar_url: null })
        const updated = await service.tables.profiles.upsert({
          id: me,
          full_name: 'Ada L.',
          updated_at: '2026-03-02T09:00:00.000Z',
        })
        expect(updated).toMatchObject({ full_name: 'Ada L.', phone: '+420111' })
        expect((await service.tables.profiles.get(me))?.full_name).toBe('Ada L.')
        expect(await rejection(service.tables.profiles.upsert({ id: OTHER, full_name: 'Mallory' }))).toBeInstanceOf(
          HostedServiceError,
        )
      })

      it('active timer: an upsert changes only the fields given', async () => {
        await service.tables.activeTimer.upsert({
          id: me,
          is_running: true,
          jira_issue_key: 'ABC-1',
          start_time: '2026-03-02T09:00:00.000Z',
          updated_at: '2026-03-02T09:00:00.000Z',
        })
        await service.tables.activeTimer.upsert({ id: me, is_running: false, updated_at: '2026-03-02T10:00:00.000Z' })
        const row = await service.tables.activeTimer.get(me)
        expect(row).toMatchObject({ is_running: false, jira_issue_key: 'ABC-1' })
        // The service writes times in its own form; the instant is what counts.
        expect(parseInstant(row!.start_time)).toBe(Date.parse('2026-03-02T09:00:00.000Z'))
      })

      it.each([
        ['an issue key that is not a Jira key', { jira_issue_key: 'ABC-1/../../x' }],
        ['a start that does not parse', { start_time: 'yesterday' }],
      ])('active timer: a row with %s is ignored', async (_name, bad) => {
        await driver.seed('active_timer', {
          id: me,
          is_running: true,
          jira_issue_key: 'ABC-1',
          start_time: '2026-03-02T09:00:00Z',
          updated_at: null,
          ...bad,
        })
        expect(await service.tables.activeTimer.get(me)).toBeNull()
      })

      it('configuration and goals: upsert and read; missing goal fields read as null; a bad palette is dropped', async () => {
        await service.tables.appConfiguration.upsert({
          id: me,
          share_theme: true,
          theme_payload: { palette: 'love', mode: 'dark' },
          updated_at: '2026-03-02T09:00:00.000Z',
        })
        expect(await service.tables.appConfiguration.get(me)).toMatchObject({
          share_theme: true,
          theme_payload: { palette: 'love', mode: 'dark' },
        })
        await service.tables.appConfiguration.upsert({ id: me, theme_payload: { palette: '<script>', mode: 'light' } })
        expect((await service.tables.appConfiguration.get(me))?.theme_payload).toEqual({ mode: 'light' })

        await driver.seed('goals', { id: me, updated_at: '2026-03-01T00:00:00+00:00' })
        expect(await service.tables.goals.get(me)).toMatchObject({ daily_hours: null, working_days: null })
        await service.tables.goals.upsert({ id: me, daily_hours: 6.5, updated_at: '2026-03-02T09:00:00.000Z' })
        expect(await service.tables.goals.get(me)).toMatchObject({ daily_hours: 6.5, working_days: null })
      })

      it("free days: adding twice and removing a missing day are no errors; only the user's days", async () => {
        await driver.seed('free_days', { user_id: OTHER, day: '2026-03-04' })
        await service.tables.freeDays.add(me, '2026-03-05')
        await service.tables.freeDays.add(me, '2026-03-05')
        await service.tables.freeDays.add(me, '2026-03-02')
        await service.tables.freeDays.remove(me, '2026-12-24')
        expect((await service.tables.freeDays.listDays(me)).sort()).toEqual(['2026-03-02', '2026-03-05'])
        await service.tables.freeDays.remove(me, '2026-03-05')
        expect(await service.tables.freeDays.listDays(me)).toEqual(['2026-03-02'])
        expect(await rejection(service.tables.freeDays.add(OTHER, '2026-03-06'))).toBeInstanceOf(HostedServiceError)
      })

      it('drafts: insert answers the stored row; list newest start first; update and delete by id within the user', async () => {
        await driver.seed('draft_worklogs', {
          id: 'aaaaaaaa-0000-4000-8000-000000000001',
          user_id: OTHER,
          started_at: '2026-03-02T08:00:00Z',
          duration_sec: 60,
          comment: null,
          created_at: '2026-03-02T08:00:00Z',
          updated_at: null,
        })
        const first = await service.tables.drafts.insert(me, {
          started_at: '2026-03-02T09:00:00.000Z',
          duration_sec: 600,
          comment: null,
        })
        expect(first).toMatchObject({ user_id: me, duration_sec: 600, comment: null })
        expect(first.id).not.toBe('')
        expect(Number.isNaN(Date.parse(first.created_at))).toBe(false)
        const second = await service.tables.drafts.insert(me, {
          started_at: '2026-03-02T11:00:00.000Z',
          duration_sec: 120,
          comment: 'notes',
        })
        expect((await service.tables.drafts.list(me)).map((row) => row.id)).toEqual([second.id, first.id])

        await service.tables.drafts.update(me, first.id, {
          duration_sec: 900,
          comment: 'edited',
          updated_at: '2026-03-02T12:00:00.000Z',
        })
        expect((await service.tables.drafts.list(me)).find((row) => row.id === first.id)).toMatchObject({
          duration_sec: 900,
          comment: 'edited',
        })

        // Someone else's draft can neither be seen, changed nor deleted by id.
        await service.tables.drafts.update(me, 'aaaaaaaa-0000-4000-8000-000000000001', { duration_sec: 1 })
        await service.tables.drafts.update(OTHER, 'aaaaaaaa-0000-4000-8000-000000000001', { duration_sec: 1 })
        await service.tables.drafts.delete(OTHER, 'aaaaaaaa-0000-4000-8000-000000000001')
        const theirs = (await driver.rows('draft_worklogs')).find((row) => row.user_id === OTHER)
        expect(theirs?.duration_sec).toBe(60)
        expect(
          await rejection(
            service.tables.drafts.insert(OTHER, { started_at: '2026-03-02T09:00:00Z', duration_sec: 1, comment: null }),
          ),
        ).toBeInstanceOf(HostedServiceError)

        await service.tables.drafts.delete(me, first.id)
        expect((await service.tables.drafts.list(me)).map((row) => row.id)).toEqual([second.id])
      })

      it("favourites: oldest first, removed by key, only the user's", async () => {
        await driver.seed('favorite_issues', {
          user_id: OTHER,
          issue_key: 'ABC-1',
          issue_id: '10001',
          summary: 'Theirs',
          created_at: '2026-01-01T00:00:00Z',
        })
        await service.tables.favorites.add(me, { issue_key: 'ABC-2', issue_id: '10002', summary: 'Second' })
        await new Promise((resolve) => setTimeout(resolve, 5))
        await service.tables.favorites.add(me, { issue_key: 'ABC-1', issue_id: '10001', summary: 'First' })
        expect((await service.tables.favorites.list(me)).map((row) => row.issue_key)).toEqual(['ABC-2', 'ABC-1'])
        await service.tables.favorites.remove(me, 'ABC-1')
        expect((await service.tables.favorites.list(me)).map((row) => row.issue_key)).toEqual(['ABC-2'])
        expect((await driver.rows('favorite_issues')).filter((row) => row.user_id === OTHER)).toHaveLength(1)
        expect(
          await rejection(service.tables.favorites.add(OTHER, { issue_key: 'ABC-3', issue_id: '3', summary: 'x' })),
        ).toBeInstanceOf(HostedServiceError)
      })

      it('without a session nothing is read and nothing is written', async () => {
        await service.tables.favorites.add(me, { issue_key: 'ABC-2', issue_id: '10002', summary: 'Second' })
        await service.auth.signOut()
        expect(await service.tables.favorites.list(me)).toEqual([])
        expect(
          await rejection(
            service.tables.drafts.insert(me, { started_at: '2026-03-02T09:00:00Z', duration_sec: 1, comment: null }),
          ),
        ).toBeInstanceOf(HostedServiceError)
      })
    })

    describe('credential procedures', () => {
      beforeEach(async () => {
        await signIn()
      })

      it('store, read and delete the Jira connection of the signed-in user only', async () => {
        expect(await service.procedures.getJiraCredentials(me)).toBeNull()
        const credentials = {
          atlassian_url: 'https://acme.atlassian.net',
          email: 'ada@example.com',
          token: 'jira-token',
        }
        await service.procedures.upsertJiraCredentials(me, credentials)
        expect(await service.procedures.getJiraCredentials(me)).toEqual(credentials)
        for (const call of [
          service.procedures.getJiraCredentials(OTHER),
          service.procedures.upsertJiraCredentials(OTHER, credentials),
          service.procedures.deleteJiraCredentials(OTHER),
        ])
          expect(await rejection(call)).toBeInstanceOf(HostedServiceError)
        await service.procedures.deleteJiraCredentials(me)
        expect(await service.procedures.getJiraCredentials(me)).toBeNull()
      })
    })

    describe('realtime', () => {
      beforeEach(async () => {
        await signIn()
      })

      it("reports SUBSCRIBED, pushes the user's changes only, and comes back after a drop", async () => {
        const changes: RowChange[] = []
        const statuses: ChannelStatus[] = []
        const channel = service.realtime.open(
          `timer-${me}`,
          { table: 'active_timer', event: '*', filter: `id=eq.${me}` },
          (change) => changes.push(change),
          (status) => statuses.push(status),
        )
        await vi.waitFor(() => expect(statuses).toContain('SUBSCRIBED'), { timeout: 5000 })

        await driver.seed('active_timer', {
          id: OTHER,
          is_running: true,
          jira_issue_key: 'ABC-9',
          start_time: null,
          updated_at: null,
        })
        await service.tables.activeTimer.upsert({
          id: me,
          is_running: true,
          jira_issue_key: 'ABC-1',
          start_time: '2026-03-02T09:00:00.000Z',
        })
        await vi.waitFor(() => expect(changes).toHaveLength(1), { timeout: 5000 })
        expect(changes[0]).toMatchObject({
          eventType: 'INSERT',
          new: { id: me, jira_issue_key: 'ABC-1', is_running: true },
        })

        const subscribedBefore = statuses.filter((status) => status === 'SUBSCRIBED').length
        await driver.dropChannels()
        await vi.waitFor(
          () => expect(statuses.filter((status) => status === 'SUBSCRIBED').length).toBe(subscribedBefore + 1),
          { timeout: 10_000 },
        )
        await service.tables.activeTimer.upsert({ id: me, is_running: false })
        await vi.waitFor(() => expect(changes).toHaveLength(2), { timeout: 5000 })
        expect(changes[1]).toMatchObject({ eventType: 'UPDATE', new: { is_running: false, jira_issue_key: 'ABC-1' } })

        await channel.close()
        await service.tables.activeTimer.upsert({ id: me, is_running: true })
        await new Promise((resolve) => setTimeout(resolve, 200))
        expect(changes).toHaveLength(2)
      })

      it("a channel for updates only does not push inserts; deletes of the user's rows arrive", async () => {
        const config: RowChange[] = []
        const drafts: RowChange[] = []
        const statuses: string[] = []
        const a = service.realtime.open(
          `config-${me}`,
          { table: 'app_configuration', event: 'UPDATE', filter: `id=eq.${me}` },
          (change) => config.push(change),
          (status) => statuses.push(`config:${status}`),
        )
        const b = service.realtime.open(
          `drafts-${me}`,
          { table: 'draft_worklogs', event: '*', filter: `user_id=eq.${me}` },
          (change) => drafts.push(change),
          (status) => statuses.push(`drafts:${status}`),
        )
        await vi.waitFor(
          () => expect(statuses).toEqual(expect.arrayContaining(['config:SUBSCRIBED', 'drafts:SUBSCRIBED'])),
          { timeout: 5000 },
        )

        await service.tables.appConfiguration.upsert({ id: me, share_theme: true })
        await service.tables.appConfiguration.upsert({ id: me, theme_payload: { palette: 'nordic', mode: 'dark' } })
        const draft = await service.tables.drafts.insert(me, {
          started_at: '2026-03-02T09:00:00Z',
          duration_sec: 60,
          comment: null,
        })
        await service.tables.drafts.delete(me, draft.id)
        await vi.waitFor(() => expect(drafts.map((change) => change.eventType)).toEqual(['INSERT', 'DELETE']), {
          timeout: 5000,
        })
        await vi.waitFor(() => expect(config).toHaveLength(1), { timeout: 5000 })
        expect(config[0]!.new).toMatchObject({ share_theme: true, theme_payload: { palette: 'nordic', mode: 'dark' } })
        await a.close()
        await b.close()
      })

      it('a delete reaches a filter only on a column its table logs for deletes; unpublished tables push nothing', async () => {
        // Favourites log their key (user_id, issue_key) for a delete, drafts their whole row; goals
        // are not published at all.
        const heard: Record<string, string[]> = {
          favouritesByUser: [],
          favouritesByIssueId: [],
          draftsByComment: [],
          goals: [],
        }
        const statuses: string[] = []
        const listen = (name: string, spec: ChannelSpec) =>
          service.realtime.open(
            `${name}-${me}`,
            spec,
            (change) => heard[name]!.push(change.eventType),
            (status) => statuses.push(`${name}:${status}`),
          )
        const channels = [
          listen('favouritesByUser', { table: 'favorite_issues', event: '*', filter: `user_id=eq.${me}` }),
          listen('favouritesByIssueId', { table: 'favorite_issues', event: '*', filter: 'issue_id=eq.10001' }),
          listen('draftsByComment', { table: 'draft_worklogs', event: '*', filter: 'comment=eq.note' }),
          listen('goals', { table: 'goals', event: '*', filter: `id=eq.${me}` }),
        ]
        await vi.waitFor(() => expect(statuses.filter((status) => status.endsWith(':SUBSCRIBED'))).toHaveLength(4), {
          timeout: 5000,
        })

        await service.tables.favorites.add(me, { issue_key: 'ABC-1', issue_id: '10001', summary: 'First' })
        await service.tables.favorites.remove(me, 'ABC-1')
        await service.tables.goals.upsert({ id: me, daily_hours: 7 })
        const draft = await service.tables.drafts.insert(me, {
          started_at: '2026-03-02T09:00:00Z',
          duration_sec: 60,
          comment: 'note',
        })
        await service.tables.drafts.delete(me, draft.id)
        // Changes arrive in order: once the draft's delete is here, everything before it is too.
        await vi.waitFor(() => expect(heard.draftsByComment).toEqual(['INSERT', 'DELETE']), { timeout: 5000 })
        expect(heard.favouritesByUser).toEqual(['INSERT', 'DELETE'])
        expect(heard.favouritesByIssueId).toEqual(['INSERT'])
        expect(heard.goals).toEqual([])
        for (const channel of channels) await channel.close()
      })
    })
  })
}
