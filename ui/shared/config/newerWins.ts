// "Newer wins" between a row of the hosted service and the local copy: by the instants the two
// times stand for. Their texts differ in precision and offset ("…09:00:00.5+00:00" from the service,
// "…09:00:00.500Z" from a page), so comparing the texts gives wrong answers.
import { parseInstant } from '../hosted/schemas'

/**
 * Whether the row's time is later than the copy's. A copy without a time always yields; a row
 * without a (readable) time never replaces a copy that has one.
 */
export function isNewer(rowTime: string | null | undefined, copyTime: string | null | undefined): boolean {
  const copy = parseInstant(copyTime)
  if (copy === null) return true
  const row = parseInstant(rowTime)
  return row !== null && row > copy
}
