// The web page in a real browser: Debian's chromium, headless, driven by
// playwright-core. Each case runs the page and kt-install natively with the
// same media, keys and clock, and compares what they made byte for byte.
//   node run.mjs PAGE_DIR KT_INSTALL KT_MAKE_HDD_IMAGE [CASE...]
// Exits 77 (skipped) with a reason when chromium or the page is missing.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { launchChromium, servePage } from './page_server.mjs';

const SKIP = 77;
const [pageArg, ktInstall, makeImage, ...only] = process.argv.slice(2);
const pageDir = pageArg && path.resolve(pageArg);
const CLOCK = '760000000';  // SOURCE_DATE_EPOCH for both runs

function skip(reason) {
  console.log('SKIPPED: ' + reason);
  process.exit(SKIP);
}

function findChromium() {
  if (process.env.KT_CHROMIUM) return process.env.KT_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

const chromiumPath = findChromium();
if (!chromiumPath) skip('chromium is not installed (scripts/setup --for-tests installs it)');
if (!pageDir || !fs.existsSync(path.join(pageDir, 'kt-install.wasm')))
  skip('the page is not built (scripts/web --build-only builds it)');
// playwright-core from KT_WEB_TEST_MODULES (where the build installed it),
// else from beside this script.
let chromium;
try {
  const from = process.env.KT_WEB_TEST_MODULES || path.dirname(new URL(import.meta.url).pathname);
  ({ chromium } = createRequire(path.join(from, 'package.json'))('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in tests/web)');
}

const { server, address } = await servePage(pageDir);
const browser = await launchChromium(chromium, chromiumPath);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kt-web-'));

// --- the native side -------------------------------------------------------

function native(args, keys, cwd) {
  const script = path.join(cwd, 'run.keys');
  fs.writeFileSync(script, keys);
  const run = spawnSync(ktInstall, [...args, '--keys', script, '--screen', path.join(cwd, 'screen.txt')],
    { cwd, env: { ...process.env, SOURCE_DATE_EPOCH: CLOCK, TZ: 'UTC' }, encoding: 'utf8' });
  return { status: run.status, stderr: run.stderr, screen: fs.readFileSync(path.join(cwd, 'screen.txt'), 'utf8') };
}

// Every file and folder beneath root: relative path -> {bytes, mtime}.
function tree(root) {
  const out = new Map();
  (function visit(dir) {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const stat = fs.statSync(full);
      const key = path.relative(root, full) + (stat.isDirectory() ? '/' : '');
      out.set(key, { bytes: stat.isDirectory() ? null : fs.readFileSync(full), mtime: Math.floor(stat.mtimeMs / 1000) });
      if (stat.isDirectory()) visit(full);
    }
  })(root);
  return out;
}

function sameTree(page, nativeRoot) {
  const a = tree(page), b = tree(nativeRoot);
  const problems = [];
  for (const [name, entry] of b) {
    const other = a.get(name);
    if (!other) problems.push(`${name} is missing from the download`);
    else if (entry.bytes && !entry.bytes.equals(other.bytes)) problems.push(`${name} differs`);
    else if (!entry.bytes || entry.mtime !== other.mtime) {
      if (entry.bytes) problems.push(`${name}: dated ${other.mtime}, natively ${entry.mtime}`);
    }
  }
  for (const name of a.keys()) if (!b.has(name)) problems.push(`${name} is only in the download`);
  if (b.size === 0) problems.push('the native run installed nothing');
  return problems;
}

// --- the page side ----------------------------------------------------------

async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true, timezoneId: 'UTC' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(address + '?clock=' + CLOCK);
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  return { page, context, errors };
}

// Types each step when the engine waits for the user: a key (as playwright
// names it), or {button: id} for a button of the page.
async function drive(page, steps) {
  for (const step of steps) {
    const before = await page.evaluate(() => window.ktWaits || 0);
    await page.waitForFunction((n) => (window.ktWaits || 0) >= n && document.body.dataset.state === 'starting',
      Math.max(before, 1), { timeout: 60000 });
    const count = await page.evaluate(() => window.ktWaits);
    if (step.button) await page.click('#' + step.button);
    else await page.keyboard.press(step);
    // The step is taken when the engine waits again, or the run ends.
    await page.waitForFunction((n) => window.ktWaits > n || document.body.dataset.state === 'ended', count,
      { timeout: 120000 });
  }
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 120000 });
}

async function download(page, into) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  await file.saveAs(into);
  return into;
}

const KEYS_NEW = ['Enter', 'Enter', 'Enter', 'Enter', 'C', 'Enter', 'Enter'];
const NATIVE_NEW = '<Enter> <Enter> <Enter> <Enter> C <Enter> <Enter> <Disk A:2> <Enter> <Disk A:3> <Enter> <Enter> <Enter>';

const cases = {
  // The demo set by keys, the disks swapped with the button and with
  // Ctrl-F4, the folder downloaded as a ZIP: the native run's files and
  // dates, and its last screen.
  async demo() {
    const { page, context, errors } = await openPage();
    await page.click('#start');
    await drive(page, [...KEYS_NEW, { button: 'next-disk' }, 'Enter', 'Control+F4', 'Enter', 'Enter', 'Enter']);
    const exit = await page.evaluate(() => document.body.dataset.exit);
    const screen = await page.evaluate(() => window.ktScreenFile);
    const text = await page.evaluate(() => document.getElementById('screen-text').textContent);
    const zip = await download(page, path.join(work, 'demo.zip'));
    await context.close();
    const unpacked = path.join(work, 'demo-page');
    execFileSync('unzip', ['-q', zip, '-d', unpacked], { env: { ...process.env, TZ: 'UTC' } });
    const nativeDir = fs.mkdtempSync(path.join(work, 'demo-native-'));
    const ran = native(['--demo-dir', path.join(nativeDir, 'pc')], NATIVE_NEW, nativeDir);
    const problems = [...errors, ...sameTree(unpacked, path.join(nativeDir, 'pc', 'C'))];
    if (exit !== String(ran.status)) problems.push(`exit ${exit}, natively ${ran.status}`);
    if (screen !== ran.screen) problems.push('the last screen differs from the headless screen file');
    if (!text.includes(ran.screen.split('\n')[0].trimEnd())) problems.push('the screen text is not in the page');
    return problems;
  },

  // A raw image and a dynamic VHD dropped in as the hard disk, installed
  // into and downloaded: the native run's image. The raw one is then given
  // again for an upgrade over that installation.
  async images() {
    const problems = [];
    for (const kind of ['raw', 'vhd']) {
      const blank = path.join(work, `blank-${kind}.img`);
      execFileSync(makeImage, [blank, '8', ...(kind === 'vhd' ? ['--vhd', 'dynamic'] : [])],
        { env: { ...process.env, SOURCE_DATE_EPOCH: CLOCK } });
      const pageImage = path.join(work, `page-${kind}.img`);
      problems.push(...await installInto(blank, pageImage,
        [...KEYS_NEW, 'Control+F4', 'Enter', 'Control+F4', 'Enter', 'Enter', 'Enter'], NATIVE_NEW, kind));
      if (kind !== 'raw') continue;
      const upgraded = path.join(work, 'page-upgraded.img');
      const keysUp = ['Enter', 'Enter', 'Y', 'Enter', 'C', 'Enter', 'Enter', 'Control+F4', 'Enter', 'Control+F4', 'Enter',
        'Enter', 'Enter'];
      const nativeUp = '<Enter> <Enter> Y <Enter> C <Enter> <Enter> <Disk A:2> <Enter> <Disk A:3> <Enter> <Enter> <Enter>';
      problems.push(...await installInto(path.join(work, 'native-raw', 'pc.img'), upgraded, keysUp, nativeUp, 'upgrade'));
    }
    return problems;
  },

  // The set given as files: ImageDisk images (read by LibDsk), a ZIP of
  // raw images (read by libarchive), and as a folder of its three folders,
  // into a new folder: the native files.
  async media() {
    const images = path.join(work, 'images');
    execFileSync(path.join(path.dirname(ktInstall), 'kt-make-demo-set'), ['--images', images]);
    const raw = [1, 2, 3].map((n) => path.join(images, `disk${n}.img`));
    const imd = raw.map((file) => file.replace(/\.img$/, '.imd'));
    raw.forEach((file, k) => execFileSync('dsktrans', ['-otype', 'imd', file, imd[k]], { stdio: 'ignore' }));
    const zip = path.join(images, 'set.zip');
    execFileSync('zip', ['-q', '-j', '-X', zip, ...raw]);
    const problems = [];
    const set = path.join(path.dirname(ktInstall), 'demo-set');
    const folders = ['DISK1', 'DISK2', 'DISK3'].map((disk) => path.join(set, disk));
    for (const [label, files] of [['imd', imd], ['zip', [zip]], ['folders', folders]]) {
      const { page, context, errors } = await openPage();
      if (label === 'folders') await page.setInputFiles('#media-folder', set);
      else await page.setInputFiles('#media-files', files);
      await page.click('#start');
      await drive(page, [...KEYS_NEW, 'Control+F4', 'Enter', 'Control+F4', 'Enter', 'Enter', 'Enter']);
      const got = await download(page, path.join(work, `media-${label}.zip`));
      await context.close();
      const unpacked = path.join(work, `media-${label}-page`);
      execFileSync('unzip', ['-q', got, '-d', unpacked], { env: { ...process.env, TZ: 'UTC' } });
      const nativeDir = fs.mkdtempSync(path.join(work, `media-${label}-native-`));
      fs.mkdirSync(path.join(nativeDir, 'C'));
      const ran = native(['--floppy', 'A=' + files.join(','), '--hdd', 'C=C'], NATIVE_NEW, nativeDir);
      if (ran.status !== 0) problems.push(`${label}: natively exit ${ran.status}: ${ran.stderr}`);
      problems.push(...errors, ...sameTree(unpacked, path.join(nativeDir, 'C')).map((p) => `${label}: ${p}`));
    }
    return problems;
  },

  // A VHD made on the page with the maker's choices, installed into and
  // downloaded: what kt-make-hdd-image and kt-install make natively.
  async made() {
    const blank = path.join(work, 'made-native.vhd');
    execFileSync(makeImage, [blank, '16', '--fat12', '--vhd', 'dynamic'],
      { env: { ...process.env, SOURCE_DATE_EPOCH: CLOCK } });
    return installInto(blank, path.join(work, 'made-page.vhd'),
      [...KEYS_NEW, 'Control+F4', 'Enter', 'Control+F4', 'Enter', 'Enter', 'Enter'], NATIVE_NEW, 'made',
      async (page) => {
        await page.check('input[name=target][value=make]');
        await page.fill('#make-size', '16');
        await page.selectOption('#make-fat', '--fat12');
        await page.selectOption('#make-form', 'dynamic');
      });
  },

  // A damaged floppy image dropped on the page is refused with the command
  // line's words, and nothing is offered for download.
  async damaged() {
    const bad = path.join(work, 'damaged.img');
    fs.writeFileSync(bad, Buffer.alloc(5000, 0xe5));
    const { page, context, errors } = await openPage();
    const dropped = await page.evaluateHandle((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'damaged.img'));
      return transfer;
    }, [...fs.readFileSync(bad)]);
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: dropped });
    await page.waitForFunction(() => document.getElementById('media-list').textContent === 'damaged.img');
    await page.click('#start');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 60000 });
    const said = await page.textContent('#messages');
    const offered = await page.locator('#download').count();
    await context.close();
    const nativeDir = fs.mkdtempSync(path.join(work, 'damaged-native-'));
    fs.mkdirSync(path.join(nativeDir, 'C'));
    const ran = spawnSync(ktInstall, ['--floppy', 'A=' + bad, '--hdd', 'C=' + path.join(nativeDir, 'C')],
      { encoding: 'utf8', input: '' });
    const expected = ran.stderr.trim().replaceAll(bad, '/run/media/damaged.img');
    const problems = [...errors];
    if (ran.status !== 64) problems.push(`natively exit ${ran.status}: ${ran.stderr}`);
    if (said.trim() !== expected) problems.push(`the page says "${said.trim()}", the command line "${expected}"`);
    if (offered) problems.push('a download is offered for refused input');
    return problems;
  },
};

// The demo set onto a copy of image, in the page and natively; the page's
// download lands at pageOut, the native image in work/native-LABEL/pc.img.
// chooseTarget, when given, sets the page's target in place of the image.
async function installInto(image, pageOut, keys, nativeKeys, label, chooseTarget) {
  const { page, context, errors } = await openPage();
  if (chooseTarget) await chooseTarget(page);
  else await page.setInputFiles('#target-image', { name: 'pc.img', mimeType: 'application/octet-stream',
    buffer: fs.readFileSync(image) });
  await page.click('#start');
  await drive(page, keys);
  const exit = await page.evaluate(() => document.body.dataset.exit);
  await download(page, pageOut);
  await context.close();
  const nativeDir = path.join(work, 'native-' + label);
  fs.mkdirSync(nativeDir, { recursive: true });
  const nativeImage = path.join(nativeDir, 'pc.img');
  fs.copyFileSync(image, nativeImage);
  const demo = path.join(path.dirname(ktInstall), 'demo-set');
  const ran = native(['--floppy', `A=${demo}/DISK1,${demo}/DISK2,${demo}/DISK3`, '--hdd', 'C=' + nativeImage],
    nativeKeys, nativeDir);
  const problems = errors.map((e) => `${label}: ${e}`);
  if (exit !== '0' || ran.status !== 0) problems.push(`${label}: exit ${exit}, natively ${ran.status} ${ran.stderr}`);
  if (!fs.readFileSync(pageOut).equals(fs.readFileSync(nativeImage)))
    problems.push(`${label}: the downloaded image differs from the native one`);
  return problems;
}

let failed = 0;
try {
  for (const [name, run] of Object.entries(cases)) {
    if (only.length && !only.includes(name)) continue;
    let problems;
    try {
      problems = await run();
    } catch (error) {
      problems = [String(error.stack || error)];
    }
    if (problems.length) {
      failed++;
      console.log(`not ok - ${name}\n  ` + problems.join('\n  '));
    } else {
      console.log(`ok - ${name}`);
    }
  }
} finally {
  await browser.close();
  server.close();
  if (!failed) fs.rmSync(work, { recursive: true, force: true });
  else console.log('kept ' + work);
}
process.exit(failed ? 1 : 0);
