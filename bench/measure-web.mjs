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
// from the input's change event to the result shown (the first frame after
// the page says it is done, its layout included), timed by the page's own
// clock, and the parts the page tells of (its data-*-ms: the time in its
// worker, reading the file into the module, the fix, drawing). Then the
// floor the browser sets: its own read of the same file into one
// ArrayBuffer, on the page's main thread and in a worker (which WebKit
// refuses for a page opened from disk; Chromium allows it), and in a worker
// in 8 MiB slices, four asked at once, into one buffer. And the tab's
// memory (its renderer process, resident, its workers' threads with it):
// before the map, the peak while the page takes it, and after it once the
// garbage is collected.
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

// Run in the page before each map: the time of the input's change event
// (a listener that captures it before the page's own, which empties the
// input), and of the first frame after the page says it is done, with the
// file itself for readTheFile.
function watchTheRun() {
  delete window.nudgitChosenAt;
  delete window.nudgitShownAt;
  window.nudgitWatch?.disconnect();
  let shown;
  window.nudgitShown = new Promise((resolve) => { shown = resolve; });
  document.addEventListener('change', (event) => {
    window.nudgitChosenAt = performance.now();
    window.nudgitChosenFile = event.target.files[0];
  }, { capture: true, once: true });
  window.nudgitWatch = new MutationObserver(() => {
    if (document.body.dataset.state === 'working') window.nudgitWorkingAt = performance.now();
    if (document.body.dataset.state !== 'done' || window.nudgitChosenAt === undefined) return;
    window.nudgitDoneAt = performance.now();
    window.nudgitWatch.disconnect();
    // The frame's style and layout run after its animation callbacks: the
    // task after them comes once the result can be seen.
    requestAnimationFrame(() => setTimeout(() => {
      window.nudgitShownAt = performance.now();
      shown();
    }));
  });
  window.nudgitWatch.observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
}

// The browser's own read of the file just given, into one ArrayBuffer: on
// the main thread, and in a worker (NaN where the browser refuses it).
async function readTheFile() {
  const file = window.nudgitChosenFile;
  let start = performance.now();
  await file.arrayBuffer();
  const main = performance.now() - start;
  // In slices, four asked at once, into one buffer: the browser reads them
  // side by side, faster than the whole file in one.
  const source = `onmessage = async ({ data: { file, slices } }) => {
    try {
      const start = performance.now();
      if (slices) {
        const into = new Uint8Array(file.size), slice = 8 << 20, asked = [];
        let next = 0;
        const ask = () => { asked.push(file.slice(next, next + slice).arrayBuffer()); next += slice; };
        while (asked.length < 4 && next < file.size) ask();
        for (let offset = 0; offset < file.size; offset += slice) {
          const bytes = await asked.shift();
          if (next < file.size) ask();
          into.set(new Uint8Array(bytes), offset);
        }
      } else {
        await file.arrayBuffer();
      }
      postMessage(performance.now() - start);
    } catch (error) {
      postMessage(NaN);
    }
  };`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const inWorker = (slices) => new Promise((resolve) => {
    const worker = new Worker(url);
    worker.onmessage = ({ data }) => { worker.terminate(); resolve(data); };
    worker.onerror = () => { worker.terminate(); resolve(NaN); };
    worker.postMessage({ file, slices });
  });
  return { main, worker: await inWorker(false), 'worker in slices': await inWorker(true) };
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
  console.log('size  native  page  (parts)  page/native  |  before  peak  after  (peak-before)/size  module' +
    '  |  floor: the browser reading the file (main thread, worker, worker in slices)');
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
    const native = [], whole = [], parts = {}, floor = {};
    const before = [], peak = [], after = [];
    let moduleMb = '';
    for (let run = 0; run < runs; run++) {
      native.push(runNatively(map));
      await tab.evaluate(() => { document.body.dataset.state = 'chosen'; });
      await collect();
      const idle = memory(tabs, true);
      before.push(idle.rss);
      await tab.evaluate(watchTheRun);
      await tab.chooseFiles('#chooser', [map]);
      await tab.evaluate(() => window.nudgitShown);
      // What the page does just after (a worker started for the next map)
      // counts in its peak too.
      await new Promise((resolve) => setTimeout(resolve, 500));
      peak.push(memory(tabs).peak);
      whole.push(await tab.evaluate(() => window.nudgitShownAt - window.nudgitChosenAt));
      // Before the page takes the file up, and from its last word to the frame.
      const ends = await tab.evaluate(() => ({
        starting: window.nudgitWorkingAt - window.nudgitChosenAt,
        showing: window.nudgitShownAt - window.nudgitDoneAt,
      }));
      for (const [key, value] of Object.entries(ends)) (parts[key] ??= []).push(value);

      await collect();
      after.push(memory(tabs).rss);
      // Last: its buffers are garbage only after it.
      const read = await tab.evaluate(readTheFile);
      for (const [key, value] of Object.entries(read)) (floor[key] ??= []).push(value);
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
    const floors = Object.entries(floor).map(([key, values]) =>
      `${key} ${values.every(Number.isFinite) ? median(values).toFixed(0) : 'refused'}`);
    const cells = [`${size}MB`, n, w, `(${named.join(', ')})`];
    const top = mb(median(peak));
    const rise = median(peak.map((value, i) => value - before[i]));
    console.log(cells.map((cell) => (typeof cell === 'number' ? cell.toFixed(0) : cell)).join('  ') +
      `  ${(w / n).toFixed(1)}x  |  ${mb(median(before)).toFixed(0)}  ${top.toFixed(0)}` +
      `  ${mb(median(after)).toFixed(0)}  ${(mb(rise) / (bytes / 2 ** 20)).toFixed(2)}x  ${moduleMb}` +
      `  |  floor: ${floors.join(', ')}`);
    fs.rmSync(map);
  }
} finally {
  await tab.close();
  fs.rmSync(work, { recursive: true, force: true });
}
