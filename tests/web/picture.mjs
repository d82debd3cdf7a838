// The README's picture of the page: the demo PC at its disk-2 prompt, in
// Debian's chromium (scripts/web-picture runs this).
//   node picture.mjs PAGE_DIR OUT.png
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

const [pageDir, out] = process.argv.slice(2);
const from = process.env.KT_WEB_TEST_MODULES || path.dirname(new URL(import.meta.url).pathname);
const { chromium } = createRequire(path.join(from, 'package.json'))('playwright-core');
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
  const file = path.join(pageDir, path.normalize(name));
  if (!fs.existsSync(file)) return response.writeHead(404).end();
  const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  response.writeHead(200, { 'Content-Type': type[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: process.env.KT_CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'] });
const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
await page.goto(`http://127.0.0.1:${server.address().port}/?clock=760000000`);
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
