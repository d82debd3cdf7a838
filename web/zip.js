// A ZIP of a folder of the page's file system, stored (no compression),
// each member with its modification time: as a DOS date in the header and
// to the second in an extended-timestamp field, so that unzip gives the
// installed files their dates back.
'use strict';

const KtZip = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // DOS date and time in local time, as unzip reads them back.
  function dosStamp(date) {
    const year = Math.max(1980, date.getFullYear());
    return {
      time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    };
  }

  // Every file and folder beneath root, sorted by path, as {path, data, mtime, folder}.
  function walk(FS, root) {
    const entries = [];
    (function visit(dir, prefix) {
      for (const name of FS.readdir(dir).filter((n) => n !== '.' && n !== '..').sort()) {
        const path = dir + '/' + name;
        const stat = FS.stat(path);
        const mtime = new Date(stat.mtime);
        if (FS.isDir(stat.mode)) {
          entries.push({ path: prefix + name + '/', data: new Uint8Array(0), mtime, folder: true });
          visit(path, prefix + name + '/');
        } else if (FS.isFile(stat.mode)) {
          entries.push({ path: prefix + name, data: FS.readFile(path), mtime, folder: false });
        }
      }
    })(root, '');
    return entries;
  }

  function make(entries) {
    const chunks = [];
    const central = [];
    let offset = 0;
    const encoder = new TextEncoder();
    for (const entry of entries) {
      const name = encoder.encode(entry.path);
      const { time, date } = dosStamp(entry.mtime);
      const crc = crc32(entry.data);
      const seconds = Math.floor(entry.mtime.getTime() / 1000);
      const extra = new DataView(new ArrayBuffer(9));
      extra.setUint16(0, 0x5455, true);
      extra.setUint16(2, 5, true);
      extra.setUint8(4, 1);
      extra.setUint32(5, seconds >>> 0, true);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true);
      local.setUint16(6, 0x0800, true);  // names in UTF-8
      local.setUint16(10, time, true);
      local.setUint16(12, date, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, entry.data.length, true);
      local.setUint32(22, entry.data.length, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 9, true);
      chunks.push(new Uint8Array(local.buffer), name, new Uint8Array(extra.buffer), entry.data);
      const head = new DataView(new ArrayBuffer(46));
      head.setUint32(0, 0x02014b50, true);
      head.setUint16(4, (3 << 8) | 10, true);  // made on Unix
      head.setUint16(6, 10, true);
      head.setUint16(8, 0x0800, true);
      head.setUint16(12, time, true);
      head.setUint16(14, date, true);
      head.setUint32(16, crc, true);
      head.setUint32(20, entry.data.length, true);
      head.setUint32(24, entry.data.length, true);
      head.setUint16(28, name.length, true);
      head.setUint16(30, 9, true);
      head.setUint32(38, ((entry.folder ? 0o40755 : 0o100644) << 16 | (entry.folder ? 0x10 : 0)) >>> 0, true);
      head.setUint32(42, offset, true);
      central.push(new Uint8Array(head.buffer), name, new Uint8Array(extra.buffer));
      offset += 30 + name.length + 9 + entry.data.length;
    }
    const centralSize = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob([...chunks, ...central, new Uint8Array(end.buffer)], { type: 'application/zip' });
  }

  return { ofFolder: (FS, root) => make(walk(FS, root)) };
})();
