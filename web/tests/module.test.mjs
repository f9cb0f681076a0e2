// The module under Node.js against the native tool: for each map and name
// the same exit status, console text and map bytes, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { fixInModule, fixNatively, loadModule, required } from './harness.mjs';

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
    note: 'NUL bytes are dropped, byte 26 ends the input',
    name: 'nul.map',
    bytes: crlf(`{\r\n"classname" "item_\0shells"\r\n"origin" "1 2 3"\r\n}\r\n\x1a${items}`),
    expect: fixed,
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
      assert.equal(web.stderr.toString('latin1'), native.stderr.toString('latin1'));
      assert.ok(web.map.equals(native.map), 'the map bytes');
      assert.equal(web.replaced, row.expect === fixed, 'whether the fixed map took its place');
      // The page's folder holds the map under the name the run is given.
      const nativeLeft = native.left.map((name) => (name === row.name ? web.typed : name));
      assert.deepEqual(web.left, nativeLeft.sort(), 'the files left in the folder');
    });
  }
});
