// The system's own browsers, one engine at a time, behind one small face
// for the page's tests: puppeteer-core drives Chromium (DevTools protocol)
// and Firefox (WebDriver BiDi), selenium-webdriver drives WebKit through
// WebKitWebDriver. Neither downloads a browser: each is given the system's.
//
//   const tab = await openEngine('firefox');
//   await tab.open(url); await tab.evaluate(() => document.title);
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import webdriver from 'selenium-webdriver';
import input from 'selenium-webdriver/lib/input.js';

export const engines = ['chromium', 'firefox', 'webkit'];

const executables = {
  chromium: process.env.NUDGIT_CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.NUDGIT_FIREFOX || '/usr/bin/firefox-esr',
  webkitDriver: process.env.NUDGIT_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
  webkitBrowser:
    process.env.NUDGIT_WEBKIT_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
};

const width = 1280;
const height = 900;

// With `dark`, a browser whose system is in dark mode, for the engines
// that cannot be switched once started.
export async function openEngine(engine, { dark = false } = {}) {
  if (engine === 'chromium' || engine === 'firefox') return PuppeteerTab.start(engine, dark);
  if (engine === 'webkit') return WebKitTab.start(dark);
  throw new Error(`no engine ${engine}: one of ${engines.join(', ')}`);
}

// A function and its arguments as the source of a call, for drivers that
// take script text.
function callText(fn, args) {
  return `(${fn.toString()})(...${JSON.stringify(args)})`;
}

async function poll(test, what, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) throw new Error(`still not ${what} after ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

class PuppeteerTab {
  static async start(engine, dark) {
    const options =
      engine === 'firefox'
        ? {
            browser: 'firefox',
            executablePath: executables.firefox,
            // 0: dark, 1: light, as the system's setting would give.
            extraPrefsFirefox: dark ? { 'layout.css.prefers-color-scheme.content-override': 0 } : {},
          }
        : {
            executablePath: executables.chromium,
            // Chromium's sandbox will not start for root.
            args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
          };
    const browser = await puppeteer.launch({
      ...options,
      headless: true,
      defaultViewport: { width, height, hasTouch: true },
      protocolTimeout: 600000,
    });
    const page = await browser.newPage();
    return new PuppeteerTab(engine, browser, page);
  }

  constructor(engine, browser, page) {
    this.engine = engine;
    this.browser = browser;
    this.page = page;
  }

  // The process ids of the browser and all it started, for measuring.
  get pid() {
    return this.browser.process()?.pid;
  }

  async open(url) {
    await this.page.goto(url);
  }

  evaluate(fn, ...args) {
    return this.page.evaluate(fn, ...args);
  }

  until(fn, timeoutMs = 120000, ...args) {
    return poll(() => this.evaluate(fn, ...args), fn.toString(), timeoutMs);
  }

  // Gives the files to the file input as a user choosing them would.
  async chooseFiles(selector, files) {
    const input = await this.page.$(selector);
    await input.uploadFile(...files);
  }

  // Presses keys one after another: names as in KeyboardEvent.key ("Tab",
  // "Enter"); "Shift+Tab" holds Shift for the one key.
  async press(...keys) {
    for (const key of keys) {
      const [modifier, name] = key.includes('+') ? key.split('+') : [null, key];
      if (modifier) await this.page.keyboard.down(modifier);
      await this.page.keyboard.press(name);
      if (modifier) await this.page.keyboard.up(modifier);
    }
  }

  // A finger's tap at this point of the viewport.
  async tap(x, y) {
    await this.page.touchscreen.tap(x, y);
  }

  // The system's dark mode, where the engine lets it be emulated.
  async darkMode(dark) {
    if (this.engine !== 'chromium') return false;
    await this.page.emulateMediaFeatures([
      { name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' },
    ]);
    return true;
  }

  async screenshot(file) {
    await this.page.screenshot({ path: file, fullPage: true });
  }

  // The viewport this many pixels wide and high, as a phone's; with none,
  // the desktop's again. Returns the page's width.
  async viewport(w = width, h = height) {
    await this.page.setViewport({ width: w, height: h, hasTouch: true });
    return this.evaluate(() => innerWidth);
  }

  async close() {
    await this.browser.close();
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const seleniumKeys = { Tab: webdriver.Key.TAB, Enter: webdriver.Key.ENTER, ' ': webdriver.Key.SPACE,
  Escape: webdriver.Key.ESCAPE, Shift: webdriver.Key.SHIFT, ArrowLeft: webdriver.Key.ARROW_LEFT };

// WebKitGTK's browser needs a display: run these tests under xvfb-run.
class WebKitTab {
  static async start(dark) {
    const port = await freePort();
    const log = fs.mkdtempSync(path.join(os.tmpdir(), 'nudgit-webkit-'));
    // WebKitGTK takes the system's dark mode from the GTK theme.
    const env = dark ? { ...process.env, GTK_THEME: 'Adwaita:dark' } : process.env;
    const server = spawn(executables.webkitDriver, [`--port=${port}`], {
      env,
      stdio: ['ignore', fs.openSync(path.join(log, 'driver.log'), 'w'), 'inherit'],
    });
    const gone = new Promise((resolve) => server.once('exit', resolve));
    try {
      await poll(
        () =>
          new Promise((resolve) => {
            const socket = net.connect(port, '127.0.0.1', () => resolve(socket.end() && true));
            socket.once('error', () => resolve(false));
          }),
        'listening',
        20000,
      );
      const driver = await new webdriver.Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: executables.webkitBrowser, args: ['--automation'] },
        })
        .build();
      await driver.manage().setTimeouts({ script: 600000 });
      await driver.manage().window().setRect({ width, height });
      return new WebKitTab(driver, server, gone, log);
    } catch (error) {
      server.kill();
      throw error;
    }
  }

  constructor(driver, server, gone, log) {
    this.engine = 'webkit';
    this.driver = driver;
    this.server = server;
    this.gone = gone;
    this.log = log;
  }

  get pid() {
    return this.server.pid;
  }

  async open(url) {
    await this.driver.get(url);
  }

  // The value of fn(...args) in the page, awaited when it is a promise.
  async evaluate(fn, ...args) {
    const result = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => ${callText(fn, args)}).then(
         (value) => done({ value: value === undefined ? null : value }),
         (error) => done({ error: String(error && error.stack || error) }));`,
    );
    if (result.error) throw new Error(result.error);
    return result.value;
  }

  until(fn, timeoutMs = 120000, ...args) {
    return poll(() => this.evaluate(fn, ...args), fn.toString(), timeoutMs);
  }

  async chooseFiles(selector, files) {
    const input = await this.driver.findElement(webdriver.By.css(selector));
    await input.sendKeys(files.join('\n'));
  }

  async press(...keys) {
    for (const key of keys) {
      const [modifier, name] = key.includes('+') ? key.split('+') : [null, key];
      const actions = this.driver.actions();
      if (modifier) actions.keyDown(seleniumKeys[modifier]);
      actions.sendKeys(seleniumKeys[name] ?? name);
      if (modifier) actions.keyUp(seleniumKeys[modifier]);
      await actions.perform();
    }
  }

  async tap(x, y) {
    const finger = new input.Pointer('finger', input.Pointer.Type.TOUCH);
    const origin = input.Origin.VIEWPORT;
    const actions = this.driver.actions();
    actions.insert(finger, finger.move({ x: Math.round(x), y: Math.round(y), origin }), finger.press(), finger.release());
    await actions.perform();
  }

  async darkMode() {
    return false;
  }

  async viewport(w = width, h = height) {
    // The window's frame takes its share: the page gets what it asks for.
    await this.driver.manage().window().setRect({ width: w, height: h });
    const inner = await this.evaluate(() => innerWidth);
    if (inner !== w) await this.driver.manage().window().setRect({ width: 2 * w - inner, height: h });
    return this.evaluate(() => innerWidth);
  }

  async screenshot(file) {
    fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  async close() {
    try {
      await this.driver.quit();
    } finally {
      this.server.kill();
      await Promise.race([this.gone, new Promise((resolve) => setTimeout(resolve, 5000))]);
      fs.rmSync(this.log, { recursive: true, force: true });
    }
  }
}
