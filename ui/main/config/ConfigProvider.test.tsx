import { act } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readConfigQueue } from '../../shared/config/configQueue'
import { renderAuth, resetAuthGlobals, settle } from '../../test-support/authHarness'
import { MemoryHosted } from '../../test-support/memoryHosted'
import { ConfigProvider, useConfig, type ConfigValue } from './ConfigProvider'

let hosted: MemoryHosted
let me: string

beforeEach(async () => {
  for (const level of ['warn', 'info', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  hosted = new MemoryHosted()
  me = hosted.addUser('ada@example.com', 'secret-1')
  await hosted.auth.signInWithPassword('ada@example.com', 'secret-1')
})

afterEach(() => {
  vi.restoreAllMocks()
  resetAuthGlobals()
})

async function renderConfig(uds: Record<string, unknown> = {}) {
  const h = renderAuth<ConfigValue>({
    hosted,
    uds,
    wrap: (children) => <ConfigProvider>{children}</ConfigProvider>,
    read: useConfig,
  })
  await settle(20)
  return h
}

describe('synced configuration', () => {
  it('starts from the copies, then takes newer rows; an older goals row is ignored', async () => {
    hosted.seed('goals', { id: me, daily_hours: 5, working_days: 31, updated_at: '2026-03-01T09:00:00+00:00' })
    hosted.seed('free_days', { user_id: me, day: '2026-03-09' }, { user_id: me, day: '2026-03-02' })
    const copy = { dailyHours: 6, workingDays: 62, updatedAt: '2026-03-02T09:00:00.000Z' }
    const h = await renderConfig({ 'supabase-goals': copy, 'supabase-free-days': ['2026-01-01'] })
    expect(h.extra().goals).toEqual(copy)
    expect(h.extra().freeDays).toEqual(['2026-03-02', '2026-03-09'])
  })

  it('a newer goals row replaces the copy; missing fields read as 8 hours and Monday to Friday', async () => {
    hosted.seed('goals', { id: me, updated_at: '2026-03-03T09:00:00+00:00' })
    const h = await renderConfig({
      'supabase-goals': { dailyHours: 6, workingDays: 31, updatedAt: '2026-03-02T09:00:00.000Z' },
    })
    expect(h.extra().goals).toEqual({ dailyHours: 8, workingDays: 62, updatedAt: '2026-03-03T09:00:00+00:00' })
    expect(h.uds.get('supabase-goals')).toEqual(h.extra().goals)
  })

  it('leaves goals and free days alone while a change of them waits in the queue', async () => {
    hosted.seed('goals', { id: me, daily_hours: 4, working_days: 62, updated_at: '2026-03-03T09:00:00+00:00' })
    hosted.seed('free_days', { user_id: me, day: '2026-03-09' })
    const queue = { goals: { dailyHours: 6, updatedAt: '2026-03-02T09:00:00.000Z' }, freeDays: { '2026-03-04': 'add' } }
    hosted.failNext('goals.upsert', new TypeError('Failed to fetch'))
    const h = await renderConfig({
      'supabase-goals': { dailyHours: 6, workingDays: 62, updatedAt: '2026-03-02T09:00:00.000Z' },
      'supabase-free-days': ['2026-03-04'],
      'pending-config-queue': queue,
    })
    expect(h.extra().goals.dailyHours).toBe(6)
    expect(h.extra().freeDays).toEqual(['2026-03-04'])
  })

  it('two daily-hours changes offline leave one queued change with the second value and time', async () => {
    const h = await renderConfig()
    hosted.offline = true
    act(() => h.extra().setDailyHoursRemote(6))
    await settle(5)
    act(() => h.extra().setDailyHoursRemote(7))
    await settle(5)
    const queued = readConfigQueue().goals
    expect(queued).toEqual({ dailyHours: 7, updatedAt: h.extra().goals.updatedAt })
    expect(h.extra().goals.dailyHours).toBe(7)
    hosted.offline = false
  })

  it('marking a day free and unmarking it offline leaves "remove" queued, and the replay deletes nothing harmful', async () => {
    const h = await renderConfig()
    hosted.offline = true
    act(() => h.extra().addFreeDay('2026-03-04'))
    act(() => h.extra().addFreeDay('2026-03-04'))
    act(() => h.extra().removeFreeDay('2026-03-04'))
    await settle(5)
    expect(readConfigQueue().freeDays).toEqual({ '2026-03-04': 'remove' })
    expect(h.extra().isFreeDay('2026-03-04')).toBe(false)
    hosted.offline = false
    act(() => h.extra().addFreeDay('2026-03-05'))
    await settle(10)
    expect(readConfigQueue().freeDays).toEqual({})
    expect(hosted.tableRows('free_days')).toEqual([{ user_id: me, day: '2026-03-05' }])
  })

  it('stores the region override trimmed and in upper case, locally only', async () => {
    const h = await renderConfig()
    act(() => h.extra().setRegionOverride(' cz '))
    expect(h.extra().regionOverride).toBe('CZ')
    expect(h.uds.get('holiday-region-override')).toBe('CZ')
    act(() => h.extra().setRegionOverride(null))
    expect(h.extra().regionOverride).toBeNull()
  })

  it('with sharing on, a palette chosen on another machine switches palette and mode at once', async () => {
    localStorage.setItem('color-palette', 'kolvex')
    localStorage.setItem('kolvex-color-scheme', 'light')
    const h = await renderConfig()
    expect(hosted.openChannels()).not.toContain(`config-${me}`)
    act(() => h.extra().setShareTheme(true))
    await settle(10)
    expect(hosted.openChannels()).toContain(`config-${me}`)
    const seen: string[] = []
    window.addEventListener('palette-change', (event) => seen.push((event as CustomEvent<string>).detail))
    const storageEvents: (string | null)[] = []
    window.addEventListener('storage', (event) => storageEvents.push(event.key))
    // Another machine shares its theme.
    await hosted.tables.appConfiguration.upsert({
      id: me,
      share_theme: true,
      theme_payload: { palette: 'nordic', mode: 'dark' },
      updated_at: new Date().toISOString(),
    })
    await settle(10)
    expect(localStorage.getItem('color-palette')).toBe('nordic')
    expect(localStorage.getItem('kolvex-color-scheme')).toBe('dark')
    expect(seen).toEqual(['nordic'])
    expect(storageEvents).toEqual(['color-palette', 'kolvex-color-scheme'])
    expect(h.extra().appConfig.themePayload).toEqual({ palette: 'nordic', mode: 'dark' })

    act(() => h.extra().setShareTheme(false))
    await settle(10)
    expect(hosted.openChannels()).not.toContain(`config-${me}`)
  })

  it('ignores an invalid shared palette but keeps a valid mode', async () => {
    localStorage.setItem('color-palette', 'kolvex')
    hosted.seed('app_configuration', {
      id: me,
      share_theme: true,
      theme_payload: { palette: 'javascript:alert(1)', mode: 'dark' },
      updated_at: '2026-03-03T09:00:00+00:00',
    })
    const h = await renderConfig()
    expect(localStorage.getItem('color-palette')).toBe('kolvex')
    expect(localStorage.getItem('kolvex-color-scheme')).toBe('dark')
    expect(h.extra().appConfig).toEqual({
      shareTheme: true,
      themePayload: { mode: 'dark' },
      updatedAt: '2026-03-03T09:00:00+00:00',
    })
  })

  it('syncThemePayload shares only while sharing is on', async () => {
    const h = await renderConfig()
    act(() => h.extra().syncThemePayload('love', 'dark'))
    await settle(5)
    expect(hosted.tableRows('app_configuration')).toEqual([])
    act(() => h.extra().setShareTheme(true))
    act(() => h.extra().syncThemePayload('love', 'dark'))
    await settle(5)
    expect(hosted.tableRows('app_configuration')[0]).toMatchObject({
      share_theme: true,
      theme_payload: { palette: 'love', mode: 'dark' },
    })
  })
})
