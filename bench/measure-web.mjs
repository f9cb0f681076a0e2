// Measures the web page on large generated maps in headless Chromium,
// against the native tool on the same maps. Not a test: the figures depend
// on the machine and on what else runs on it.
//
//   node bench/measure-web.mjs NUDGIT PAGE MAKE_BIG_MAP [RUNS]
//
// NUDGIT is the native tool, PAGE the built nudgit.html, MAKE_BIG_MAP the
// map maker of bench/ (from a build with -DNUDGIT_BUILD_BENCH=ON); RUNS
// (default 5) runs of each on each size, on a fresh copy of the map each
// time. Environment: NUDGIT_REAL_MAPS (default tests/data/maps), NUDGIT_BENCH_SIZES (MB,
// default "10 100 10items"; a size ending in "items" is a map of that many
// MB that holds items alone, one after another, as many as fit), NUDGIT_CHROMIUM.
// Needs the browser tests' libraries (npm ci --prefix web/tests).
//
// Prints per size the median wall time of a native run; and of the page:
// from the file given to its input to the result shown, and the parts the
// page tells of (its data-*-ms: the time in its worker, reading the file
// into the module, the fix, drawing). And the tab's memory (its renderer
// process, resident, its workers' threads with it): before the map, the
// peak while the page takes it, and after it once the garbage is collected.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { openEngine } from '../web/tests/engines.mjs';

const [nudgit, page, makeBigMap, runsText] = process.argv.slice(2);
if (!nudgit || !page || !makeBigMap) {
  console.error('usage: node bench/measure-web.mjs NUDGIT PAGE MAKE_BIG_MAP [RUNS]');
  process.exit(2);
}
const runs = Number(runsText ?? 5);
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const realMaps = process.env.NUDGIT_REAL_MAPS ?? path.join(root, 'tests', 'data', 'maps');
const sizes = (process.env.NUDGIT_BENCH_SIZES ?? '10 100 10items').split(/\s+/).filter(Boolean);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nudgit-measure-web-'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mb = (kb) => kb / 1024;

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

// The renderer processes the browser started: the tabs.
function renderers(browserPid) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!command.includes('--type=renderer')) continue;
      let parent = Number(pid);
      for (let hops = 0; hops < 4 && parent > 1; hops++) {
        parent = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${parent}/status`, 'latin1'))[1]);
        if (parent === browserPid) {
          found.push(Number(pid));
          break;
        }
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

// Resident and peak resident memory of these processes, in kB; the peak
// starts again from now on after a reset.
function memory(pids, reset = false) {
  let rss = 0, peak = 0;
  for (const pid of pids) {
    if (reset) fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const status = fs.readFileSync(`/proc/${pid}/status`, 'latin1');
    rss += Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    peak += Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
  }
  return { rss, peak };
}

const tab = await openEngine('chromium');
try {
  await tab.open(pathToFileURL(path.resolve(page)).href);
  await tab.until(() => document.body.dataset.state === 'ready');
  const all = renderers(tab.pid);
  // The tab's own renderer: the one that grows when the page makes a module.
  const grown = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'))[1]);
  const start = new Map(all.map((pid) => [pid, grown(pid)]));
  await tab.evaluate(() => { window.nudgitProbe = new Uint8Array(64 << 20).fill(1); });
  all.sort((a, b) => (grown(b) - start.get(b)) - (grown(a) - start.get(a)));
  const tabs = all.slice(0, 1);
  await tab.evaluate(() => { delete window.nudgitProbe; });
  const cdp = await tab.page.createCDPSession();
  const collect = () => cdp.send('HeapProfiler.collectGarbage');
  console.log(`${runs} runs each, medians; times in ms, memory of the tab in MB`);
  console.log('size  native  page  (parts)  page/native  |  before  peak  after  (peak-before)/size  module');
  for (const size of sizes) {
    const map = path.join(work, `big${size}.map`);
    let sources = realMaps;
    if (size.endsWith('items')) {
      // Items and nothing else: the most marks a map of its size can ask for.
      sources = path.join(work, 'items');
      fs.mkdirSync(sources, { recursive: true });
      let text = '{\r\n"classname" "worldspawn"\r\n}\r\n';
      const classes = ['item_shells', 'item_cells', 'item_rockets', 'item_spikes', 'item_health'];
      for (let i = 0; i < 4096; i++) {
        text += `{\r\n"classname" "${classes[i % 5]}"\r\n"origin" "${(i % 64) * 32} ${Math.floor(i / 64) * 32} 24"\r\n}\r\n`;
      }
      fs.writeFileSync(path.join(sources, 'items.map'), text, 'latin1');
    }
    const made = spawnSync(makeBigMap, [`${parseInt(size, 10)}M`, map, sources], { stdio: 'inherit' });
    if (made.status !== 0) throw new Error('make_big_map failed');
    const bytes = fs.statSync(map).size;
    const native = [], whole = [], parts = {};
    const before = [], peak = [], after = [];
    let moduleMb = '';
    for (let run = 0; run < runs; run++) {
      native.push(runNatively(map));
      await tab.evaluate(() => { document.body.dataset.state = 'chosen'; });
      await collect();
      const idle = memory(tabs, true);
      before.push(idle.rss);
      const start = process.hrtime.bigint();
      await tab.chooseFiles('#chooser', [map]);
      await tab.until(() => document.body.dataset.state === 'done', 600000);
      whole.push(Number(process.hrtime.bigint() - start) / 1e6);
      peak.push(memory(tabs).peak);

      await collect();
      after.push(memory(tabs).rss);
      const times = await tab.evaluate(() => ({ ...document.body.dataset }));
      for (const [key, value] of Object.entries(times)) {
        if (key.endsWith('Ms')) (parts[key.slice(0, -2)] ??= []).push(Number(value));
      }
      // The module's memory: the page's own figure, or the one it keeps.
      moduleMb = times.moduleMb ?? (await tab.evaluate(() =>
        typeof nudgit === 'undefined' ? '?' : (nudgit.HEAPU8.length / 2 ** 20).toFixed(0)));
    }
    const n = median(native), w = median(whole);
    const named = Object.entries(parts).map(([key, values]) => `${key} ${median(values).toFixed(0)}`);
    const cells = [`${size}MB`, n, w, `(${named.join(', ')})`];
    const top = mb(median(peak));
    const rise = median(peak.map((value, i) => value - before[i]));
    console.log(cells.map((cell) => (typeof cell === 'number' ? cell.toFixed(0) : cell)).join('  ') +
      `  ${(w / n).toFixed(1)}x  |  ${mb(median(before)).toFixed(0)}  ${top.toFixed(0)}` +
      `  ${mb(median(after)).toFixed(0)}  ${(mb(rise) / (bytes / 2 ** 20)).toFixed(2)}x  ${moduleMb}`);
    fs.rmSync(map);
  }
} finally {
  await tab.close();
  fs.rmSync(work, { recursive: true, force: true });
}
