// Evaluated by each page script: the release and this build's debug identifier, in the globals that the
// error-reporting client reads to tie reports to the build.
import { RELEASE } from './errorReporting'

declare const __KOLVEX_BUILD_ID__: string

interface ReleaseGlobals {
  SENTRY_RELEASE?: { id: string }
  _sentryDebugIds?: Record<string, string>
}

const globals = globalThis as ReleaseGlobals
globals.SENTRY_RELEASE = { id: RELEASE }
const stack = new Error().stack
if (stack)
  globals._sentryDebugIds = {
    ...globals._sentryDebugIds,
    [stack]: typeof __KOLVEX_BUILD_ID__ === 'string' ? __KOLVEX_BUILD_ID__ : 'dev',
  }
