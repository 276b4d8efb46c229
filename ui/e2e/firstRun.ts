// The first-run flow as a returning user goes through it: sign in on the wizard's first step with
// e-mail and password, decline the extension offer when it comes (the vault's connection is restored
// without a form), and wait through the first indexing until the main shell shows.
import type { Page } from 'playwright-core'

/** Waits out the whole wizard after a password sign-in; the main shell shows when it resolves. */
export async function signInThroughWizard(page: Page, email: string, password: string): Promise<void> {
  await page.waitForSelector('[data-testid="setup-wizard"]')
  await page.getByLabel('Email').fill(email)
  await page.locator('input[type="password"]').fill(password)
  await page.getByRole('button', { name: 'Sign in', exact: true }).click()
  const next = await page.waitForSelector(
    '[data-testid="main-shell"], [data-testid="setup-wizard"][data-step="extension"], [data-testid="setup-wizard"][data-step="indexing"]',
    { timeout: 20_000 },
  )
  if ((await next.getAttribute('data-step')) === 'extension')
    await page.getByRole('button', { name: 'Skip', exact: true }).click()
  await page.waitForSelector('[data-testid="main-shell"]', { timeout: 30_000 })
}
