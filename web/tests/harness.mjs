// Runs a map through the module as the page does, and through the native
// tool as a mapper does, for the tests to hold one against the other.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export function required(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: run the web tests through ctest`);
  return value;
}

export async function loadModule() {
  const createNudgit = createRequire(import.meta.url)(required('NUDGIT_MODULE'));
  return createNudgit();
}

function bytesAt(module, data, size) {
  return Buffer.from(module.HEAPU8.subarray(data, data + size));
}

// The report's items from the module's table of them (web/module.cpp,
// item_table) as objects: line, class, fate, origin and to (arrays or
// null), why, whyName, and what the walls say of a moved item (wall: into,
// out, origin, before, after; null where they say nothing) and its spot
// among those with outlines (-1 for none).
export function itemsOf(names, bytes) {
  const n = names.count;
  const buffer = new Uint8Array(bytes).buffer;
  assert.equal(buffer.byteLength, 24 * n, 'the table holds 24 bytes an item');
  const lines = new Float64Array(buffer, 0, n);
  const codes = new Uint32Array(buffer, 8 * n, n);
  const points = new Int16Array(buffer, 12 * n, 6 * n);
  return [...codes].map((bits, i) => {
    const at = [...points.subarray(6 * i, 6 * i + 6)];
    const reason = names.reasons[((bits >>> 5) & 31) - 1];
    const flag = (bit) => (bits & (1 << bit)) !== 0;
    const wall = (bits >>> 12) & 31 ? { into: flag(12), out: flag(13), origin: flag(14), before: flag(15), after: flag(16) } : null;
    return {
      line: lines[i], class: names.kinds[bits & 7], fate: names.fates[(bits >>> 3) & 3],
      origin: flag(10) ? at.slice(0, 3) : null, to: flag(11) ? at.slice(3) : null,
      why: reason?.words ?? null, whyName: reason?.name ?? null, wall, spot: (bits >>> 17) - 1,
    };
  });
}

// Places the map under the short form of `name`, fixes it, and returns what
// the run left: exit status, standard output and error, the map's bytes and
// the name the run was given.
export function fixInModule(module, name, bytes) {
  const at = module.ccall('nudgit_place', 'number', ['string', 'number'], [name, bytes.length]);
  module.HEAPU8.set(bytes, at);
  const status = module._nudgit_fix();
  const result = {
    status,
    stdout: bytesAt(module, module._nudgit_output_data(), module._nudgit_output_size()),
    stderr: bytesAt(module, module._nudgit_errors_data(), module._nudgit_errors_size()),
    map: bytesAt(module, module._nudgit_map_data(), module._nudgit_map_size()),
    typed: module.ccall('nudgit_placed_name', 'string', [], []),
    replaced: module._nudgit_map_replaced() !== 0,
    left: module.ccall('nudgit_folder_listing', 'string', [], []).split('\n').slice(0, -1),
    report: JSON.parse(bytesAt(module, module._nudgit_report_data(), module._nudgit_report_size()).toString('latin1')),
  };
  result.items = itemsOf(result.report.items, bytesAt(module, module._nudgit_items_data(), module._nudgit_items_size()));
  module._nudgit_clear();
  return result;
}

// As fixInModule, as the page runs it: the map's bytes stay here and are
// read as the run asks for them (`outside`), or are placed in the module
// (`inside`), and the work file's bytes come out as they are written; the
// map's bytes after the run are those that came out where the fixed map
// took the map's place, else the map's own.
export function fixAsThePage(module, name, bytes, where = 'outside') {
  const parts = [];
  let begun = 0;
  module.readBytes = (offset, count) => bytes.subarray(offset, offset + count);
  module.outputBegins = () => { parts.length = 0; begun++; };
  module.outputPart = (view) => parts.push(Buffer.from(view));
  if (where === 'outside') {
    module.ccall('nudgit_place_outside', null, ['string', 'number'], [name, bytes.length]);
  } else {
    const at = module.ccall('nudgit_place_handing_out', 'number', ['string', 'number'], [name, bytes.length]);
    module.HEAPU8.set(bytes, at);
  }
  const status = module._nudgit_fix();
  const replaced = module._nudgit_map_replaced() !== 0;
  const result = {
    status,
    stdout: bytesAt(module, module._nudgit_output_data(), module._nudgit_output_size()),
    stderr: bytesAt(module, module._nudgit_errors_data(), module._nudgit_errors_size()),
    map: replaced ? Buffer.concat(parts) : bytes,
    replaced,
    begun,
  };
  module._nudgit_clear();
  return result;
}

// Puts the map under `name` in a new folder, runs the native tool there on
// the command line `typed` (with the options before it), and returns what
// it left, as fixInModule does.
// The line with which the command points at --check and --undo after a
// fix; the page shows the check's evidence and offers the way back itself.
export const pointsAtTheCheck = (line) => / see what the fix did with nudgit --check /.test(line);

// Standard error of the command without that line.
export const withoutPointer = (stderr) =>
  stderr
    .toString('latin1')
    .split('\n')
    .filter((line) => !pointsAtTheCheck(line))
    .join('\n');

// `beside`: files put in the folder with the map, by name.
export function fixNatively(name, typed, bytes, options = [], beside = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nudgit-web-'));
  try {
    fs.writeFileSync(path.join(folder, name), bytes, { mode: 0o644 });
    for (const [other, text] of Object.entries(beside)) fs.writeFileSync(path.join(folder, other), text);
    const run = spawnSync(required('NUDGIT_NATIVE'), [...options, typed], {
      cwd: folder,
      stdio: ['ignore', 'pipe', 'pipe'],
      maxBuffer: 1 << 26,
    });
    if (run.error) throw run.error;
    return {
      status: run.status,
      stdout: run.stdout,
      // A file of the folder as the page names it: by its name alone.
      stderr: Buffer.from(run.stderr.toString('latin1').replaceAll(`${folder}${path.sep}`, ''), 'latin1'),
      map: fs.readFileSync(path.join(folder, name)),
      left: fs.readdirSync(folder).sort(),
    };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// What `nudgit --check` says of the map by its exit status: 'right' (0),
// 'not needed' (1, which a file that is no map gets too), 'none' (2: no
// evidence either way), or null where the tool has no check.
export function checkNatively(name, typed, bytes, options = [], beside = {}) {
  const run = fixNatively(name, typed, bytes, [...options, '--check'], beside);
  const verdicts = ['right', 'not needed', 'none'];
  if (/ERROR/.test(run.stdout.toString('latin1')) || !(run.status in verdicts)) {
    return { verdict: null, ...run };
  }
  return { verdict: verdicts[run.status], ...run };
}

// `nudgit --undo` on the map; `ran` where the tool has the way back and
// took it.
export function undoNatively(name, typed, bytes) {
  const run = fixNatively(name, typed, bytes, ['--undo']);
  return { ran: run.status === 0 && !run.map.equals(bytes), ...run };
}
