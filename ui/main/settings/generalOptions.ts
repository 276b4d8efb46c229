// The general settings as local storage keeps them.
import { REINDEX_INTERVAL_STORAGE_KEY } from '../../shared/query/useSyncProgress'

export const REINDEX_INTERVAL_KEY = REINDEX_INTERVAL_STORAGE_KEY

export type ReindexInterval = '15m' | '30m' | '1h' | '2h' | '12h' | '24h'

export const REINDEX_INTERVALS: readonly { value: ReindexInterval; label: string }[] = [
  { value: '15m', label: 'Every 15 minutes' },
  { value: '30m', label: 'Every 30 minutes' },
  { value: '1h', label: 'Every hour' },
  { value: '2h', label: 'Every 2 hours' },
  { value: '12h', label: 'Every 12 hours' },
  { value: '24h', label: 'Every 24 hours' },
]

export const DEFAULT_REINDEX_INTERVAL: ReindexInterval = '1h'

/** The stored interval; anything else counts as the default. */
export function storedReindexInterval(storage: Pick<Storage, 'getItem'> | null): ReindexInterval {
  try {
    const value = storage?.getItem(REINDEX_INTERVAL_KEY)
    return REINDEX_INTERVALS.some((option) => option.value === value)
      ? (value as ReindexInterval)
      : DEFAULT_REINDEX_INTERVAL
  } catch {
    return DEFAULT_REINDEX_INTERVAL
  }
}
