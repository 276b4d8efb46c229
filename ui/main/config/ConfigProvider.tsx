// The synced settings of the main page: shared appearance, goals, free days and the public-holiday
// region. Shown at once from the copies in the user-data store, brought up to date from the hosted
// service in the background; goals and free-day changes go through the config queue.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { z } from 'zod'
import {
  flushConfigQueue,
  hasQueuedFreeDays,
  hasQueuedGoals,
  queueFreeDayChange,
  queueGoalsChange,
} from '../../shared/config/configQueue'
import { isNewer } from '../../shared/config/newerWins'
import { DEFAULT_WORKING_DAYS } from '../../shared/config/workingDays'
import type { AppConfigurationRow, ColourModeName, ThemePayload } from '../../shared/hosted/port'
import { realtimeChannels } from '../../shared/hosted/realtime'
import { checkThemePayload, isValidDay } from '../../shared/hosted/schemas'
import { getHosted } from '../../shared/hosted/service'
import { applyPalette, writeLocalSetting } from '../../shared/theme/appearance'
import { COLOUR_MODE_STORAGE_KEY } from '../../shared/theme/colourMode'
import { PALETTE_STORAGE_KEY, safeLocalStorage } from '../../shared/theme/palettes'
import { UDS_KEYS, udsRead, udsSet } from '../../shared/uds/userData'
import { useAuth } from '../auth/AuthProvider'

export interface AppConfig {
  shareTheme: boolean
  themePayload: ThemePayload | null
  updatedAt: string | null
}

export interface Goals {
  dailyHours: number
  workingDays: number
  updatedAt: string | null
}

export const DEFAULT_DAILY_HOURS = 8
const NO_APP_CONFIG: AppConfig = { shareTheme: false, themePayload: null, updatedAt: null }
const NO_GOALS: Goals = { dailyHours: DEFAULT_DAILY_HOURS, workingDays: DEFAULT_WORKING_DAYS, updatedAt: null }

const appConfigCopy = z.object({
  shareTheme: z.boolean(),
  themePayload: z.unknown().transform(checkThemePayload),
  updatedAt: z.string().nullable(),
})
const goalsCopy = z.object({
  dailyHours: z.number().min(1).max(24),
  workingDays: z.number().int().min(0).max(127),
  updatedAt: z.string().nullable(),
})
const freeDaysCopy = z.array(z.string().refine(isValidDay))
const regionCopy = z.string().regex(/^[A-Z]{2}$/)

export interface ConfigValue {
  appConfig: AppConfig
  goals: Goals
  freeDays: string[]
  regionOverride: string | null
  setShareTheme: (on: boolean) => void
  syncThemePayload: (palette: string, mode: ColourModeName) => void
  setDailyHoursRemote: (hours: number) => void
  setWorkingDaysRemote: (mask: number) => void
  setRegionOverride: (code: string | null) => void
  addFreeDay: (day: string) => void
  removeFreeDay: (day: string) => void
  isFreeDay: (day: string) => boolean
}

const ConfigContext = createContext<ConfigValue | null>(null)

const readAppConfig = (): AppConfig => udsRead(UDS_KEYS.APP_CONFIG, appConfigCopy) ?? NO_APP_CONFIG
const readGoals = (): Goals => udsRead(UDS_KEYS.GOALS, goalsCopy) ?? NO_GOALS
const readFreeDays = (): string[] => [...(udsRead(UDS_KEYS.FREE_DAYS, freeDaysCopy) ?? [])].sort()
const readRegion = (): string | null => udsRead(UDS_KEYS.REGION_OVERRIDE, regionCopy)

/**
 * Applies a shared palette and mode as another window's change would arrive: local storage, then the
 * window events the theme follows. Parts that equal the local setting change nothing.
 */
export function applyThemePayload(payload: ThemePayload): void {
  const storage = safeLocalStorage()
  if (payload.palette !== undefined && payload.palette !== storage?.getItem(PALETTE_STORAGE_KEY))
    applyPalette(payload.palette)
  if (payload.mode !== undefined && payload.mode !== storage?.getItem(COLOUR_MODE_STORAGE_KEY))
    writeLocalSetting(COLOUR_MODE_STORAGE_KEY, payload.mode)
}

const nowIso = () => new Date().toISOString()

export function ConfigProvider({ children }: { children: ReactNode }) {
  const { user, isInitialized } = useAuth()
  const userId = user?.id ?? null
  const [appConfig, setAppConfigState] = useState<AppConfig>(readAppConfig)
  const [goals, setGoalsState] = useState<Goals>(readGoals)
  const [freeDays, setFreeDaysState] = useState<string[]>(readFreeDays)
  const [regionOverride, setRegionState] = useState<string | null>(readRegion)
  const appConfigRef = useRef(appConfig)
  const goalsRef = useRef(goals)
  const freeDaysRef = useRef(freeDays)

  const setAppConfig = useCallback((next: AppConfig) => {
    appConfigRef.current = next
    setAppConfigState(next)
    udsSet(UDS_KEYS.APP_CONFIG, next)
  }, [])
  const setGoals = useCallback((next: Goals) => {
    goalsRef.current = next
    setGoalsState(next)
    udsSet(UDS_KEYS.GOALS, next)
  }, [])
  const setFreeDays = useCallback((next: string[]) => {
    const sorted = [...next].sort()
    freeDaysRef.current = sorted
    setFreeDaysState(sorted)
    udsSet(UDS_KEYS.FREE_DAYS, sorted)
  }, [])

  // Signed out: back to what the (cleared) copies say.
  useEffect(() => {
    if (userId !== null || !isInitialized) return
    const config = readAppConfig()
    const stored = readGoals()
    const days = readFreeDays()
    appConfigRef.current = config
    goalsRef.current = stored
    freeDaysRef.current = days
    setAppConfigState(config)
    setGoalsState(stored)
    setFreeDaysState(days)
    setRegionState(readRegion())
  }, [userId, isInitialized])

  // The background read, once the restore has ended and whenever the user changes.
  useEffect(() => {
    if (!isInitialized || userId === null) return
    let active = true
    const tables = getHosted().tables
    const failed = (error: unknown) => console.warn('[config] background fetch failed:', error)
    void tables.appConfiguration.get(userId).then((row) => {
      if (!active || !row || !isNewer(row.updated_at, appConfigRef.current.updatedAt)) return
      const next = { shareTheme: row.share_theme, themePayload: row.theme_payload, updatedAt: row.updated_at }
      setAppConfig(next)
      if (next.shareTheme && next.themePayload) applyThemePayload(next.themePayload)
    }, failed)
    void tables.goals.get(userId).then((row) => {
      if (!active || !row || hasQueuedGoals() || !isNewer(row.updated_at, goalsRef.current.updatedAt)) return
      setGoals({
        dailyHours: row.daily_hours ?? DEFAULT_DAILY_HOURS,
        workingDays: row.working_days ?? DEFAULT_WORKING_DAYS,
        updatedAt: row.updated_at,
      })
    }, failed)
    void tables.freeDays.listDays(userId).then((days) => {
      if (!active || hasQueuedFreeDays()) return
      setFreeDays(days)
    }, failed)
    return () => {
      active = false
    }
  }, [isInitialized, userId, setAppConfig, setGoals, setFreeDays])

  // The config channel is open only while sharing is on.
  useEffect(() => {
    if (userId === null || !appConfig.shareTheme) return
    realtimeChannels.subscribeToConfig(userId, (row: AppConfigurationRow) => {
      if (!row.share_theme || !row.theme_payload) return
      applyThemePayload(row.theme_payload)
      setAppConfig({ shareTheme: row.share_theme, themePayload: row.theme_payload, updatedAt: row.updated_at })
    })
    return () => realtimeChannels.unsubscribeFromConfig(userId)
  }, [userId, appConfig.shareTheme, setAppConfig])

  const replay = useCallback(() => {
    flushConfigQueue().catch((error: unknown) => console.warn('[config] replay failed:', error))
  }, [])

  const setShareTheme = useCallback(
    (on: boolean) => {
      const updatedAt = nowIso()
      setAppConfig({ ...appConfigRef.current, shareTheme: on, updatedAt })
      if (userId === null) return
      getHosted()
        .tables.appConfiguration.upsert({ id: userId, share_theme: on, updated_at: updatedAt })
        .catch((error: unknown) => console.warn('[config] setShareTheme upsert failed:', error))
    },
    [userId, setAppConfig],
  )

  const syncThemePayload = useCallback(
    (palette: string, mode: ColourModeName) => {
      if (!appConfigRef.current.shareTheme) return
      const updatedAt = nowIso()
      const themePayload = { palette, mode }
      setAppConfig({ ...appConfigRef.current, themePayload, updatedAt })
      if (userId === null) return
      getHosted()
        .tables.appConfiguration.upsert({
          id: userId,
          share_theme: true,
          theme_payload: themePayload,
          updated_at: updatedAt,
        })
        .catch((error: unknown) => console.warn('[config] syncThemePayload upsert failed:', error))
    },
    [userId, setAppConfig],
  )

  const setDailyHoursRemote = useCallback(
    (hours: number) => {
      const updatedAt = nowIso()
      setGoals({ ...goalsRef.current, dailyHours: hours, updatedAt })
      queueGoalsChange({ dailyHours: hours }, updatedAt)
      replay()
    },
    [setGoals, replay],
  )

  const setWorkingDaysRemote = useCallback(
    (mask: number) => {
      const updatedAt = nowIso()
      setGoals({ ...goalsRef.current, workingDays: mask, updatedAt })
      queueGoalsChange({ workingDays: mask }, updatedAt)
      replay()
    },
    [setGoals, replay],
  )

  const setRegionOverride = useCallback((code: string | null) => {
    const normal = code === null ? null : code.trim().toUpperCase() || null
    setRegionState(normal)
    udsSet(UDS_KEYS.REGION_OVERRIDE, normal)
  }, [])

  const addFreeDay = useCallback(
    (day: string) => {
      if (freeDaysRef.current.includes(day)) return
      setFreeDays([...freeDaysRef.current, day])
      queueFreeDayChange(day, 'add')
      replay()
    },
    [setFreeDays, replay],
  )

  const removeFreeDay = useCallback(
    (day: string) => {
      setFreeDays(freeDaysRef.current.filter((other) => other !== day))
      queueFreeDayChange(day, 'remove')
      replay()
    },
    [setFreeDays, replay],
  )

  const isFreeDay = useCallback((day: string) => freeDays.includes(day), [freeDays])

  const value = useMemo<ConfigValue>(
    () => ({
      appConfig,
      goals,
      freeDays,
      regionOverride,
      setShareTheme,
      syncThemePayload,
      setDailyHoursRemote,
      setWorkingDaysRemote,
      setRegionOverride,
      addFreeDay,
      removeFreeDay,
      isFreeDay,
    }),
    [
      appConfig,
      goals,
      freeDays,
      regionOverride,
      setShareTheme,
      syncThemePayload,
      setDailyHoursRemote,
      setWorkingDaysRemote,
      setRegionOverride,
      addFreeDay,
      removeFreeDay,
      isFreeDay,
    ],
  )

  return <ConfigContext.Provider value={value}>{children}</ConfigContext.Provider>
}

export function useConfig(): ConfigValue {
  const value = useContext(ConfigContext)
  if (!value) throw new Error('useConfig must be used inside <ConfigProvider>')
  return value
}
