// The page around the engine: draws the PC's screen from what the engine
// presents, queues the keys and the disk buttons for it, gives it the
// user's media and target in its memory file system, runs kt-install once
// per start, and offers what it installed as a download.
'use strict';

(() => {
  const ROWS = 25, COLUMNS = 80, CELL_W = 8, CELL_H = 16;
  // The 16 colours of the PC's text mode.
  const PALETTE = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
  // Canvas pixels are RGBA bytes in memory: little-endian 0xAABBGGRR.
  const PIXEL = PALETTE.map((rgb) => (0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16)) >>> 0);
  // The items of the engine's queue (page_front_end.cpp).
  const CHARACTER = 1, SCAN = 2, BREAK = 3, NEXT_DISK = 4, OPEN_DOOR = 5;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const frame = context.createImageData(COLUMNS * CELL_W, ROWS * CELL_H);
  const pixels = new Uint32Array(frame.data.buffer);
  const textRows = [];
  for (let row = 0; row < ROWS; row++) textRows.push($('screen-text').appendChild(document.createElement('div')));

  let font = null;         // 256 glyphs of 16 rows, in PC code order
  let unicodeOf = null;    // PC code -> the character, from the engine's table
  let cells = new Uint8Array(ROWS * COLUMNS * 2);
  let cursor = { row: 1, column: 1, visible: false };
  let blinkOn = true;
  let queue = [];
  let running = false;

  // The console font: PSF 1 with a Unicode table; a glyph is found by the
  // character the engine's CP437 table gives for a code.
  async function loadFont() {
    const bytes = new Uint8Array(await (await fetch('vga8x16.psf')).arrayBuffer());
    if (bytes[0] !== 0x36 || bytes[1] !== 0x04 || bytes[3] !== 16) throw new Error('vga8x16.psf is no 8x16 PSF font');
    const count = bytes[2] & 1 ? 512 : 256;
    const glyphs = bytes.subarray(4, 4 + count * 16);
    const byUnicode = new Map();
    const table = new DataView(bytes.buffer, 4 + count * 16);
    for (let at = 0, glyph = 0; at + 1 < table.byteLength && glyph < count; at += 2) {
      const value = table.getUint16(at, true);
      if (value === 0xffff) glyph++;
      else if (value !== 0xfffe && !byUnicode.has(value)) byUnicode.set(value, glyph);
    }
    return { glyphs, byUnicode };
  }

  function glyphTable(engine) {
    unicodeOf = [];
    const sheet = new Uint8Array(256 * 16);
    for (let code = 0; code < 256; code++) {
      const unicode = engine._kt_page_glyph(code);
      unicodeOf.push(String.fromCodePoint(unicode));
      const glyph = font.byUnicode.has(unicode) ? font.byUnicode.get(unicode) : code;
      sheet.set(font.glyphs.subarray(glyph * 16, glyph * 16 + 16), code * 16);
    }
    return sheet;
  }
  let sheet = null;
  let demoDates = [];  // [name beneath the demo set, seconds]

  function draw() {
    for (let row = 0; row < ROWS; row++) {
      for (let column = 0; column < COLUMNS; column++) {
        const at = (row * COLUMNS + column) * 2;
        const code = cells[at], attribute = cells[at + 1];
        const background = PIXEL[(attribute >> 4) & 7];
        const blinkHidden = attribute & 0x80 && !blinkOn;
        const foreground = blinkHidden ? background : PIXEL[attribute & 15];
        let out = row * CELL_H * COLUMNS * CELL_W + column * CELL_W;
        for (let line = 0; line < CELL_H; line++, out += COLUMNS * CELL_W) {
          const bits = sheet ? sheet[code * 16 + line] : 0;
          for (let x = 0; x < CELL_W; x++) pixels[out + x] = bits & (0x80 >> x) ? foreground : background;
        }
      }
    }
    context.putImageData(frame, 0, 0);
    const mark = $('cursor');
    mark.style.display = cursor.visible && running ? 'block' : 'none';
    mark.style.left = ((cursor.column - 1) / COLUMNS) * 100 + '%';
    mark.style.top = (((cursor.row - 1) * CELL_H + 13) / (ROWS * CELL_H)) * 100 + '%';
    mark.style.width = 100 / COLUMNS + '%';
    mark.style.height = (2 / (ROWS * CELL_H)) * 100 + '%';
    const under = cells[((cursor.row - 1) * COLUMNS + cursor.column - 1) * 2 + 1];
    mark.style.background = '#' + PALETTE[under & 15].toString(16).padStart(6, '0');
  }

  function showText() {
    if (!unicodeOf) return;
    for (let row = 0; row < ROWS; row++) {
      let line = '';
      for (let column = 0; column < COLUMNS; column++) line += unicodeOf[cells[(row * COLUMNS + column) * 2]];
      if (textRows[row].textContent !== line) textRows[row].textContent = line;
    }
  }

  // Blinking cells blink as on the PC (the cursor blinks by the stylesheet).
  setInterval(() => {
    blinkOn = !blinkOn;
    for (let at = 1; at < cells.length; at += 2) if (cells[at] & 0x80) return draw();
  }, 267);

  function fitScreen() {
    const room = $('pc').clientWidth;
    const scale = Math.max(1, Math.floor(Math.min(room / 640, (window.innerHeight - 120) / 400)));
    document.documentElement.style.setProperty('--pc-scale', scale);
  }
  window.addEventListener('resize', fitScreen);

  // What the engine calls (Module.ktPage).
  const ktPage = {
    present(screenCells, row, column, visible, screenFile) {
      cells = screenCells;
      cursor = { row, column, visible };
      window.ktScreenFile = screenFile;
      if (window.ktTimings && !window.ktTimings.firstScreen) window.ktTimings.firstScreen = performance.now();
      draw();
      showText();
    },
    status(text) { $('status-text').textContent = text; },
    take() { return queue.length ? queue.shift() : -1; },
    // The engine waits for the user until something is put in the queue
    // (tests type the next key then).
    waiting() {
      window.ktWaits = (window.ktWaits || 0) + 1;
      document.dispatchEvent(new Event('kt-waiting'));
      return new Promise((resolve) => { wake = resolve; });
    },
    discard() { queue = queue.filter((item) => item >> 24 === NEXT_DISK || item >> 24 === OPEN_DOOR); },
    close() {},
  };
  let wake = null;  // resolves the engine's wait
  const put = (kind, value = 0) => {
    if (!running) return;
    queue.push((kind << 24) | value);
    if (wake) {
      const resume = wake;
      wake = null;
      resume();
    }
  };

  // The PC's keys: scan codes of the keys that give no character.
  const SCANS = { ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79, PageUp: 73,
    PageDown: 81, Insert: 82, Delete: 83, F11: 133, F12: 134 };
  const ALT_LETTERS = 'QWERTYUIOP....ASDFGHJKL.....ZXCVBNM';
  const CONTROLS = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };

  function onKey(event) {
    if (!running) return;
    const key = event.key;
    let handled = true;
    if (event.ctrlKey && key === 'F4') put(NEXT_DISK);
    else if (event.ctrlKey && key === 'F3') put(OPEN_DOOR);
    else if ((event.ctrlKey && (key === 'c' || key === 'C')) || key === 'Pause' || key === 'Cancel') put(BREAK);
    else if (key === 'Tab' && event.shiftKey) put(SCAN, 15);
    else if (key in CONTROLS) put(CHARACTER, CONTROLS[key]);
    else if (key in SCANS) put(SCAN, SCANS[key]);
    else if (/^F([1-9]|10)$/.test(key)) put(SCAN, 58 + Number(key.slice(1)));
    else if (event.altKey && /^[a-zA-Z]$/.test(key)) put(SCAN, 16 + ALT_LETTERS.indexOf(key.toUpperCase()));
    else if (event.altKey && /^[1-9]$/.test(key)) put(SCAN, 119 + Number(key));
    else if (event.altKey && key === '0') put(SCAN, 129);
    else if ([...key].length === 1 && !event.ctrlKey && !event.metaKey) put(CHARACTER, key.codePointAt(0));
    else handled = false;
    if (handled) event.preventDefault();
  }
  $('display').addEventListener('keydown', onKey);
  $('display').addEventListener('click', () => $('display').focus());
  $('next-disk').addEventListener('click', () => { put(NEXT_DISK); $('display').focus(); });
  $('open-door').addEventListener('click', () => { put(OPEN_DOOR); $('display').focus(); });
  $('break').addEventListener('click', () => { put(BREAK); $('display').focus(); });

  // Media: files picked or dropped, each {path (beneath the set), file}.
  let dropped = [];
  const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

  async function entriesOf(entry, prefix, out) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      out.push({ path: prefix + entry.name, file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (!batch.length) break;
        for (const child of batch) await entriesOf(child, prefix + entry.name + '/', out);
      }
    }
  }
  const zone = $('drop');
  zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const out = [];
    const items = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (items.every(Boolean)) for (const entry of items) await entriesOf(entry, '', out);
    else for (const file of event.dataTransfer.files) out.push({ path: file.name, file });
    dropped = out;
    document.querySelector('input[name=media][value=' + (out.some((e) => e.path.includes('/')) ? 'folders' : 'files') + ']').checked = true;
    listMedia();
  });
  $('media-files').addEventListener('change', () => {
    dropped = [...$('media-files').files].map((file) => ({ path: file.name, file }));
    document.querySelector('input[name=media][value=files]').checked = true;
    listMedia();
  });
  $('media-folder').addEventListener('change', () => {
    dropped = [...$('media-folder').files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    document.querySelector('input[name=media][value=folders]').checked = true;
    listMedia();
  });
  $('target-image').addEventListener('change', () => {
    document.querySelector('input[name=target][value=image]').checked = true;
  });

  // The disks of the set: files in name order, or the folders that hold
  // files (a single dropped folder of folders gives its folders).
  function disks() {
    const files = dropped.filter((e) => !e.path.includes('/'));
    if (files.length) return files.map((e) => e.path).sort(natural.compare);
    let tops = [...new Set(dropped.map((e) => e.path.split('/')[0]))];
    if (tops.length === 1 && dropped.every((e) => e.path.split('/').length > 2))
      return [...new Set(dropped.map((e) => e.path.split('/').slice(0, 2).join('/')))].sort(natural.compare);
    return tops.sort(natural.compare);
  }
  function listMedia() {
    const list = $('media-list');
    list.textContent = '';
    for (const disk of disks()) list.appendChild(document.createElement('li')).textContent = disk;
  }

  function writeFile(FS, path, data, mtime) {
    const parts = path.split('/');
    for (let k = 2; k < parts.length; k++) {
      const dir = parts.slice(0, k).join('/');
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    FS.writeFile(path, data);
    if (mtime) FS.utime(path, mtime, mtime);
  }

  const choice = (name) => document.querySelector('input[name=' + name + ']:checked').value;
  const params = new URLSearchParams(location.search);
  if (params.has('clock')) $('clock').value = params.get('clock');

  async function start() {
    if (running) return;
    $('messages').textContent = '';
    $('result').textContent = '';
    document.body.dataset.state = 'starting';
    const media = choice('media');
    const target = choice('target');
    let targetFile = $('target-image').files[0];
    if (media !== 'demo' && !dropped.length) return refuse('Pick or drop the set\'s files first, or choose the demo set.');
    if (target === 'image' && !targetFile) return refuse('Pick the hard-disk image first, or choose a new folder.');
    const clock = $('clock').value.trim();
    if (target === 'make') {
      targetFile = await makeImage(clock);
      if (!targetFile) return;
    }
    const contents = await Promise.all(dropped.map(async (e) => ({ ...e, data: new Uint8Array(await e.file.arrayBuffer()) })));
    const imageData = target !== 'folder' ? new Uint8Array(await targetFile.arrayBuffer()) : null;

    const args = [];
    let result;  // where the installation is, in the engine's file system
    if (media !== 'demo') args.push('--floppy', 'A=' + disks().map((d) => '/run/media/' + d).join(','));
    else if (target !== 'folder') args.push('--floppy', 'A=/kt/demo-set/DISK1,/kt/demo-set/DISK2,/kt/demo-set/DISK3');
    if (target !== 'folder') {
      result = { image: '/run/pc/' + targetFile.name, name: targetFile.name };
      args.push('--hdd', 'C=' + result.image);
    } else if (media === 'demo') {
      result = { folder: '/run/kt-pc/C', name: 'kt-pc-C.zip' };
    } else {
      result = { folder: '/run/pc/C', name: 'C.zip' };
      args.push('--hdd', 'C=' + result.folder);
    }
    if (clock && !/^\d+$/.test(clock)) args.push('--clock', clock);

    const errors = [], output = [];
    running = true;
    queue = [];
    wake = null;
    window.ktTimings = { started: performance.now() };
    const engine = await createKtInstall({
      ktPage,
      thisProgram: '/kt/kt-install',
      print: (line) => output.push(line),
      printErr: (line) => errors.push(line),
      preRun: [(module) => {
        const FS = module.FS;
        FS.mkdir('/run');
        FS.mkdir('/run/media');
        FS.mkdir('/run/pc');
        if (!FS.analyzePath('/kt').exists) FS.mkdir('/kt');
        FS.writeFile('/kt/kt-install', '');
        for (const [name, seconds] of demoDates) FS.utime('/kt/demo-set/' + name, seconds * 1000, seconds * 1000);
        for (const e of contents) writeFile(FS, '/run/media/' + e.path, e.data, e.file.lastModified);
        if (result.folder && result.folder !== '/run/kt-pc/C') FS.mkdir(result.folder);
        if (imageData) writeFile(FS, result.image, imageData, targetFile.lastModified);
        FS.chdir('/run');
        if (/^\d+$/.test(clock)) module.ENV.SOURCE_DATE_EPOCH = clock;
      }],
      onExit: (status) => finish(engine, status),
    });
    if (!sheet) sheet = glyphTable(engine);
    window.ktTimings.engineReady = performance.now();
    $('display').focus();
    engine.callMain(args);

    function finish(module, status) {
      running = false;
      window.ktTimings.ended = performance.now();
      window.ktMemoryBytes = module.HEAPU8.length;
      draw();
      document.body.dataset.exit = String(status);
      const said = [...errors];
      if (said.length) $('messages').textContent = said.join('\n');
      const line = document.createElement('p');
      line.textContent = (output.join('\n') || 'The run ended') + ' (exit status ' + status + ').';
      $('result').appendChild(line);
      if (status !== 64) offerDownload(module.FS, result);
      document.body.dataset.state = 'ended';
    }
  }

  // A blank image from kt-make-hdd-image with the choices on the page, as a
  // File; null, with its words on the page, when it refuses them.
  async function makeImage(clock) {
    const form = $('make-form').value;
    const name = form ? 'pc.vhd' : 'pc.img';
    // --force: the folder is new and empty, and the page's file system has
    // no hard links, which the maker uses to keep a file made meanwhile.
    const args = ['/out/' + name, $('make-size').value, '--force'];
    if ($('make-superfloppy').checked) args.push('--superfloppy');
    if ($('make-fat').value) args.push($('make-fat').value);
    if (form) args.push('--vhd', form);
    if (clock && !/^\d+$/.test(clock)) args.push('--clock', clock);
    const errors = [];
    let status = null;
    const maker = await createKtMakeHddImage({
      thisProgram: 'kt-make-hdd-image',
      print: () => {},
      printErr: (line) => errors.push(line),
      preRun: [(module) => {
        module.FS.mkdir('/out');
        if (/^\d+$/.test(clock)) module.ENV.SOURCE_DATE_EPOCH = clock;
      }],
      onExit: (code) => { status = code; },
    });
    maker.callMain(args);
    if (status !== 0) {
      refuse(errors.join('\n') || 'kt-make-hdd-image failed');
      return null;
    }
    return new File([maker.FS.readFile('/out/' + name)], name, { lastModified: Date.now() });
  }

  function offerDownload(FS, result) {
    let blob;
    if (result.image) blob = new Blob([FS.readFile(result.image)], { type: 'application/octet-stream' });
    else if (FS.analyzePath(result.folder).exists) blob = KtZip.ofFolder(FS, result.folder);
    if (!blob) return;
    const link = document.createElement('a');
    link.id = 'download';
    link.href = URL.createObjectURL(blob);
    link.download = result.name;
    link.textContent = 'Download ' + result.name + ' (' + blob.size + ' bytes)';
    $('result').appendChild(link);
  }

  function refuse(text) {
    $('messages').textContent = text;
    document.body.dataset.state = 'idle';
  }

  // The engine's exit() at the end of a run unwinds as an ExitStatus through
  // the promise its last wait for a key resumed: that is the normal end.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  $('start').addEventListener('click', () => start().catch((failed) => {
    running = false;
    refuse('The engine could not start: ' + failed);
  }));

  (async () => {
    fitScreen();
    font = await loadFont();
    demoDates = (await (await fetch('demo-set-dates.txt')).text()).split('\n').filter(Boolean)
      .map((line) => line.split(' ')).map(([name, seconds]) => [name, Math.floor(Number(seconds))]);
    draw();
    document.body.dataset.state = 'idle';
    if (params.get('start') === 'demo') $('start').click();
  })();
})();
