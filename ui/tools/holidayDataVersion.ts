// The public-holiday data's version: the installed date-holidays package's own. The pages' build and
// their tests stamp it into the holiday cache's entries, so data computed by an older library is
// recomputed once a newer one ships.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const PACKAGE_JSON = fileURLToPath(new URL('../node_modules/date-holidays/package.json', import.meta.url))

/** "date-holidays@x.y.z"; throws when the installed package cannot be read. */
export function readHolidayDataVersion(packageJson: string = readFileSync(PACKAGE_JSON, 'utf8')): string {
  const version: unknown = (JSON.parse(packageJson) as { version?: unknown }).version
  if (typeof version !== 'string' || version === '') throw new Error('date-holidays has no version in its package.json')
  return `date-holidays@${version}`
}
