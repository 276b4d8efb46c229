// The day drawer, its fill-gap form and the reports screen in Chromium against the real native core
// (kolvex-test-host) and the fake Jira site: a gap filled with a double click on save books one
// worklog in Jira; an export of the month is caught as a download and read back by an independent
// reader (openpyxl), and a second export of the same month does not replace the first.
import type { Download } from 'playwright-core'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import type { FakeJira } from './fakeJira'
import type { Harness } from './harness'
import { seedIssue, TEST_HOST, nativeCoreFixture } from './nativeCore'

const core = nativeCoreFixture({
  issues: [
    seedIssue('10001', 'KOL-1', 'Fix the login page'),
    seedIssue('10002', 'KOL-2', '=HYPERLINK("http://x","y")\u0001'),
  ],
  pages: ['day-reports.html'],
})

function hasOpenpyxl(): boolean {
  try {
    execFileSync('/usr/bin/python3', ['-c', 'import openpyxl'], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}

const folders: string[] = []
let jira: FakeJira | null = null

afterAll(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true })
})

async function connected(): Promise<Harness> {
  const started = await core.connect({ hourlyRate: 40, currency: 'EUR' })
  jira = started.jira
  // The issues indexed, so that every worklog's issue is known by its key.
  expect(
    await started.harness.backend.call('refresh_cache', { onEvent: '__CHANNEL__:1', issueLimit: null }, () => {}),
  ).toEqual({ ok: true, value: null })
  return started.harness
}

const book = (h: Harness, issueId: string, start: Date, minutes: number) =>
  h.backend.call(
    'create_worklog',
    { issueId, startedAtMs: start.getTime(), durationSec: minutes * 60, comment: null },
    () => {},
  )

async function worklogPosts(): Promise<number> {
  return (await jira!.requests()).filter(
    (request) => request.method === 'POST' && /\/issue\/[^/]+\/worklog/.test(request.target),
  ).length
}

describe.skipIf(!TEST_HOST)('the day drawer and the reports against the native core', () => {
  it('fills a gap from the drawer: a double click on save books one worklog in Jira', async () => {
    const h = await connected()
    expect(await book(h, '10001', new Date(2026, 2, 2, 9, 0), 60)).toEqual({ ok: true, value: null })
    expect(await book(h, '10001', new Date(2026, 2, 2, 10, 20), 40)).toEqual({ ok: true, value: null })
    await expect.poll(worklogPosts, { timeout: 20_000 }).toBe(2)

    const page = await h.open(
      `${core.pages.url('day-reports.html')}?view=day&date=2026-03-02&holiday=Founders%20Day`,
      '[data-testid="day-page"]',
    )
    await page.waitForSelector('[data-testid="gap-marker"]', { timeout: 20_000 })
    expect(await page.textContent('[data-testid="gap-marker"]')).toContain('10:00 → 10:20')
    expect(await page.textContent('[data-testid="day-total"]')).toBe('1h 40m')
    await page.waitForTimeout(400)
    await h.screenshot(page, 'day-drawer-gap')

    // Whether the panel had come to rest when the ticket field's list first showed: a list opened while
    // the field was still outside the window was hidden and shown again by its floating layer inside
    // the browser's resize notifications (a ResizeObserver loop, which the harness counts).
    await page.evaluate(() => {
      const seen: string[] = []
      Object.assign(window, { __listOpenedIn: seen })
      // The list stays in the page while closed, not displayed.
      const shown = () =>
        [...document.querySelectorAll<HTMLElement>('.mantine-Combobox-dropdown')].some(
          (list) => getComputedStyle(list).display !== 'none',
        )
      new MutationObserver(() => {
        if (seen.length > 0 || !shown()) return
        seen.push(document.querySelector('[data-testid="drawer-fill-gap"]')?.getAttribute('data-in-place') ?? 'none')
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] })
    })
    await page.click('[data-testid="gap-marker"] >> text=Fill gap')
    const form = page.locator('[data-testid="add-entry-form"]')
    await form.waitFor()
    await page.waitForSelector('[data-testid="drawer-fill-gap"][data-in-place="true"] [data-testid="add-entry-form"]')
    await page.waitForSelector('.mantine-Combobox-dropdown')
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('ticket-input')
    expect(await page.evaluate(() => (window as unknown as { __listOpenedIn: string[] }).__listOpenedIn)).toEqual([
      'true',
    ])
    await page.waitForTimeout(400)
    await h.screenshot(page, 'add-entry-form-opened')
    expect(await form.getByLabel('Start time').inputValue()).toBe('10:00')
    expect(await form.getByLabel('End time').inputValue()).toBe('10:20')
    await form.getByLabel('Ticket').fill('KOL-1')
    const issueOption = page
      .locator('[role="option"]:not([data-testid="live-search-row"])', { hasText: 'KOL-1' })
      .first()
    // The local index may not hold the issue yet: then the row asks Jira.
    if (!(await issueOption.isVisible().catch(() => false))) {
      await page.waitForTimeout(1_000)
      if (!(await issueOption.isVisible().catch(() => false)))
        await page.locator('[data-testid="live-search-row"]').click({ force: true })
    }
    await issueOption.click({ timeout: 15_000 })
    await form.getByLabel('Comment (optional)').fill('the forgotten review')
    await page.waitForTimeout(300)
    await h.screenshot(page, 'add-entry-form-endtime')
    await form.getByRole('button', { name: 'Save entry' }).dblclick()
    await page.waitForSelector('[data-testid="day-page"][data-saved="1"]', { timeout: 20_000 })
    await expect.poll(worklogPosts, { timeout: 20_000 }).toBe(3)
    await page.waitForTimeout(1_500)
    expect(await worklogPosts()).toBe(3)
    expect(h.callsOf('create_worklog').map((call) => call.args)).toEqual([
      {
        issueId: '10001',
        startedAtMs: new Date(2026, 2, 2, 10, 0).getTime(),
        durationSec: 1_200,
        comment: 'the forgotten review',
      },
    ])
    // The drawer shows the new entry and the gap is gone.
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="day-entry"]').length === 3, null, {
      timeout: 20_000,
    })
    expect(await page.locator('[data-testid="gap-marker"]').count()).toBe(0)
  })

  it.skipIf(!hasOpenpyxl())(
    'exports the month as a workbook an independent reader opens, twice without loss',
    async () => {
      const h = await connected()
      const now = new Date()
      const first = new Date(now.getFullYear(), now.getMonth(), 1, 9, 5, 7)
      expect(await book(h, '10001', first, 90)).toEqual({ ok: true, value: null })
      expect(await book(h, '10002', new Date(first.getTime() + 86_400_000), 1)).toEqual({ ok: true, value: null })
      const folder = mkdtempSync(join(tmpdir(), 'kolvex-exports-'))
      folders.push(folder)

      const page = await h.open(`${core.pages.url('day-reports.html')}?view=reports`, '[data-testid="view-reports"]')
      // The page runs under the test's shell stand-in: like the real shell, it saves each download
      // under a free name and tells the page where the file went.
      const saved: string[] = []
      page.on('download', (download: Download) => {
        void (async () => {
          const name = download.suggestedFilename()
          const path = join(folder, saved.length === 0 ? name : name.replace(/\.xlsx$/, ` (${saved.length}).xlsx`))
          await download.saveAs(path)
          saved.push(path)
          await page.evaluate(
            ([suggestedName, file]) => {
              ;(
                window as unknown as { __KOLVEX_IPC__: { dispatchEvent: (n: string, p: unknown) => void } }
              ).__KOLVEX_IPC__.dispatchEvent('download-finished', { suggestedName, path: file })
            },
            [name, path] as const,
          )
        })()
      })
      const exportButton = page.getByRole('button', { name: /Export XLSX/ })
      await page.waitForFunction(
        () => !document.querySelector('button[disabled] [class*="label"]')?.textContent?.includes('Export XLSX'),
        null,
        { timeout: 20_000 },
      )
      await page.waitForSelector('[data-testid="issue-breakdown"] >> text=KOL-2', { timeout: 30_000 })
      await page.getByRole('button', { name: 'Show earnings' }).click()
      await page
        .locator('[data-bar]')
        .first()
        .hover()
        .catch(() => {})
      await page.waitForTimeout(300)
      await h.screenshot(page, 'reports-this-month')
      // The chart's own layers: one bar for each of the two booked days; a band behind every weekend day
      // of the month, and weekend bands only there (a holiday's band wins on its day).
      expect(await page.locator('[data-bar]').count()).toBe(2)
      const ymd = (d: Date) =>
        `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
      const monthDays = Array.from(
        { length: new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate() },
        (_, i) => new Date(now.getFullYear(), now.getMonth(), i + 1),
      )
      const weekend = monthDays.filter((d) => d.getDay() === 0 || d.getDay() === 6).map(ymd)
      const bands = await page
        .locator('[data-band]')
        .evaluateAll((rects) => rects.map((r) => [r.getAttribute('data-band'), r.getAttribute('data-date')] as const))
      expect(weekend.every((day) => bands.some(([, date]) => date === day))).toBe(true)
      expect(bands.filter(([band]) => band === 'weekend').every(([, date]) => weekend.includes(date!))).toBe(true)
      // The first and the last day keep their labels under the bars, whatever the month's length.
      const dayLabels = () => page.locator('.recharts-xAxis-tick-labels text').allTextContents()
      const dayMonth = (d: Date) =>
        `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}`
      const ends = (labels: string[]) => [labels[0], labels.at(-1)]
      expect(ends(await dayLabels())).toEqual([dayMonth(monthDays[0]!), dayMonth(monthDays.at(-1)!)])

      const [download] = await Promise.all([page.waitForEvent('download'), exportButton.click()])
      const month = String(now.getMonth() + 1).padStart(2, '0')
      expect(download.suggestedFilename()).toBe(`Ann_Example_${month}_${now.getFullYear()}.xlsx`)
      await page.getByText('Export downloaded').waitFor({ timeout: 10_000 })
      await Promise.all([page.waitForEvent('download'), exportButton.click()])
      await expect.poll(() => saved.length, { timeout: 10_000 }).toBe(2)

      const script = [
        'import json, sys, openpyxl',
        'wb = openpyxl.load_workbook(sys.argv[1])',
        'ws = wb["Details"]',
        'rows = [[c.value for c in r] for r in ws.iter_rows()]',
        'print(json.dumps({"sheets": wb.sheetnames, "creator": wb.properties.creator, "rows": rows,',
        '  "bold": [c.font.b for c in ws[1]], "widths": [ws.column_dimensions[k].width for k in "ABCD"],',
        '  "formats": [ws.cell(row=i, column=4).number_format for i in range(2, ws.max_row + 1)],',
        '  "types": [ws.cell(row=i, column=2).data_type for i in range(2, ws.max_row + 1)]}))',
      ].join('\n')
      for (const path of saved) {
        const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' })) as {
          sheets: string[]
          creator: string
          rows: unknown[][]
          bold: boolean[]
          widths: number[]
          formats: string[]
          types: string[]
        }
        expect(read.sheets).toEqual(['Details'])
        expect(read.creator).toBe('Ann Example')
        expect(read.bold).toEqual([true, true, true, true])
        expect(read.widths).toEqual([30, 60, 22, 18])
        expect(read.rows[0]).toEqual(['Initiative', 'Issues', 'Work start time', 'Time spent (hours)'])
        const pad = (n: number) => String(n).padStart(2, '0')
        const second = new Date(first.getTime() + 86_400_000)
        expect(read.rows.slice(1)).toEqual([
          [
            '',
            'KOL-2: =HYPERLINK("http://x","y")',
            `${pad(second.getDate())}.${month}.${now.getFullYear()} 09:05:07`,
            0.02,
          ],
          ['', 'KOL-1: Fix the login page', `${pad(first.getDate())}.${month}.${now.getFullYear()} 09:05:07`, 1.5],
        ])
        expect(read.formats).toEqual(['0.00', '0.00'])
        expect(read.types).toEqual(['s', 's'])
      }

      // The year, with its chart drawn: from the pick to the table shown again.
      await page.locator('input[aria-label="Period"]').click()
      const started = Date.now()
      await page.getByRole('option', { name: 'This year' }).click()
      await page.waitForFunction(
        () =>
          document.querySelectorAll('[data-band]').length > 100 &&
          !document.querySelector('[data-testid="view-reports"] .mantine-Skeleton-root'),
        null,
        { timeout: 20_000 },
      )
      console.log(`[bench] reports: switch to "This year" drawn in ${Date.now() - started} ms`)
      await expect.poll(async () => ends(await dayLabels()), { timeout: 10_000 }).toEqual(['01/01', '31/12'])
    },
  )
})
