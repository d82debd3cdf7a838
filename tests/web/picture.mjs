// The README's picture of the page: the demo PC at its disk-2 prompt, in
// Debian's chromium (scripts/web-picture runs this).
//   node picture.mjs PAGE_DIR OUT.png
import { createRequire } from 'node:module';
import path from 'node:path';

import { launchChromium, servePage } from './page_server.mjs';

const [pageDir, out] = process.argv.slice(2);
const from = process.env.KT_WEB_TEST_MODULES || path.dirname(new URL(import.meta.url).pathname);
const { chromium } = createRequire(path.join(from, 'package.json'))('playwright-core');
const { server, address } = await servePage(pageDir);
const browser = await launchChromium(chromium, process.env.KT_CHROMIUM || '/usr/bin/chromium');
const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
await page.goto(address + '?clock=760000000');
await page.waitForFunction(() => document.body.dataset.state === 'idle');
await page.click('#start');
for (const key of ['Enter', 'Enter', 'Enter', 'Enter', 'C', 'Enter', 'Enter']) {
  const count = await page.evaluate(() => window.ktWaits || 0);
  await page.waitForFunction((n) => (window.ktWaits || 0) >= Math.max(n, 1), count);
  const now = await page.evaluate(() => window.ktWaits);
  await page.keyboard.press(key);
  await page.waitForFunction((n) => window.ktWaits > n, now);
}
await page.screenshot({ path: out });
await browser.close();
server.close();
