// The page in one browser engine (NUDGIT_ENGINE: chromium, firefox or
// webkit), headless and opened from disk as a mapper opens it. The same
// cases in each engine: what the page offers and tells is held against the
// native tool run on the same bytes, and what it tells of the items against
// the tool's warnings.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

import { openEngine } from './engines.mjs';
import { checkNatively, fixNatively, pointsAtTheCheck, required, undoNatively } from './harness.mjs';

const engine = required('NUDGIT_ENGINE');
const pagePath = required('NUDGIT_PAGE');
const pageUrl = pathToFileURL(pagePath).href;
const e1m1 = fs.readFileSync(path.join(required('NUDGIT_REAL_MAPS'), 'e1m1.map'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), `nudgit-page-${engine}-`));
const shots = process.env.NUDGIT_SCREENSHOT;
const latin1 = (text) => Buffer.from(text, 'latin1');
const toLf = (bytes) => latin1(bytes.toString('latin1').replaceAll('\r\n', '\n'));

let files = 0;
function mapFile(name, bytes) {
  const folder = path.join(work, `map-${files++}`);
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, name), bytes);
  return path.join(folder, name);
}

const nativeLines = (bytes) => bytes.toString('latin1').split(/\r?\n/).filter((line) => line);
// The tool's warnings of items it left alone, by the line they name.
const warnings = (stderr) =>
  nativeLines(stderr).filter((line) => / warning: \S+ not (moved|counted): /.test(line));

// Everything a result shows, read from the page.
function readResults() {
  const text = (node) => (node && !node.hidden ? node.textContent : null);
  return [...document.querySelectorAll('#results .result')].map((article) => {
    const first = article.querySelector('.actions > a.download');
    const second = article.querySelector('.actions details.anyway a.download');
    return {
      kind: ['ok', 'caution', 'error'].find((kind) => article.classList.contains(kind)),
      outcome: article.dataset.outcome,
      alert: article.getAttribute('role') === 'alert',
      headline: text(article.querySelector('.headline')),
      advice: text(article.querySelector('.advice')),
      verdict: article.querySelector('.verdict:not([hidden])')?.dataset.verdict ?? null,
      summary: text(article.querySelector('.summary')),
      console: text(article.querySelector('.console')),
      diagnostics: [...article.querySelectorAll('.diagnostics li')].map((li) => li.textContent),
      styled: [...article.querySelectorAll('.diagnostics li')].map((li) => li.className),
      download: first ? { name: first.download, text: first.textContent } : null,
      anyway: second ? { name: second.download, text: second.textContent } : null,
      marks: {
        moved: article.querySelectorAll('svg .mark.moved').length,
        wall: article.querySelectorAll('svg .mark.wall').length,
        out: article.querySelectorAll('svg .mark.out').length,
        unmoved: article.querySelectorAll('svg .mark.unmoved').length,
        group: article.querySelectorAll('svg .mark.group').length,
      },
      counts: [...article.querySelectorAll('svg .mark.group text')].map((text) => Number(text.textContent)),
      // The walls drawn under the marks, and the boxes where the game would
      // remove an item: each with where it stands in the picture.
      outlines: [...article.querySelectorAll('svg .brushes path')].map((outline) => {
        const box = outline.getBoundingClientRect();
        return { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
      }),
      removed: [...article.querySelectorAll('svg .mark rect.removed')].map((rect) => {
        const box = rect.getBoundingClientRect();
        const at = rect.parentNode.querySelector('circle.at').getBoundingClientRect();
        return { left: box.left, right: box.right, top: box.top, bottom: box.bottom,
          atX: at.left + at.width / 2, atY: at.top + at.height / 2, mark: rect.parentNode.getAttribute('class') };
      }),
      rows: [...article.querySelectorAll('.reasons li')].map((li) => li.firstChild.textContent),
      unweighed: [...article.querySelectorAll('.unweighed:not([hidden]) li')].map((li) => li.textContent),
      // How many of the items that meet a wall have their walls drawn while
      // the marks are grouped ("" where they are not grouped), and the words.
      wallItems: article.querySelector('svg.view')?.dataset.wallItems ?? null,
      wallWords: text(article.querySelector('.walls-drawn')),
      // Axis labels that stick out of the picture, cut off at its edge.
      clipped: [...article.querySelectorAll('svg.view .grid text')].filter((label) => {
        const box = label.getBoundingClientRect();
        const view = label.closest('svg').getBoundingClientRect();
        return box.left < view.left || box.right > view.right || box.top < view.top || box.bottom > view.bottom;
      }).map((label) => label.textContent),
      linked: [...article.querySelectorAll('svg a[href]')].every((a) =>
        document.getElementById(a.getAttribute('href').slice(1))),
    };
  });
}

// The bytes a result's download link holds, as base64.
async function downloadBytes(index, which) {
  const article = document.querySelectorAll('#results .result')[index];
  const link = article.querySelector(which === 'anyway' ? 'details.anyway a.download' : '.actions > a.download');
  const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

let tab;

// axe-core's rules (pinned in package-lock.json), run on the page as it
// stands: every violation, with a few of the nodes it names.
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
async function violations(on = tab) {
  if (!(await on.evaluate(() => typeof window.axe === 'object'))) {
    await on.evaluate((source) => { (0, eval)(source); }, axeSource);
  }
  return on.evaluate(async () => {
    // With the check that a control's visible words are in its name, which
    // axe-core keeps among its experimental rules.
    const results = await window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'label-content-name-mismatch': { enabled: true } },
    });
    return results.violations.map((found) => ({
      id: found.id,
      impact: found.impact,
      nodes: found.nodes.slice(0, 3).map((node) => `${node.target.join(' ')}: ${node.failureSummary}`),
    }));
  });
}

async function assertAccessible(what, on = tab) {
  assert.deepEqual(await violations(on), [], `axe-core on ${what}`);
}

async function give(files, how = 'chooser') {
  await tab.evaluate(() => { document.body.dataset.state = 'given'; });
  if (how === 'chooser') {
    await tab.chooseFiles('#chooser', files.map(({ name, bytes }) => mapFile(name, bytes)));
  } else {
    // As a file manager drops files: a drop event whose data holds them.
    await tab.evaluate((dropped) => {
      const data = new DataTransfer();
      for (const { name, base64 } of dropped) {
        data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      }
      document.getElementById('drop').dispatchEvent(
        new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, files.map(({ name, bytes }) => ({ name, base64: bytes.toString('base64') })));
  }
  try {
    await tab.until(() => document.body.dataset.state === 'done', 120000);
  } catch (error) {
    const where = await tab.evaluate(() => ({
      state: document.body.dataset.state,
      step: document.body.dataset.step,
      status: document.getElementById('status').textContent,
      files: document.getElementById('chooser').files.length,
    }));
    throw new Error(`${error.message}: the page is at ${JSON.stringify(where)}`);
  }
  const shown = await tab.evaluate(readResults);
  const status = await tab.evaluate(() => document.getElementById('status').textContent);
  // The status line after the take, beside each result.
  return shown.map((result) => ({ ...result, status }));
}

async function download(index, which) {
  return Buffer.from(await tab.evaluate(downloadBytes, index, which), 'base64');
}

// The console and the diagnostics as the native tool printed them; for a
// map named out.map, the page's own advice stands for the tool's, and the
// page shows the check's evidence itself where the command points at it.
function assertSameWords(shown, native) {
  assert.equal(shown.console, native.stdout.toString('latin1').replaceAll('\r\n', '\n'), 'console');
  const expected = nativeLines(native.stderr).filter(
    (line) => !/ run nudgit from another folder/.test(line) && !pointsAtTheCheck(line),
  );
  assert.deepEqual(shown.diagnostics, expected, 'diagnostics');
}

// A box brush from its low corner to its high one, as editors save it; the
// first face's first point written as `first` where given (numbers that
// cannot be read, say).
function brush(x0, y0, z0, x1, y1, z1, first = null) {
  const point = (x, y, z) => `( ${x} ${y} ${z} ) `;
  const end = 'WALL 0 0 0 1.000000 1.000000\r\n';
  return '{\r\n' + (first ? `( ${first} ) ` : point(x0, y1, z1)) + point(x0, y0, z1) + point(x0, y0, z0) + end +
    point(x1, y0, z1) + point(x1, y1, z1) + point(x1, y1, z0) + end +
    point(x0, y0, z1) + point(x1, y0, z1) + point(x1, y0, z0) + end +
    point(x1, y1, z1) + point(x0, y1, z1) + point(x0, y1, z0) + end +
    point(x0, y0, z1) + point(x0, y1, z1) + point(x1, y1, z1) + end +
    point(x1, y1, z0) + point(x0, y1, z0) + point(x0, y0, z0) + end + '}\r\n';
}

// A floor and a wall on the east, 32 thick, from x 256 (and `more` brushes
// beside them); one health drawn by its centre at 236 100, so the game's box
// (236 to 268 on x) stands in the wall until the fix moves it to 220 84.
const beside = (more = '') => '{\r\n"classname" "worldspawn"\r\n' + brush(-32, -32, -32, 288, 288, 0) +
  brush(256, -32, 0, 288, 288, 256) + more + '}\r\n{\r\n"classname" "item_health"\r\n"origin" "236 100 0"\r\n}\r\n';

const e1m1Warnings = warnings(fixNatively('e1m1.map', 'e1m1.map', e1m1).stderr);

// e1m1 fixed: the native bytes, the counts and marks from the item list,
// and the download first or behind "download anyway" as the check says.
async function assertE1m1(shown, bytes, index, name = 'e1m1.map', typed = name) {
  const native = fixNatively(name, typed, bytes);
  assertSameWords(shown, native);
  assert.match(shown.summary, /^25 items of the five classes: 16 moved, 9 not moved\./);
  assert.equal(shown.marks.moved + shown.marks.wall + shown.marks.out, 16, 'arrows');
  assert.equal(shown.marks.unmoved, 9, 'crosses');
  assert.ok(shown.linked, 'every mark links to its line in the list');
  assert.deepEqual(shown.clipped, [], 'axis labels cut off');
  // Each item the tool warned of is in the list with the tool's reason.
  assert.equal(e1m1Warnings.length, 9);
  for (const warning of e1m1Warnings) {
    const [, line, cls, reason] = /:(\d+): warning: (\S+) not moved: (.*)$/.exec(warning);
    assert.ok(
      shown.rows.some((row) => row.startsWith(`${cls} on line `) && row.endsWith(`not moved: ${reason}`)),
      `a row for line ${line}: ${reason}`,
    );
  }
  const check = checkNatively(name, typed, bytes);
  const into = /the fix would move (\d+) items? into a wall/.exec(check.stdout.toString('latin1'));
  if (into) assert.equal(shown.marks.wall, Number(into[1]), 'items the fix pushes into a wall, as their own mark');
  const out = /the fix would move (\d+) items? out of a wall/.exec(check.stdout.toString('latin1'));
  if (out) assert.equal(shown.marks.out, Number(out[1]), 'items the fix brings out of a wall, as their own mark');
  const which = check.verdict === 'not needed' ? 'anyway' : 'first';
  if (check.verdict !== null) assert.equal(shown.verdict === 'not needed', which === 'anyway', 'verdict');
  assert.equal(shown.outcome, which === 'anyway' ? 'not needed' : 'fixed');
  const offered = which === 'anyway' ? shown.anyway : shown.download;
  assert.ok(offered, `the download, ${which}`);
  assert.equal(offered.name, name, 'the download keeps the name it was given');
  assert.ok((await download(index, which)).equals(native.map), 'the map bytes');
}

test(`the page in ${engine}`, async (t) => {
  tab = await openEngine(engine);
  t.after(async () => {
    await tab.close();
    fs.rmSync(work, { recursive: true, force: true });
  });
  await tab.open(pageUrl);
  await tab.until(() => document.body.dataset.state === 'ready');

  await t.test('the empty page: no accessibility violations, the words of this way of giving files', async () => {
    await assertAccessible('the empty page');
    const words = await tab.evaluate(() => ({
      label: document.getElementById('chooser-words').textContent,
      dropless: matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches,
    }));
    // No drag and drop on a screen with touch alone: choose, not drop.
    assert.equal(words.label, words.dropless ? 'Choose .map files:' : 'Drop .map files here, or choose them:');
  });

  await t.test('keyboard only: focus starts at the file chooser and shows', async () => {
    await tab.press('Tab');
    const focus = await tab.evaluate(focusShown);
    assert.equal(focus.id, 'chooser');
    assert.ok(focus.shown, `visible focus: ${JSON.stringify(focus)}`);
  });

  await t.test('e1m1.map from the file chooser, byte for byte', async () => {
    const shown = await give([{ name: 'e1m1.map', bytes: e1m1 }]);
    assert.equal(shown.length, 1);
    await assertE1m1(shown[0], e1m1, 0);
    assert.match(shown[0].status, /^e1m1\.map looks like it does not need the fix/);
    if (shots) await tab.screenshot(`${shots}-${engine}-e1m1.png`);
    await assertAccessible('e1m1');
  });

  await t.test("a map that needs the fix (e1m1's centred twin): fixed, the download first", async () => {
    // What an editor that centres these items would have saved: e1m1 with
    // the origins the fix moves moved back.
    const twin = undoNatively('e1m1.map', 'e1m1.map', Buffer.concat([latin1('//entities fixed using Nudgit 1.0\r\n\r\n'), e1m1])).map;
    const shown = (await give([{ name: 'e1m1.map', bytes: twin }]))[0];
    assertSameWords(shown, fixNatively('e1m1.map', 'e1m1.map', twin));
    assert.equal(shown.outcome, 'fixed');
    assert.equal(shown.kind, 'ok');
    assert.match(shown.headline, /^Fixed e1m1\.map: 16 items moved\.$/);
    assert.match(shown.status, /^Fixed e1m1\.map\. (Drop or choose|Choose) another map/);
    assert.equal(shown.download?.text, 'Download the fixed e1m1.map');
    if (shots) {
      await tab.screenshot(`${shots}-${engine}-twin.png`);
      // And near an item brought out of a wall, its walls large enough to see.
      await tab.evaluate(() => {
        const at = document.querySelector('svg .mark.out circle.at').getBoundingClientRect();
        document.querySelector('svg.view').dispatchEvent(new WheelEvent('wheel',
          { deltaY: -560, clientX: at.x + at.width / 2, clientY: at.y + at.height / 2, bubbles: true, cancelable: true }));
      });
      await tab.screenshot(`${shots}-${engine}-twin-near.png`);
    }
    assert.ok((await download(0, 'first')).equals(fixNatively('e1m1.map', 'e1m1.map', twin).map));
    await assertAccessible('a map that needs the fix');
    // e1m1 again, for the keyboard and touch cases below.
    await give([{ name: 'e1m1.map', bytes: e1m1 }]);
  });

  await t.test('an item drawn centred beside a wall: the wall drawn, the item brought out of it', async () => {
    const map = latin1(beside());
    const shown = (await give([{ name: 'beside.map', bytes: map }]))[0];
    assert.deepEqual(shown.unweighed, [], 'nothing the walls could not weigh');
    assertSameWords(shown, fixNatively('beside.map', 'beside.map', map));
    assert.equal(shown.outcome, 'fixed');
    assert.equal(checkNatively('beside.map', 'beside.map', map).verdict, shown.verdict);
    assert.deepEqual(shown.marks, { moved: 0, wall: 0, out: 1, unmoved: 0, group: 0 }, 'one arrow out of a wall');
    // The wall alone: the floor under the item is not drawn. It stands east
    // of the item's place, and its 32 units are wider than the 20 between.
    assert.equal(shown.outlines.length, 1, 'the wall near the item');
    const [wall] = shown.outlines, [box] = shown.removed;
    assert.equal(shown.removed.length, 1, 'one place where the game would remove the item');
    assert.equal(box.mark, 'mark out');
    // The game's box, from the origin 32 units east and north, reaches
    // into the wall; the origin point itself stands west of it.
    // (Firefox measures the box with its stroke, 1.25 px a side.)
    const near = (a, b) => Math.abs(a - b) < 2;
    assert.ok(near(box.left, box.atX) && near(box.bottom, box.atY), `the box from where the item stood: ${JSON.stringify(box)}`);
    assert.ok(wall.left > box.atX && box.right > wall.left + 1, `the box in the wall: ${JSON.stringify([box, wall])}`);
    assert.ok(wall.top < box.top && wall.bottom > box.bottom, 'the wall spans the item north to south');
    assert.deepEqual(shown.clipped, [], 'axis labels cut off');
    if (shots) await tab.screenshot(`${shots}-${engine}-beside.png`);
    await assertAccessible('an item brought out of a wall');
  });

  await t.test('what the walls could not weigh, in the words of the check', async () => {
    // A block west of the item whose first face holds a number no map has.
    const map = latin1(beside(brush(-32, 0, 0, 0, 192, 128, 'nan 192 128')));
    const shown = (await give([{ name: 'unread.map', bytes: map }]))[0];
    const check = checkNatively('unread.map', 'unread.map', map);
    const said = nativeLines(check.stdout).filter((line) => /^ {2}could not be weighed: /.test(line))
      .map((line) => line.slice(2));
    assert.equal(said.length, 1, `the check tells it: ${check.stdout}`);
    assert.deepEqual(shown.unweighed, said);
    assert.equal(shown.verdict, check.verdict);
    await assertAccessible('a brush that could not be weighed');
  });

  await t.test('a map read where it lies, as the page reads a map too large for its memory', async () => {
    await tab.evaluate(() => { document.body.dataset.outsideFrom = '0'; });
    try {
      await assertE1m1((await give([{ name: 'e1m1.map', bytes: e1m1 }]))[0], e1m1, 0);
      // WebKit's worker may not read the file: the page hands it over.
      assert.equal(await tab.evaluate(() => document.body.dataset.mapWas), engine === 'webkit' ? 'inside' : 'outside');
    } finally {
      await tab.evaluate(() => { delete document.body.dataset.outsideFrom; });
    }
  });

  await t.test('keyboard only: every control on the way has visible focus; a mark leads to its reason', async () => {
    await tab.evaluate(() => document.activeElement?.blur());
    await tab.evaluate(() => document.getElementById('chooser').focus());
    // Tab from the chooser to the end of the page; the second choice of a
    // download opens by Enter where it is met.
    const stops = [];
    let left = false;
    for (let i = 0; i < 80; i++) {
      await tab.press('Tab');
      const focus = await tab.evaluate(focusShown);
      if (focus.id === 'chooser' || focus.tag === 'body') {
        left = focus.tag === 'body';
        break;
      }
      stops.push(focus);
      if (focus.kind === 'anyway' && !stops.some((stop) => stop.kind === 'download')) {
        await tab.press('Enter');
        await tab.until(() => document.querySelector('details.anyway').open, 5000);
      }
    }
    const missing = stops.filter((stop) => !stop.shown);
    assert.deepEqual(missing, [], 'controls without visible focus');
    const kinds = stops.map((stop) => stop.kind);
    for (const kind of ['download', 'mark', 'zoom']) assert.ok(kinds.includes(kind), `reached a ${kind}: ${kinds}`);
    // Where the focus left the page for the browser's own controls, back in.
    if (left) await tab.press('Shift+Tab');
    // The arrow keys move the view.
    const moved = await tab.evaluate(() => {
      const svg = document.querySelector('svg.view');
      svg.focus();
      return svg.querySelector('.mark').getBoundingClientRect().x;
    });
    await tab.press('ArrowLeft');
    assert.notEqual(await tab.evaluate(() => document.querySelector('svg.view .mark').getBoundingClientRect().x), moved, 'the view moved');
    // Enter on a cross: its line in the list takes the focus, with the reason.
    await tab.evaluate(() => document.querySelector('svg .mark.unmoved').focus());
    await tab.press('Enter');
    const row = await tab.evaluate(() => ({
      tag: document.activeElement.tagName.toLowerCase(),
      text: document.activeElement.textContent,
    }));
    assert.equal(row.tag, 'li');
    assert.match(row.text, /not moved: its origin line comes before its classname line/);
    assert.match(row.text, /move it in your editor/, 'what to do');
  });

  await t.test('touch: a tap on a cross leads to its reason', async () => {
    // A cross that no other mark covers at its middle.
    const at = await tab.evaluate(() => {
      for (const mark of document.querySelectorAll('svg .mark.unmoved')) {
        mark.scrollIntoView({ block: 'center' });
        const box = mark.querySelector('.hit').getBoundingClientRect();
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        if (document.elementFromPoint(x, y)?.closest('a') === mark) return { x, y, row: mark.getAttribute('href').slice(1) };
      }
      return null;
    });
    assert.ok(at, 'a cross to tap');
    await tab.evaluate(() => document.activeElement?.blur());
    await tab.tap(at.x, at.y);
    await tab.until((id) => document.activeElement?.id === id, 5000, at.row);
    const row = await tab.evaluate(() => document.activeElement.textContent);
    assert.match(row, /not moved: its origin line comes before its classname line/);
  });

  await t.test('two maps dropped at once: each fixed, each with its own result', async () => {
    const lf = toLf(e1m1);
    const shown = await give(
      [
        { name: 'The Slipgate Complex.map', bytes: lf },
        { name: 'e1m1.map', bytes: e1m1 },
      ],
      'drop',
    );
    assert.equal(shown.length, 2);
    await assertE1m1(shown[0], lf, 0, 'The Slipgate Complex.map', 'THESLI~1.MAP');
    await assertE1m1(shown[1], e1m1, 1);
  });

  // What the page says of each outcome, the download it offers or not, and
  // that nothing but a failure looks like one.
  await t.test('each outcome in its own words, a download only of a fixed map', async (t) => {
    const crosses = latin1(
      '{\r\n"classname"\t"worldspawn"\r\n}\r\n' +
        '{\r\n"classname"\t"item_shells"\r\n"origin"\t"256 -64 24"\r\n}\r\n' +
        '{\r\n"classname"\t"item_rockets"\r\n"origin"\t"0 0 0"\r\n}\r\n',
    );
    const once = fixNatively('e1m1.map', 'e1m1.map', e1m1).map;
    const rows = [
      { note: 'a file that is no map', name: 'picture.png', kind: 'caution', outcome: 'not a map',
        bytes: Buffer.from('\x89PNG\r\n\x1a\n\0\0\0\rIHDR random bytes', 'latin1'),
        headline: /^picture\.png is not a map: /, status: /^picture\.png is not a map; nothing changed\./ },
      { note: 'a tab-separated map: nothing would move, every item not counted', name: 'tabs.map', bytes: crosses,
        kind: 'caution', outcome: 'nothing to move', headline: /^Nothing to move in tabs\.map\.$/,
        summary: /^2 items of the five classes: 0 moved, 0 not moved, 2 not counted\./, status: /^Nothing to move in tabs\.map; nothing changed\.$/ },
      { note: 'a map fixed already: the way back, and what it would do', name: 'e1m1.map', bytes: once,
        kind: 'caution', outcome: 'already fixed', headline: /^e1m1\.map was fixed already/,
        advice: /The way back \(what nudgit --undo gives\) moves 16 origins back/,
        download: 'Download e1m1.map as it was before the fix', status: /was fixed already; nothing changed\. The way back/ },
      { note: 'a coordinate out of range: the line and what is wrong on it', name: 'far.map',
        bytes: latin1('{\r\n"classname" "item_cells"\r\n"origin" "40000 0 0"\r\n}\r\n'),
        kind: 'error', outcome: 'error', headline: /^far\.map could not be fixed: line 3 needs a change\.$/,
        advice: /^Line 3: a coordinate lies outside -32768 to 32767: "origin" "40000 0 0"\. Change that line in your editor/,
        status: /^far\.map could not be fixed: see below what to change\.$/ },
      { note: 'a line too long', name: 'long.map', bytes: latin1(`"message" "${'x'.repeat(40000)}"\r\n`),
        kind: 'error', outcome: 'error', headline: /^long\.map could not be fixed: line 1 needs a change\.$/,
        advice: /^Line 1: the line is 32,767 bytes or longer/, status: /could not be fixed/ },
    ];
    for (const row of rows) {
      await t.test(row.note, async () => {
        const shown = (await give([{ name: row.name, bytes: row.bytes }]))[0];
        const undone = row.outcome === 'already fixed' ? undoNatively(row.name, row.name, row.bytes) : null;
        const native = undone ?? fixNatively(row.name, row.name, row.bytes);
        assertSameWords(shown, native);
        assert.equal(shown.kind, row.kind);
        assert.equal(shown.outcome, row.outcome);
        assert.equal(shown.alert, row.kind === 'error', 'an alert for an error only');
        assert.match(shown.headline, row.headline);
        if (row.advice) assert.match(shown.advice, row.advice);
        if (row.summary) assert.match(shown.summary, row.summary);
        assert.match(shown.status, row.status);
        assert.doesNotMatch(shown.status, /^Done/);
        assert.doesNotMatch(`${shown.headline} ${shown.advice}`, /exit status|Illegal function call/, 'the mapper\'s terms');
        assert.equal(shown.anyway, null, 'no download anyway');
        assert.equal(shown.download?.text ?? null, row.download ?? null, 'the download');
        if (row.download) assert.ok((await download(0, 'first')).equals(native.map), 'the bytes offered');
        // Only a failure's line is styled as an error.
        for (const [i, line] of shown.diagnostics.entries()) {
          const expected = / warning: /.test(line) ? 'warning' : /: error \d+ /.test(line) ? 'error' : 'info';
          assert.equal(shown.styled[i], expected, line);
        }
        await assertAccessible(row.note);
      });
    }
  });

  // A map of many items close together: marks grouped with their counts,
  // the picture and the list telling the same items.
  // East of them a wall, 32 thick from x 2000, and 60 health drawn by their
  // centre beside it, 40 apart, their game's boxes in it: the walls near
  // some of those are drawn though the marks are grouped.
  await t.test('many items: grouped marks with counts, as many items as the list tells', async () => {
    const inWall = 60;
    let text = '{\r\n"classname" "worldspawn"\r\n' + brush(2000, -32, 0, 2032, 100 + 40 * inWall, 256) + '}\r\n';
    const count = 3000 + inWall;
    for (let i = 0; i < 3000; i++) {
      text += `{\r\n"classname" "item_cells"\r\n"origin" "${(i % 60) * 24} ${Math.floor(i / 60) * 24} 24"\r\n}\r\n`;
    }
    for (let i = 0; i < inWall; i++) text += `{\r\n"classname" "item_health"\r\n"origin" "1980 ${100 + 40 * i} 0"\r\n}\r\n`;
    const shown = (await give([{ name: 'crowd.map', bytes: latin1(text) }]))[0];
    assert.match(shown.summary, /^3060 items of the five classes: 3060 moved, 0 not moved\. It brings 60 items out of a wall\.$/);
    assert.ok(shown.marks.group > 0, 'grouped marks');
    const marks = shown.marks.moved + shown.marks.wall + shown.marks.out + shown.marks.unmoved + shown.marks.group;
    assert.ok(marks < 1500, `${marks} marks drawn for ${count} items`);
    // A bounded number of them drawn apart, each with its wall, and words
    // that say how many of how many.
    assert.equal(shown.wallItems, '50 of 60');
    // (Any of the other 10 alone in its cell has its own mark too.)
    assert.ok(shown.marks.out >= 50, `the items out of a wall, drawn apart: ${shown.marks.out}`);
    assert.equal(shown.outlines.length, 50, 'the wall near each');
    assert.match(shown.wallWords, /^The marks are grouped; the walls are drawn near 50 of the 60 items in view that meet a wall/);
    if (shots) await tab.screenshot(`${shots}-${engine}-crowd.png`);
    await assertAccessible('a crowded map, walls drawn apart');
    const drawn = shown.marks.moved + shown.marks.wall + shown.marks.out + shown.marks.unmoved +
      shown.counts.reduce((a, b) => a + b, 0);
    assert.equal(drawn, count, 'every item in the picture, once');
    assert.equal(shown.rows.length, 400, 'rows listed');
    const more = await tab.evaluate(() => document.querySelector('.reasons .note')?.textContent);
    assert.equal(more, `and ${count - 400} more, in the picture.`);
    // A group chosen by the keyboard zooms in on its items.
    const before = await tab.evaluate(() => document.querySelector('svg.view').dataset.marks);
    await tab.evaluate(() => document.querySelector('svg .mark.group').focus());
    await tab.press('Enter');
    const after = await tab.evaluate(() => ({
      groups: document.querySelectorAll('svg .mark.group').length,
      marks: document.querySelector('svg.view').dataset.marks,
    }));
    assert.notEqual(after.marks, before, 'the picture zoomed in');
    await assertAccessible('a crowded map');
  });

  // A map that keeps the run busy: the page answers meanwhile, tells how
  // far it is, and the Stop button ends the run; the next map is fixed.
  await t.test('a long run: the page answers, shows its progress and stops where the focus is', async () => {
    // 256 MiB of comment lines: seconds of reading and scanning.
    const line = Buffer.from(`// ${'x'.repeat(60)}\r\n`, 'latin1');
    const bytes = Buffer.alloc(256 << 20);
    for (let at = 0; at < bytes.length; at += line.length) line.copy(bytes, at);
    await tab.evaluate(() => { document.body.dataset.state = 'given'; });
    await tab.chooseFiles('#chooser', [mapFile('long.map', bytes)]);
    // The Stop button takes the focus as soon as it shows.
    await tab.until(() => {
      if (document.getElementById('progress').hidden) return false;
      document.getElementById('stop').focus();
      return true;
    }, 20000);
    const asked = Date.now();
    const words = await tab.evaluate(() => ({
      progress: document.getElementById('progress-words').textContent,
      focus: document.activeElement.id,
    }));
    assert.ok(Date.now() - asked < 2000, 'the page answers while it works');
    assert.match(words.progress, /long\.map/);
    assert.equal(words.focus, 'stop');
    // Pressed where the focus is: a native button, which a key press clicks
    // (in this test Firefox's driver did not deliver the key to it).
    await tab.evaluate(() => document.activeElement.click());
    await tab.until(() => document.body.dataset.state === 'done', 20000);
    const shown = await tab.evaluate(readResults);
    assert.equal(shown.length, 1);
    assert.equal(shown[0].outcome, 'stopped');
    assert.match(await tab.evaluate(() => document.getElementById('status').textContent), /^Stopped: long\.map was not fixed\.$/);
    await assertE1m1((await give([{ name: 'e1m1.map', bytes: e1m1 }]))[0], e1m1, 0);
  });

  // The editor's definitions given with the map: the run reads them as
  // --defs names them to the command, and the page shows what they say.
  await t.test('a definition file given with the map, and one given before it', async (t) => {
    const twin = undoNatively('e1m1.map', 'e1m1.map', Buffer.concat([latin1('//entities fixed using Nudgit 1.0\r\n\r\n'), e1m1])).map;
    // Written for this test: the five items drawn from their corner.
    const fgd = latin1('@PointClass size(0 0 0, 32 32 56) = item_cells []\r\n' +
      '@PointClass size(0 0 0, 32 32 56) = item_rockets []\r\n@PointClass size(0 0 0, 32 32 56) = item_shells []\r\n' +
      '@PointClass size(0 0 0, 32 32 56) = item_spikes []\r\n@PointClass size(0 0 0, 32 32 56) = item_health []\r\n');
    const native = fixNatively('e1m1.map', 'e1m1.map', twin, ['--defs', 'corner.fgd'], { 'corner.fgd': fgd });
    const check = checkNatively('e1m1.map', 'e1m1.map', twin, ['--defs', 'corner.fgd'], { 'corner.fgd': fgd });
    const said = nativeLines(check.stdout).filter((line) => /^ {2}the definitions: /.test(line))
      .map((line) => line.replace(/^ {2}the definitions: /, ''));
    assert.ok(said.length > 0 && !/none named/.test(said[0]), `the check reads them: ${said}`);
    const assertRead = async (shown) => {
      assertSameWords(shown, native);
      const words = await tab.evaluate(() => [...document.querySelectorAll('.result .definitions li')].map((li) => li.textContent));
      assert.deepEqual(words, said, 'what the definitions say, as the check says it');
      assert.equal(shown.verdict, check.verdict, 'the verdict with them');
      const offered = check.verdict === 'not needed' ? 'anyway' : 'first';
      assert.ok((await download(0, offered)).equals(native.map), 'the bytes, fixed as with --defs');
    };
    await t.test('dropped together', async () => {
      await assertRead((await give([{ name: 'corner.fgd', bytes: fgd }, { name: 'e1m1.map', bytes: twin }], 'drop'))[0]);
    });
    await t.test('chosen before the map', async () => {
      const alone = await give([{ name: 'corner.fgd', bytes: fgd }]);
      assert.deepEqual(alone, [], 'no result for definitions alone');
      assert.match(await tab.evaluate(() => document.getElementById('status').textContent), /the map drawn with these definitions/);
      await assertRead((await give([{ name: 'e1m1.map', bytes: twin }]))[0]);
      await assertAccessible('a map with its definitions');
    });
  });

  await t.test('errors look like errors and replace the last result', async () => {
    const far = latin1('{\r\n"classname" "item_cells"\r\n"origin" "40000 0 0"\r\n}\r\n');
    await give([{ name: 'e1m1.map', bytes: e1m1 }]);
    const shown = await give([{ name: 'far.map', bytes: far }]);
    assert.equal(shown.length, 1, 'the last result is gone');
    assert.equal(shown[0].kind, 'error');
    const looks = await tab.evaluate(() => {
      const style = getComputedStyle(document.querySelector('#results .result'));
      return { border: style.borderLeftColor, background: style.backgroundColor };
    });
    const ok = await tab.evaluate(() => {
      const probe = document.createElement('div');
      probe.className = 'result ok';
      document.body.appendChild(probe);
      const style = getComputedStyle(probe);
      const seen = { border: style.borderLeftColor, background: style.backgroundColor };
      probe.remove();
      return seen;
    });
    assert.notDeepEqual(looks, ok, 'an error does not look like a success');
  });

  await t.test("out.map and --help: the page's own advice", async () => {
    const map = latin1('{\r\n"classname" "item_shells"\r\n"origin" "256 -64 24"\r\n}\r\n');
    const shown = await give([{ name: 'out.map', bytes: map }, { name: '--help', bytes: map }], 'drop');
    assertSameWords(shown[0], fixNatively('out.map', 'out.map', map));
    assert.equal(shown[0].kind, 'error');
    assert.match(shown[0].advice, /Rename your map/);
    assert.doesNotMatch(JSON.stringify(shown[0]), /another folder/);
    assert.equal(shown[1].kind, 'error');
    assert.match(shown[1].headline, /takes that name for its option --help/);
    assert.match(shown[1].advice, /Rename the map/);
  });

  await t.test('a folder dropped: one plain sentence', async () => {
    await tab.evaluate(() => { document.body.dataset.state = 'given'; });
    await tab.evaluate(() => {
      // What a browser gives for a dropped folder: an item whose entry is one.
      const folder = { kind: 'file', webkitGetAsEntry: () => ({ isDirectory: true, name: 'maps' }),
        getAsFile: () => new File([], 'maps') };
      const event = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { items: [folder], files: [] } });
      document.getElementById('drop').dispatchEvent(event);
    });
    await tab.until(() => document.body.dataset.state === 'done');
    const shown = await tab.evaluate(readResults);
    assert.equal(shown.length, 1);
    assert.equal(shown[0].kind, 'error');
    assert.equal(shown[0].headline, 'maps is a folder: drop the .map files in it, not the folder.');
  });

  await t.test('the system dark mode', async () => {
    const colours = () => {
      const style = getComputedStyle(document.documentElement);
      const result = document.querySelector('#results .result');
      return { paper: style.backgroundColor, ink: style.color,
        result: result ? getComputedStyle(result).backgroundColor : null };
    };
    // Light ink on dark paper: the ink's channels above the paper's.
    const light = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((sum, channel) => sum + Number(channel), 0);
    await give([{ name: 'e1m1.map', bytes: e1m1 }]);
    const day = await tab.evaluate(colours);
    let night;
    if (await tab.darkMode(true)) {
      night = await tab.evaluate(colours);
      await assertAccessible('e1m1 in dark mode');
      await tab.darkMode(false);
    } else {
      // Set at the browser's start in this engine: a second one, dark.
      const dark = await openEngine(engine, { dark: true });
      try {
        await dark.open(pageUrl);
        await dark.until(() => document.body.dataset.state === 'ready');
        await dark.chooseFiles('#chooser', [mapFile('e1m1.map', e1m1)]);
        await dark.until(() => document.body.dataset.state === 'done');
        night = await dark.evaluate(colours);
        await assertAccessible('e1m1 in dark mode', dark);
      } finally {
        await dark.close();
      }
    }
    assert.notEqual(night.paper, day.paper);
    assert.ok(light(night.ink) > light(night.paper), `light ink on dark paper: ${JSON.stringify(night)}`);
    assert.ok(light(day.ink) < light(day.paper), `dark ink on light paper: ${JSON.stringify(day)}`);
  });

  // A phone's width: nothing wider than the screen, the list and the
  // console in the page's flow, not boxes of their own.
  await t.test('phone widths: nothing cut off, the list flows with the page', async (t) => {
    await give([{ name: 'e1m1.map', bytes: e1m1 }]);
    try {
      for (const width of [320, 390, 430]) {
        await t.test(`${width} px`, async () => {
          const inner = await tab.viewport(width, 800);
          // The picture is drawn again on the window's resize event, which
          // may come after the new size: a while to take it.
          const outside = `(${marksOutside.toString()})`;
          await tab.until((source) => (0, eval)(source)() === 0, 5000, outside).catch(() => {});
          const layout = await tab.evaluate((source) => {
            const wide = [];
            for (const node of document.querySelectorAll('main *')) {
              if (node.closest('svg') && node.tagName.toLowerCase() !== 'svg') continue;
              const box = node.getBoundingClientRect();
              if (box.width > 0 && (box.right > innerWidth + 0.5 || box.left < -0.5)) {
                wide.push(`${node.tagName.toLowerCase()}.${node.className}: ${box.left}..${box.right}`);
              }
            }
            const list = document.querySelector('.reasons');
            const pre = document.querySelector('pre.console');
            // The view fitted again to the narrower picture: every item in it.
            const outside = (0, eval)(source)();
            return {
              width: innerWidth,
              page: document.documentElement.scrollWidth,
              wide: wide.slice(0, 5),
              listScrolls: list.scrollHeight > list.clientHeight + 1,
              rows: list.querySelectorAll('li').length,
              consoleScrolls: pre.scrollWidth > pre.clientWidth + 1,
              outside,
            };
          }, outside);
          assert.ok(Math.abs(layout.width - inner) <= 1 && layout.width <= 450, `the viewport is ${layout.width} px`);
          assert.ok(layout.page <= layout.width, `the page is ${layout.page} px wide in ${layout.width}`);
          assert.deepEqual(layout.wide, [], 'elements wider than the screen');
          assert.equal(layout.listScrolls, false, 'the item list is no scroll box');
          assert.equal(layout.rows, 25);
          assert.equal(layout.consoleScrolls, false, 'the console is not cut off');
          assert.equal(layout.outside, 0, 'marks outside the picture');
          if (shots && width === 390) await tab.screenshot(`${shots}-${engine}-phone.png`);
          await assertAccessible(`e1m1 at ${width} px`);
        });
      }
    } finally {
      await tab.viewport();
    }
  });

  // Served, the page is the same file: nothing else is fetched.
  await t.test('served by a web server, it asks for nothing else', async () => {
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      if (request.url !== '/nudgit.html') {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(fs.readFileSync(pagePath));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      await tab.open(`http://127.0.0.1:${server.address().port}/nudgit.html`);
      await tab.until(() => document.body.dataset.state === 'ready');
      const shown = await give([{ name: 'e1m1.map', bytes: e1m1 }]);
      await assertE1m1(shown[0], e1m1, 0);
      assert.deepEqual(asked, ['/nudgit.html'], 'what the page asked the server for');
    } finally {
      server.close();
    }
  });
});

// How many marks of the picture have their middle outside it.
function marksOutside() {
  const view = document.querySelector('svg.view').getBoundingClientRect();
  return [...document.querySelectorAll('svg .mark circle.halo')].filter((mark) => {
    const box = mark.getBoundingClientRect(), x = box.x + box.width / 2, y = box.y + box.height / 2;
    return x < view.left || x > view.right || y < view.top || y > view.bottom;
  }).length;
}

// Where the focus is, what kind of control holds it, and whether it shows:
// an outline, or for a mark in the picture, its halo.
function focusShown() {
  const node = document.activeElement;
  const tag = node ? node.tagName.toLowerCase() : 'none';
  const kind = node.matches?.('a.download') ? 'download'
    : node.matches?.('details.anyway > summary') ? 'anyway'
    : node.matches?.('svg a') ? 'mark'
    : node.matches?.('.tools button') ? 'zoom'
    : tag;
  let shown;
  if (node.matches?.('svg a')) {
    // The ring a mark (its target circle) or a group shows with the focus.
    const ring = getComputedStyle(node.querySelector('.hit, .halo'));
    shown = ring.visibility === 'visible' && !['none', 'transparent', 'rgba(0, 0, 0, 0)'].includes(ring.stroke);
  } else {
    const style = getComputedStyle(node);
    shown = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
  }
  return { id: node.id, tag, kind, shown, text: (node.textContent || '').slice(0, 40) };
}
