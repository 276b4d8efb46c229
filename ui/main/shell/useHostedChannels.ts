// The hosted channels of the signed-in user that the main shell keeps open: drafts, favourites and the
// running-timer row. They close at sign-out only. Every stop of the native timer, wherever it was
// made, settles the running-timer row too (useStopSettlesMirror, its one subscriber).
import { useQueryClient } from '@tanstack/react-query'
import { useEffect } from 'react'
import { realtimeChannels } from '../../shared/hosted/realtime'
import { getHosted } from '../../shared/hosted/service'
import { queryKeys } from '../../shared/query/keys'
import { applyRemoteTimer } from '../tracker/timerMirror'
import { useStopSettlesMirror } from '../tracker/useStopSettlesMirror'

export function useHostedChannels(userId: string | null | undefined): void {
  const cache = useQueryClient()
  useEffect(() => {
    if (!userId) return
    realtimeChannels.subscribeToDrafts(userId, () => {
      void cache.invalidateQueries({ queryKey: queryKeys.draftWorklogs })
    })
    realtimeChannels.subscribeToFavorites(userId, () => {
      void cache.invalidateQueries({ queryKey: queryKeys.favorites })
    })
    // The channels outlive this effect (a second subscription of a name is a no-op), so their
    // handlers hold nothing that a remount would make stale.
    const readRow = () => {
      getHosted()
        .tables.activeTimer.get(userId)
        .then(
          (row) => {
            if (row) void applyRemoteTimer(row, cache)
          },
          (error: unknown) => console.debug('[timer-sync] reading the timer row failed:', error),
        )
    }
    realtimeChannels.subscribeToTimer(
      userId,
      (row) => {
        void applyRemoteTimer(row, cache)
      },
      readRow,
    )
    readRow()
  }, [userId, cache])
  useStopSettlesMirror(userId)
}
