// Opens addresses of the loopback server's sign-in relay in Debian's Chromium (playwright-core) and
// prints, one JSON line per address, what the user sees once the page settled: its title, the
// card's text, the element names inside the card and the errors the page logged (CSP refusals
// included). The server's native tests run it against a server they started.
// Usage: node tools/relay-page-check.mjs <url>...
import { chromium } from 'playwright-core'

const urls = process.argv.slice(2)
const browser = await chromium.launch({
  executablePath: process.env.KOLVEX_CHROMIUM ?? '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
  ],
})
try {
  for (const url of urls) {
    const page = await browser.newPage()
    const problems = []
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text())
    })
    page.on('pageerror', (error) => problems.push(String(error)))
    await page.goto(url)
    // The relay page says "Completing sign-in…" until its forward was answered.
    await page.waitForFunction(() => !document.body.innerText.includes('Completing sign-in'), null, { timeout: 10_000 })
    const seen = await page.evaluate(() => {
      const card = document.getElementById('card')
      return {
        title: document.title,
        text: card ? card.innerText : '',
        elements: card ? Array.from(card.querySelectorAll('*'), (element) => element.tagName.toLowerCase()) : [],
      }
    })
    console.log(JSON.stringify({ url, ...seen, problems }))
    await page.close()
  }
} finally {
  await browser.close()
}
