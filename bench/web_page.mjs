// The web page's figures (bench/web_page.sh runs this): keys are typed in
// the page the moment the engine waits for one, so that the time is the
// engine's, not the driver's.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { launchChromium, servePage } from '../tests/web/page_server.mjs';

const [pageDir, ktInstallArg, runsText] = process.argv.slice(2);
const ktInstall = path.resolve(ktInstallArg);
const runs = Number(runsText || 5);
const { chromium } = createRequire(path.join(process.env.KT_WEB_TEST_MODULES, 'package.json'))('playwright-core');
const chromiumPath = process.env.KT_CHROMIUM || '/usr/bin/chromium';
const CLOCK = '760000000';
const KEYS = ['Enter', 'Enter', 'Enter', 'Enter', 'C', 'Enter', 'Enter', 'next', 'Enter', 'next', 'Enter', 'Enter', 'Enter'];
const NATIVE_KEYS = '<Enter> <Enter> <Enter> <Enter> C <Enter> <Enter> <Disk A:2> <Enter> <Disk A:3> <Enter> <Enter> <Enter>';

const { server, address } = await servePage(pageDir);
const browser = await launchChromium(chromium, chromiumPath, ['--enable-precise-memory-info']);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function pageRun() {
  const context = await browser.newContext({ timezoneId: 'UTC' });
  const page = await context.newPage();
  const loaded = Date.now();
  await page.goto(address + '?clock=' + CLOCK);
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  await page.evaluate((keys) => {
    let next = 0;
    const display = document.getElementById('display');
    document.addEventListener('kt-waiting', () => {
      const key = keys[next++];
      if (!key) return;
      setTimeout(() => {
        if (key === 'next') document.getElementById('next-disk').click();
        else display.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      }, 0);
    });
  }, KEYS);
  await page.click('#start');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 300000 });
  const figures = await page.evaluate(() => ({
    ...window.ktTimings, exit: document.body.dataset.exit, wasmMemory: window.ktMemoryBytes,
    jsHeap: performance.memory ? performance.memory.usedJSHeapSize : 0,
    navigationStart: performance.timeOrigin,
  }));
  const firstScreenAfterLoad = figures.navigationStart + figures.firstScreen - loaded;
  await context.close();
  if (figures.exit !== '0') throw new Error('the page ended with exit status ' + figures.exit);
  return { install: figures.ended - figures.started, engineStart: figures.engineReady - figures.started,
    firstScreenAfterLoad, firstScreen: figures.firstScreen,
    wasmMemory: figures.wasmMemory, jsHeap: figures.jsHeap };
}

function nativeRun() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kt-web-bench-'));
  fs.writeFileSync(path.join(work, 'k.keys'), NATIVE_KEYS);
  const begun = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', ktInstall, '--keys', 'k.keys', '--demo-dir', 'pc'],
    { cwd: work, env: { ...process.env, SOURCE_DATE_EPOCH: CLOCK, TZ: 'UTC' }, encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - begun) / 1e6;
  fs.rmSync(work, { recursive: true, force: true });
  if (run.status !== 0) throw new Error('the native run failed: ' + run.stderr);
  return { install: ms, maxRssKb: Number(run.stderr.trim().split('\n').pop()) };
}

const pages = [], natives = [];
for (let k = 0; k < runs; k++) {
  pages.push(await pageRun());
  natives.push(nativeRun());
}
await browser.close();
server.close();

const size = (name) => fs.statSync(path.join(pageDir, name)).size;
const files = fs.readdirSync(pageDir);
const total = files.reduce((sum, name) => sum + size(name), 0);
const pageMs = median(pages.map((p) => p.install));
const nativeMs = median(natives.map((n) => n.install));
const ratio = pageMs / nativeMs;
const mb = (bytes) => (bytes / 1048576).toFixed(2) + ' MB';
console.log(`first screen after load:   ${median(pages.map((p) => p.firstScreenAfterLoad)).toFixed(0)} ms (median of ${runs})`);
console.log(`demo install, page:        ${pageMs.toFixed(0)} ms (from Start to the end, keys typed as the engine waits)`);
console.log(`  of which the engine's start: ${median(pages.map((p) => p.engineStart)).toFixed(0)} ms (fetching and compiling the wasm, the demo set)`);
console.log(`demo install, native:      ${nativeMs.toFixed(0)} ms (kt-install --keys, same keys and clock)`);
console.log(`page / native:             ${ratio.toFixed(2)}x (target: at most 2x)`);
console.log(`page size:                 ${mb(total)} in all; kt-install.wasm ${mb(size('kt-install.wasm'))}, ` +
  `kt-install.js ${mb(size('kt-install.js'))}, kt-install.data ${mb(size('kt-install.data'))} (target: a few MB)`);
console.log(`memory, page:              wasm memory ${mb(median(pages.map((p) => p.wasmMemory)))}, ` +
  `JS heap ${mb(median(pages.map((p) => p.jsHeap)))}`);
console.log(`memory, native:            max RSS ${mb(median(natives.map((n) => n.maxRssKb)) * 1024)}`);
process.exit(ratio <= 2 && total <= 8 * 1048576 ? 0 : 1);
