// The page in headless Chromium, opened from disk as a mapper opens it: a
// map given to its file input comes back as the native tool's bytes, the
// console shows the native tool's lines, and the picture has an arrow for
// each item moved and a mark for each item counted but not moved.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';

import { Browser } from './browser.mjs';
import { fixNatively, required } from './harness.mjs';

const pageUrl = pathToFileURL(required('NUDGIT_PAGE')).href;
const e1m1 = fs.readFileSync(path.join(required('NUDGIT_REAL_MAPS'), 'e1m1.map'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nudgit-page-'));

function mapFile(folder, name, bytes) {
  fs.mkdirSync(path.join(work, folder));
  const file = path.join(work, folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Why e1m1's items are not moved, as the tool warns of them.
const originFirst = /not moved: its origin line comes before its classname line$/;

const rows = [
  // e1m1 holds 25 items; 9 of them have their origin line first.
  { note: 'e1m1.map', name: 'e1m1.map', bytes: e1m1, moved: 16, unmoved: 9, reason: originFirst },
  {
    note: 'e1m1.map with LF lines',
    name: 'e1m1.map',
    bytes: Buffer.from(e1m1.toString('latin1').replaceAll('\r\n', '\n'), 'latin1'),
    moved: 16,
    unmoved: 9,
  },
  {
    note: 'a long name',
    name: 'The Slipgate Complex.map',
    typed: 'THESLI~1.MAP',
    bytes: e1m1,
    moved: 16,
    unmoved: 9,
  },
  { note: 'e1m1.map dropped on the page', name: 'e1m1.map', bytes: e1m1, moved: 16, unmoved: 9, dropped: true },
  {
    // The fix drops the NUL: the page cannot find the origin lines where
    // they lay, and reads the whole fixed map for them.
    note: 'a map whose fix drops bytes',
    name: 'nul.map',
    bytes: Buffer.from(
      '{\r\n"classname" "item_shells"\r\n"origin" "256 -64 24"\r\n}\r\n\0' +
        '{\r\n"origin" "0 0 0"\r\n"classname" "item_health"\r\n}\r\n' +
        '{\r\n"classname" "item_rockets"\r\n"origin" "-128 32 16"\r\n}\r\n',
      'latin1',
    ),
    moved: 2,
    unmoved: 1,
    read: 'whole map',
  },
];

// Gives the row's map to the page, by its file input or dropped on it, and
// checks what the page shows and offers against the native tool.
async function check(browser, page, row, i) {
  const native = fixNatively(row.name, row.typed ?? row.name, row.bytes);
  const downloads = path.join(work, `downloads-${i}`);
  fs.mkdirSync(downloads);
  await browser.allowDownloads(downloads);

  await page.evaluate(`document.body.dataset.state = 'chosen'`);
  if (row.dropped) {
    // As a file manager drops it: a drop event whose data holds the file.
    await page.evaluate(`(() => {
      const bytes = Uint8Array.from(atob(${JSON.stringify(row.bytes.toString('base64'))}), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], ${JSON.stringify(row.name)}));
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    })()`);
  } else {
    await page.chooseFiles('#chooser', [mapFile(`map-${i}`, row.name, row.bytes)]);
  }
  await page.until(`document.body.dataset.state === 'done'`);

  const shown = await page.evaluate(`({
    console: document.getElementById('console').textContent,
    diagnostics: [...document.querySelectorAll('#diagnostics li:not(.note)')].map((li) => li.textContent),
    status: Number(document.body.dataset.status),
    download: !document.getElementById('download').hidden,
    read: document.body.dataset.fixedRead,
    moved: document.querySelectorAll('#view .moved').length,
    unmoved: document.querySelectorAll('#view .unmoved').length,
    reasons: [...document.querySelectorAll('#view .unmoved title')].map((title) => title.textContent),
  })`);
  assert.equal(shown.console, native.stdout.toString('latin1').replaceAll('\r\n', '\n'));
  const nativeErrors = native.stderr.toString('latin1').split(/\r?\n/).filter((line) => line);
  assert.deepEqual(shown.diagnostics, nativeErrors);
  assert.equal(shown.status, native.status);
  if (process.env.NUDGIT_SCREENSHOT) await page.screenshot(`${process.env.NUDGIT_SCREENSHOT}-${i}.png`);

  if (row.refused) {
    assert.match(shown.console, /map already fixed, exiting/);
    assert.equal(shown.download, false, 'no fixed map is offered');
    return;
  }
  assert.equal(shown.read, row.read ?? 'origin lines', 'how the page found the moved items');
  assert.equal(shown.moved, row.moved, 'arrows');
  assert.equal(shown.unmoved, row.unmoved, 'marks');
  for (const reason of shown.reasons) assert.match(reason, row.reason ?? /not moved: \S/, 'on hover');

  const done = browser.event('Browser.downloadProgress', (p) => p.state !== 'inProgress');
  await page.evaluate(`document.getElementById('download').click()`);
  assert.equal((await done).state, 'completed');
  const saved = fs.readdirSync(downloads);
  assert.deepEqual(saved, [row.name], 'the download keeps the name it was dropped with');
  assert.ok(fs.readFileSync(path.join(downloads, row.name)).equals(native.map), 'the map bytes');
}

test('the page opened from disk fixes maps as the native tool does', async (t) => {
  const browser = await Browser.start();
  t.after(async () => {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  });
  const page = await browser.newPage();
  await page.open(pageUrl);
  await page.until(`document.body.dataset.state === 'ready'`);

  const already = fixNatively('e1m1.map', 'e1m1.map', e1m1).map;
  rows.push({ note: 'a map fixed already is refused', name: 'e1m1.map', bytes: already, refused: true });
  for (const [i, row] of rows.entries()) await t.test(row.note, () => check(browser, page, row, i));

  // Served, the page is the same file: nothing else is fetched.
  await t.test('served by a web server', async () => {
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      if (request.url !== '/nudgit.html') {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(fs.readFileSync(required('NUDGIT_PAGE')));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      await page.open(`http://127.0.0.1:${server.address().port}/nudgit.html`);
      await page.until(`document.body.dataset.state === 'ready'`);
      await check(browser, page, rows[0], rows.length);
      assert.deepEqual(asked, ['/nudgit.html'], 'what the page asked the server for');
    } finally {
      server.close();
    }
  });
});
