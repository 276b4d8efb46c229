// Haptic feedback for the pages: a pointer device with force feedback taps; anywhere else nothing
// happens, and a failure never reaches the caller.
import { hapticFeedback, type HapticPattern } from '../commands/client'

export function triggerHaptic(pattern: HapticPattern = 'alignment'): void {
  hapticFeedback(pattern).catch(() => {})
}
