// Measures the web page on large generated maps in headless Chromium,
// against the native tool on the same maps. Not a test: the figures depend
// on the machine and on what else runs on it.
//
//   node bench/measure-web.mjs NUDGIT PAGE MAKE_BIG_MAP [RUNS]
//
// NUDGIT is the native tool, PAGE the built nudgit.html, MAKE_BIG_MAP the
// map maker of bench/ (from a build with -DNUDGIT_BUILD_BENCH=ON); RUNS
// (default 5) runs of each on each size, on a fresh copy of the map each
// time. Environment: NUDGIT_REAL_MAPS (default tests/data/maps), NUDGIT_BENCH_SIZES (MB, default "10 100"), NUDGIT_CHROMIUM.
// Prints per size the median wall time of a native run; and of the page:
// from the file given to its input to the picture drawn, and its parts
// (reading the file, the fix in the module, finding the items, drawing).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Browser } from '../web/tests/browser.mjs';

const [nudgit, page, makeBigMap, runsText] = process.argv.slice(2);
if (!nudgit || !page || !makeBigMap) {
  console.error('usage: node bench/measure-web.mjs NUDGIT PAGE MAKE_BIG_MAP [RUNS]');
  process.exit(2);
}
const runs = Number(runsText ?? 5);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const realMaps = process.env.NUDGIT_REAL_MAPS ?? path.join(root, 'tests', 'data', 'maps');
const sizes = (process.env.NUDGIT_BENCH_SIZES ?? '10 100').split(/\s+/).filter(Boolean).map(Number);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nudgit-measure-web-'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function runNatively(map) {
  const folder = path.join(work, 'native');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder);
  fs.copyFileSync(map, path.join(folder, 'big.map'));
  const start = process.hrtime.bigint();
  const run = spawnSync(path.resolve(nudgit), ['big.map'], { cwd: folder, stdio: 'ignore' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`nudgit ended with ${run.status}`);
  return ms;
}

const browser = await Browser.start();
try {
  const tab = await browser.newPage();
  await tab.open(pathToFileURL(path.resolve(page)).href);
  await tab.until(`document.body.dataset.state === 'ready'`);
  console.log(`${runs} runs each, medians in ms`);
  console.log('size  native  page  (read  fix  items  draw)  page/native  fix/native');
  for (const size of sizes) {
    const map = path.join(work, `big${size}.map`);
    const made = spawnSync(makeBigMap, [`${size}M`, map, realMaps], { stdio: 'inherit' });
    if (made.status !== 0) throw new Error('make_big_map failed');
    const native = [], whole = [], parts = { read: [], fix: [], items: [], draw: [] };
    for (let run = 0; run < runs; run++) {
      native.push(runNatively(map));
      await tab.evaluate(`document.body.dataset.state = 'chosen'`);
      const start = process.hrtime.bigint();
      await tab.chooseFiles('#chooser', [map]);
      await tab.until(`document.body.dataset.state === 'done'`, 600000);
      whole.push(Number(process.hrtime.bigint() - start) / 1e6);
      const times = await tab.evaluate(`({ ...document.body.dataset })`);
      for (const key of Object.keys(parts)) parts[key].push(Number(times[`${key}Ms`]));
    }
    const n = median(native), w = median(whole), f = median(parts.fix);
    const cells = [`${size}MB`, n, w, median(parts.read), f, median(parts.items), median(parts.draw)];
    console.log(cells.map((cell) => (typeof cell === 'number' ? cell.toFixed(0) : cell)).join('  ') +
      `  ${(w / n).toFixed(1)}x  ${(f / n).toFixed(1)}x`);
    fs.rmSync(map);
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
