// The main page's one subscriber of "timer-stopped" for the account's running-timer row: every run
// that leaves the local timer, wherever it was stopped, dropped or discarded, has its row settled
// (settleMirrorAfterStop). No stop button writes the row itself.
import { useQueryClient } from '@tanstack/react-query'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { settleMirrorAfterStop } from './timerMirror'

/** Settles the signed-in user's row after each run that leaves the timer; nothing without a user. */
export function useStopSettlesMirror(userId: string | null | undefined): void {
  const cache = useQueryClient()
  useNativeEvent('timer-stopped', (startedAtMs) => {
    if (userId) void settleMirrorAfterStop(userId, cache, startedAtMs)
  })
}
