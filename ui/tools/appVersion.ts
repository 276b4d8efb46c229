// The application's version has one source: the project line of the native build's CMakeLists.txt.
// The pages' build and their tests read it from there, so error reports, the About dialog and the
// update check can never name another version than the native side does.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const CMAKE_LISTS = fileURLToPath(new URL('../../CMakeLists.txt', import.meta.url))

/** The version in `project(kolvex VERSION x.y.z ...)`; throws when the line cannot be read. */
export function readAppVersion(cmakeLists: string = readFileSync(CMAKE_LISTS, 'utf8')): string {
  const match = /^project\(\s*kolvex\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmakeLists)
  if (!match?.[1]) throw new Error('the project version is missing from CMakeLists.txt')
  return match[1]
}
