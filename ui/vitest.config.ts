import react from '@vitejs/plugin-react'
import { defineConfig } from 'vitest/config'
import { readAppVersion } from './tools/appVersion'
import { readHolidayDataVersion } from './tools/holidayDataVersion'
import { PATIENCE_MS } from './test-support/patience'

export default defineConfig({
  plugins: [react()],
  define: {
    __KOLVEX_VERSION__: JSON.stringify(readAppVersion()),
    __HOLIDAY_DATA_VERSION__: JSON.stringify(readHolidayDataVersion()),
  },
  test: {
    // expect.poll ends as soon as its check holds; its own one-second bound is shorter than a
    // browser takes to answer on a loaded machine, so it gets the tests' one bound too.
    expect: { poll: { timeout: PATIENCE_MS } },
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'jsdom',
          include: ['{main,popover,shared,tools,test-support}/**/*.test.{ts,tsx}'],
          setupFiles: ['test-support/setup.ts'],
          // The first render in a file pays for jsdom and the component library's start; on a loaded
          // two-core machine that alone can pass five seconds, and at a load of twice the cores a whole
          // shell test took over 30 s. These bounds only end a test that hangs; a passing test takes
          // what it takes. Fake timers keep the tests' own waits short.
          testTimeout: 120_000,
          hookTimeout: 120_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'e2e',
          environment: 'node',
          include: ['e2e/**/*.e2e.test.ts'],
          fileParallelism: false,
          // Bounds for a scenario that hangs, not waits: at a load of twice the cores a scenario that
          // draws every palette in both colour modes took over a minute.
          testTimeout: 300_000,
          hookTimeout: 120_000,
          // As with the native suites: a scenario that fails is run once more (its hooks too) and
          // fails the run only if it fails twice. Browser, fakes and native core share a machine
          // with the rest of the run, and a loaded machine can miss a recovery's deadline once.
          retry: 1,
        },
      },
      {
        // Measurements in Chromium (`npm run bench:main-window`); never part of the test run.
        extends: true,
        test: {
          name: 'chromium-bench',
          environment: 'node',
          include: ['tools/bench/*.measure.ts'],
          fileParallelism: false,
          testTimeout: 300_000,
          hookTimeout: 300_000,
        },
      },
      {
        // The side-by-side performance run under Xvfb (`scripts/perf-run`); never part of the test run.
        extends: true,
        test: {
          name: 'perf',
          environment: 'node',
          include: ['tools/bench/*.perf.ts'],
          fileParallelism: false,
          testTimeout: 3_600_000,
          hookTimeout: 120_000,
        },
      },
      {
        // The real program under Xvfb (`scripts/capture-real-program`); never part of the test run.
        extends: true,
        test: {
          name: 'real-program',
          environment: 'node',
          include: ['tools/capture/*.capture.ts'],
          fileParallelism: false,
          testTimeout: 600_000,
          hookTimeout: 120_000,
        },
      },
    ],
  },
})
