// Reads Vitest JSON reports, prints "N passed, N failed" and exits non-zero when anything failed.
// Usage: node summarize-results.mjs <extra-failures> <report.json>...
import { existsSync, readFileSync } from 'node:fs'

const [extraFailures, ...reports] = process.argv.slice(2)
let passed = 0
let failed = Number(extraFailures) || 0
for (const path of reports) {
  if (!existsSync(path)) {
    console.error(`test-ui: no results in ${path} (the runner did not finish)`)
    failed += 1
    continue
  }
  const report = JSON.parse(readFileSync(path, 'utf8'))
  passed += report.numPassedTests ?? 0
  failed += report.numFailedTests ?? 0
  // A file that failed to load counts as a failure even though none of its tests ran.
  for (const file of report.testResults ?? []) {
    if (file.status === 'failed' && (file.assertionResults ?? []).length === 0) failed += 1
  }
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed > 0 ? 1 : 0)
