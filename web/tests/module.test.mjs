// The module under Node.js against the native tool: for each map and name
// the same exit status, console text and map bytes, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  checkNatively,
  fixAsThePage,
  fixInModule,
  fixNatively,
  loadModule,
  required,
  undoNatively,
  withoutPointer,
} from './harness.mjs';

const realMaps = required('NUDGIT_REAL_MAPS');
const example = fs.readFileSync(path.join(required('NUDGIT_EXAMPLES'), 'example.map'));
const toLf = (bytes) => Buffer.from(bytes.toString('latin1').replaceAll('\r\n', '\n'), 'latin1');
const crlf = (text) => Buffer.from(text, 'latin1');

const fixed = /^fixed \d+ entities\r\n---- Writing Map ----\r\nall done :\)\r\n$/m;
const refused = /\*\*\*\*\*\*\*\*\*\* ERROR \*\*\*\*\*\*\*\*\*\*\*/;

const items = '{\r\n"classname" "item_shells"\r\n"origin" "256 -64 24"\r\n}\r\n';
const rows = [
  { note: 'the example map', name: 'example.map', bytes: example, expect: fixed },
  { note: 'the example map with LF lines', name: 'example.map', bytes: toLf(example), expect: fixed },
  {
    note: 'a long name, given as its alias; the map keeps the long name',
    name: 'Ad Sepulcher.map',
    bytes: example,
    expect: fixed,
    typed: 'ADSEPU~1.MAP',
  },
  {
    note: 'a name with characters no command line takes',
    name: 'e1m1+[v2].map',
    bytes: crlf(items),
    expect: fixed,
    typed: 'E1M1__~1.MAP',
  },
  { note: 'an empty map', name: 'empty.map', bytes: Buffer.alloc(0), expect: fixed },
  {
    note: 'NUL bytes are dropped',
    name: 'nul.map',
    bytes: crlf(`{\r\n"classname" "item_\0shells"\r\n"origin" "1 2 3"\r\n}\r\n${items}`),
    expect: fixed,
  },
  {
    note: 'data after byte 26: no text map, left alone',
    name: 'data.map',
    bytes: crlf(`{\r\n"classname" "item_shells"\r\n"origin" "1 2 3"\r\n}\r\n\x1a${items}`),
    expect: refused,
  },
  {
    note: 'an origin beyond the coordinates',
    name: 'far.map',
    bytes: crlf('{\r\n"classname" "item_cells"\r\n"origin" "40000 0 0"\r\n}\r\n'),
    expect: refused,
  },
  {
    note: 'a line longer than a line may be',
    name: 'long.map',
    bytes: crlf(`"message" "${'x'.repeat(40000)}"\r\n`),
    expect: refused,
  },
  {
    note: "a map that bears the work file's name",
    name: 'out.map',
    bytes: crlf(items),
    expect: refused,
  },
];
// Items and nothing else, past the 4 MiB windows in which the page's host
// reads the map and hands out the fixed one.
let crowd = '{\r\n"classname" "worldspawn"\r\n}\r\n';
for (let i = 0; i < 180000; i++) {
  crowd += `{\r\n"classname" "item_shells"\r\n"origin" "${(i % 500) * 8} ${Math.floor(i / 500) * 8} 24"\r\n}\r\n`;
}
rows.push({ note: 'a 10 MB map of items', name: 'crowd.map', bytes: crlf(crowd), expect: fixed });
for (const map of ['e1m1.map', 'dm3.map', 'start.map']) {
  const bytes = fs.readFileSync(path.join(realMaps, map));
  rows.push({ note: `${map} as it is`, name: map, bytes, expect: fixed });
  rows.push({ note: `${map} with LF lines`, name: map, bytes: toLf(bytes), expect: fixed });
}

const module = await loadModule();

test('the module fixes and refuses maps as the native tool does', async (t) => {
  // A map fixed by the native tool is refused by both.
  const e1m1 = fs.readFileSync(path.join(realMaps, 'e1m1.map'));
  const once = fixNatively('e1m1.map', 'e1m1.map', e1m1);
  rows.push({
    note: 'a map fixed already',
    name: 'e1m1.map',
    bytes: once.map,
    expect: /map already fixed, exiting/,
  });

  for (const row of rows) {
    await t.test(row.note, () => {
      const web = fixInModule(module, row.name, row.bytes);
      assert.equal(web.typed, row.typed ?? row.name, 'the name the run is given');
      const native = fixNatively(row.name, web.typed, row.bytes);
      assert.match(native.stdout.toString('latin1'), row.expect, 'what the case is about');
      assert.equal(web.status, native.status, 'exit status');
      assert.equal(web.stdout.toString('latin1'), native.stdout.toString('latin1'));
      assert.equal(web.stderr.toString('latin1'), withoutPointer(native.stderr));
      assert.ok(web.map.equals(native.map), 'the map bytes');
      assert.equal(web.replaced, row.expect === fixed, 'whether the fixed map took its place');
      // The report's failure is the diagnostic's: its line and its words.
      const failure = /^nudgit: [^\n]*?(?::(\d+))?: error \d+ \([^)]*\)(?:: (.*))?$/m.exec(native.stderr.toString('latin1'));
      assert.equal(web.report.failureLine, Number(failure?.[1] ?? 0), 'the line of the failure');
      assert.equal(web.report.failureWords, failure?.[2] ?? '', 'the words of the failure');
      // The page's folder holds the map under the name the run is given.
      const nativeLeft = native.left.map((name) => (name === row.name ? web.typed : name));
      assert.deepEqual(web.left, nativeLeft.sort(), 'the files left in the folder');
      // As the page runs it: the map read where it stays, or placed in the
      // module, and the fixed map handed out as it is written.
      for (const where of ['outside', 'inside']) {
        const page = fixAsThePage(module, row.name, row.bytes, where);
        assert.equal(page.status, native.status, `${where}: exit status`);
        assert.equal(page.stdout.toString('latin1'), native.stdout.toString('latin1'), `${where}: console`);
        assert.equal(page.stderr.toString('latin1'), withoutPointer(native.stderr), `${where}: diagnostics`);
        assert.ok(page.map.equals(native.map), `${where}: the map bytes`);
        assert.equal(page.replaced, web.replaced, `${where}: replaced`);
      }
    });
  }
});

// What `nudgit --check` prints of the items and the evidence, as the
// module's report puts it.
function checkWords(stdout) {
  const text = stdout.toString('latin1');
  const items = [];
  const item = /^ {2}line (\d+): (\S+), origin "([^"]*)" on line (\d+)(?:, read as (-?\d+ -?\d+ -?\d+))?: (?:moves to (-?\d+ -?\d+ -?\d+)(?:, .*?)?|(not moved|not counted): (.*))\r?$/gm;
  for (const found of text.matchAll(item)) {
    const [, line, cls, originText, originLine, origin, to, fate, why] = found;
    items.push({ line: Number(line), class: cls, fate: to ? 'moved' : fate, origin: origin ?? null, to: to ?? null,
      why: why ?? null });
  }
  const count = (what) => Number(new RegExp(`the fix would move (\\d+) items? ${what}`).exec(text)?.[1]);
  return {
    items,
    into: count('into a wall'),
    out: count('out of a wall'),
    verdict: /^verdict: (.*?)\r?$/m.exec(text)?.[1],
  };
}

function reportWords(report, items) {
  return {
    items: items.map((item) => ({
      line: item.line, class: item.class, fate: item.fate, origin: item.origin?.join(' ') ?? null,
      to: item.to?.join(' ') ?? null, why: item.why,
    })),
    into: report.evidence.intoWalls,
    out: report.evidence.outOfWalls,
    verdict: report.evidence.verdictWords + (report.evidence.reasonWords ? `: ${report.evidence.reasonWords}` : ''),
  };
}

test("the module's report of the items and the evidence is the check's", async (t) => {
  const cases = [
    { note: 'a tab-separated map', name: 'tabs.map',
      bytes: crlf('{\r\n"classname"\t"item_shells"\r\n"origin"\t"256 -64 24"\r\n}\r\n') },
    { note: 'an origin with text in it', name: 'text.map',
      bytes: crlf('{\r\n"classname" "item_cells"\r\n"origin" "272 abc 64"\r\n}\r\n') },
    { note: 'an origin line first', name: 'first.map',
      bytes: crlf('{\r\n"origin" "0 0 0"\r\n"classname" "item_health"\r\n}\r\n' + items) },
  ];
  for (const map of ['e1m1.map', 'dm3.map', 'start.map']) {
    const bytes = fs.readFileSync(path.join(realMaps, map));
    cases.push({ note: map, name: map, bytes, against: true });
    // What an editor that centres these items would have saved: every
    // origin the fix moves moved back first, by the way back on the map
    // behind a marker line.
    const twin = undoNatively(map, map, Buffer.concat([crlf('//entities fixed using Nudgit 1.0\r\n\r\n'), bytes]));
    assert.ok(twin.ran, `the centred twin of ${map}`);
    cases.push({ note: `${map}, its centred twin`, name: map, bytes: twin.map, twin: true });
  }
  for (const row of cases) {
    await t.test(row.note, () => {
      const web = fixInModule(module, row.name, row.bytes);
      const check = checkNatively(row.name, row.name, row.bytes);
      assert.notEqual(check.verdict, null, 'the tool has its check');
      const expected = checkWords(check.stdout);
      assert.ok(expected.items.length > 0, 'the check lists items');
      assert.deepEqual(reportWords(web.report, web.items), expected);
      // The walls' word of each moved item stands at that item in the table.
      assert.equal(web.items.filter((item) => item.wall?.into).length, expected.into, 'into a wall, by item');
      assert.equal(web.items.filter((item) => item.wall?.out).length, expected.out, 'out of a wall, by item');
      assert.equal(web.report.evidence.verdict, check.verdict, 'the verdict, as the exit status tells it');
      if (row.against) assert.notEqual(web.report.evidence.verdict, 'right', 'a corner-drawn map');
      if (row.twin) {
        assert.notEqual(web.report.evidence.verdict, 'not needed', 'a centre-drawn map');
        assert.equal(web.report.evidence.intoWalls, 0);
      }
    });
  }
});
