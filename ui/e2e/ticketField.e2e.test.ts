// The ticket field in Chromium on a page of its own, against the TypeScript model of the native side,
// in a box whose scale keeps changing: the list opened and filtered key by key keeps the field's
// layout width, and no ResizeObserver loop is reported (the harness counts the browser's "ResizeObserver
// loop completed with undelivered notifications" as a page error).
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { modelBackend } from './backend'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

const CONFIG = { baseUrl: 'https://kv.example', email: 'ann@example.com', apiToken: 'secret' }
// Enough issues that every key typed changes how many the list shows.
const ISSUES = Array.from({ length: 14 }, (_, i) => ({
  issueKey: `KOL-${i + 1}`,
  issueId: String(10001 + i),
  summary: `Issue number ${i + 1}`,
}))

let pages: TestPages | null = null
let harness: Harness | null = null

beforeAll(async () => {
  pages = await buildTestPages(['ticket-field.html'])
})

afterEach(async () => {
  const errors = harness?.pageErrors ?? []
  await harness?.close()
  harness = null
  expect(errors).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function frames(page: Page, count: number): Promise<void> {
  await page.evaluate(
    (n) =>
      new Promise<void>((resolve) => {
        const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)))
        step(n)
      }),
    count,
  )
}

/** The open list's width and the field's, both as laid out (transforms left out). */
const widths = (page: Page) =>
  page.evaluate(() => ({
    list: (document.querySelector('.mantine-Combobox-dropdown') as HTMLElement | null)?.offsetWidth ?? 0,
    field: (document.querySelector('[data-testid="ticket-input"]') as HTMLElement).offsetWidth,
  }))

describe('the ticket field in a scaling box', () => {
  it("opens and filters its list key by key at the field's width, with no ResizeObserver loop", async () => {
    harness = await createHarness({
      backend: modelBackend({ config: CONFIG, issues: ISSUES }),
      site: pages!,
    })
    const page = await harness.open(pages!.url('ticket-field.html'), '[data-testid="ticket-input"]')
    const input = page.locator('[data-testid="ticket-input"]')
    // The box never holds still, so the field is focused and its options chosen without waiting for
    // them to stop moving.
    for (let round = 0; round < 3; round++) {
      await input.focus()
      for (const key of ['K', 'O', 'L', '-', '1', '1']) {
        await page.keyboard.type(key)
        await frames(page, 4)
      }
      await page.locator('[role="option"]', { hasText: 'KOL-11' }).first().waitFor()
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Backspace')
        await frames(page, 4)
      }
      // "KO": every issue again, the list at its tallest.
      await page.locator('[role="option"]', { hasText: 'KOL-14' }).first().waitFor()
      await frames(page, 10)
      const { list, field } = await widths(page)
      expect(field).toBeGreaterThan(200)
      expect(list).toBe(field)
      await page.keyboard.press('Escape')
      await input.blur()
    }
    await input.focus()
    await page.keyboard.type('KOL-7')
    await page.locator('[role="option"]', { hasText: 'KOL-7' }).first().click({ force: true })
    await page.waitForFunction(() => document.querySelector('[data-testid="chosen"]')?.textContent === 'KOL-7')
    await harness.screenshot(page, 'ticket-field-scaling')
  })
})
