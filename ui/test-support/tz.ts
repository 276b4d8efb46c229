// Runs a part of a test in a time zone: Node on Linux reads TZ again when it is set at run time.
import { afterEach } from 'vitest'

const original = process.env.TZ

/** Sets the zone until the end of the test. */
export function useTimeZone(zone: string): void {
  process.env.TZ = zone
}

afterEach(() => {
  if (original === undefined) delete process.env.TZ
  else process.env.TZ = original
})

/** Three zones the date rules are checked in: east of UTC, west of it, and UTC itself. */
export const THREE_ZONES = ['Europe/Prague', 'America/New_York', 'UTC'] as const
