// The daily goal in hours as the native setting holds it: 8 until get_daily_goal answers, then its
// value, replaced by each "daily-goal-changed" above 0. A failed read keeps 8.
import { useEffect, useState } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { getDailyGoal } from '../../shared/commands/client'

export const DEFAULT_DAILY_GOAL_HOURS = 8

export function useDailyGoalHours(): number {
  const [hours, setHours] = useState(DEFAULT_DAILY_GOAL_HOURS)
  useEffect(() => {
    let live = true
    getDailyGoal().then(
      (value) => {
        if (live && typeof value === 'number' && value > 0) setHours(value)
      },
      (error: unknown) => console.warn('[goals] get_daily_goal failed:', error),
    )
    return () => {
      live = false
    }
  }, [])
  useNativeEvent('daily-goal-changed', (value) => {
    if (typeof value === 'number' && value > 0) setHours(value)
  })
  return hours
}
