// The sales screen with a large catalogue, in Debian's chromium against a
// headless tillora: the demo server generates the wares (--extra-wares), the
// cashier binds the bar and logs in through the page, and one catalogue pass
// fills the store. Measured in the page with performance.now() and
// requestAnimationFrame:
//
//   - "cb-7-3" → the sales screen drawn; the 1/0 reload of the ware list;
//   - a key release in the search box → the result list drawn;
//   - a click on a ware button → the basket drawn with it;
//   - the ordering dialog opened → drawn, with every ordinary ware listed;
//   - the cashier handover screen opened → its wares drawn;
//   - the handover of every ware, confirmed → its result shown.
//
// "drawn" is the end of the first frame that shows the change: a
// requestAnimationFrame callback, then a message posted from it, which runs
// once that frame has been produced (in WebKitGTK a timer task instead; see
// webkit_page.py). "script" is the page's own work, from
// the event to the end of its handlers. Both are taken from the moment the
// event reached the page's first listener.
//
// FRAMES chooses the browser's frame clock. "display" keeps the 60 Hz clock
// of a screen: "drawn" then also holds the wait for the next frame, which
// depends only on when in the 16.7 ms period the event came (0 to 16.7 ms).
// "unthrottled" lets the browser produce a frame as soon as something
// changed, so "drawn" is what the page, the gateway and the core cost until
// the change is on the screen: the figure to hold against one frame.
//
// FRAMES "webkit" measures the same in WebKitGTK, the window's engine, with
// its own frame clock (webkit_page.py); chromium then only binds the bar.
// There it also dispatches each event at the start of a frame, which then
// draws it: the counterpart of chromium's unthrottled frames.
//
// Events come PAGE_BENCH_PACE_MS apart (40 by default; see PACE_MS).
//
//   node page_bench.mjs SOURCE_DIR BINARY_DIR [WARES] [RUNS] [display|unthrottled|webkit]
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [sourceDir, binaryDir] = process.argv.slice(2, 4).map((dir) => path.resolve(dir));
const wares = Number(process.argv[4] || 20000);
const runs = Number(process.argv[5] || 500);
const frames = ['unthrottled', 'webkit'].includes(process.argv[6]) ? process.argv[6] : 'display';
const FRAME_ARGS = { display: [], webkit: [], unthrottled: ['--disable-gpu-vsync', '--disable-frame-rate-limit'] };
const browserDir = path.join(sourceDir, 'tests/host/browser');
const fixture = await import(pathToFileURL(path.join(browserDir, 'fixture.mjs')).href);
const sales = await import(pathToFileURL(path.join(browserDir, 'sales-fixture.mjs')).href);
const { cleanUp, launchBrowser, makeTempDir, prepareWorkDir, waitFor } = fixture;
const { boundCounterHost, logIn, openCounter } = sales;

const LOGIN_PATIENCE = 600000;   // sealing, sending and storing 20,000 wares
// The pause before each measured event. Without one the next event came
// while the browser was still producing the last one's frame, and waited for
// it: a tail of 14-21 ms in a few percent of the ware presses that no
// cashier causes. 40 ms is still faster than anyone types or taps.
const PACE_MS = Number(process.env.PAGE_BENCH_PACE_MS ?? 40);
const pace = () => new Promise((resolve) => setTimeout(resolve, PACE_MS));

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${name}: ${sorted.length} runs, p50 ${percentile(sorted, 50).toFixed(2)} ms, ` +
    `p99 ${percentile(sorted, 99).toFixed(2)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

// The demo server with the generated wares; it prints its address once the
// big lists of bar 101 are sealed.
async function startBigDemo() {
  const { spawn } = await import('node:child_process');
  const readline = await import('node:readline');
  const child = spawn(path.join(sourceDir, 'tools/tillora-demo-server/tillora-demo-server'),
    ['--port', '0', '--extra-wares', String(wares)], {
      stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' },
    });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const match = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line);
      if (match) resolve(Number(match[1]));
    });
    child.on('exit', (code) => reject(new Error(`the demo server ended with ${code}`)));
  });
  return {
    port,
    stop: async () => {
      if (child.exitCode === null && !child.signalCode) child.kill('SIGTERM');
      await exited;
    },
  };
}

// Installed before the page's scripts: the first frame that shows the sales
// screen, and the time of every Sales.loadWares.
function watchScreen() {
  window.__loads = [];
  const afterFrame = (done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      done(performance.now());
    };
    channel.port2.postMessage(0);
  });
  const watch = () => afterFrame((now) => {
    const screen = document.getElementById('salesScreen');
    if (screen && !screen.classList.contains('screen-hidden')) window.__shownAt = now;
    else watch();
  });
  watch();
  document.addEventListener('DOMContentLoaded', () => {
    const load = window.Sales.loadWares;
    window.Sales.loadWares = function () {
      const started = performance.now();
      const result = load.apply(this, arguments);
      window.__loads.push(performance.now() - started);
      return result;
    };
  });
}

// In the page: one measurement per event of `type` whose target matches
// `selector`; the first listener (capture on window) starts the clock, the
// last one (bubbling on window) stops the script part and waits for the frame.
function installProbe([type, selector]) {
  const probe = { results: [], pending: null };
  window.__probe = probe;
  let started = 0;
  window.addEventListener(type, (event) => {
    if (event.target.closest && event.target.closest(selector)) started = performance.now();
  }, true);
  window.addEventListener(type, (event) => {
    if (!started || !(event.target.closest && event.target.closest(selector))) return;
    const begin = started;
    const script = performance.now() - begin;
    started = 0;
    probe.pending = new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const result = { script, drawn: performance.now() - begin };
        channel.port1.close();
        probe.results.push(result);
        resolve(result);
      };
      channel.port2.postMessage(0);
    }));
  });
}

async function lastResult(page) {
  return page.evaluate(async () => {
    const result = await window.__probe.pending;
    window.__probe.pending = null;
    return result;
  });
}

// Key releases in the search box: each text is put into the box, then one
// more key is pressed and released there, which searches.
async function benchSearch(page) {
  const texts = [['c', 's'], ['cs', 's'], ['css', 'p'], ['cssp', '0'], ['k', 'k'], ['k', 's'], ['z', 'q'],
    ['692000001001', '1']];
  await page.evaluate(installProbe, ['keyup', '#searchBox']);
  const results = [];
  for (let i = 0; i < runs + 20; i++) {
    const [start, key] = texts[i % texts.length];
    await page.fill('#searchBox', start);
    await pace();
    await page.keyboard.press(key);
    const result = await lastResult(page);
    const shown = await page.evaluate(() => document.querySelectorAll('#searchList .search-hit').length);
    if (start + key !== 'zq' && !shown) throw new Error(`no hits drawn for ${start + key}`);
    result.text = start + key;
    result.query = await page.evaluate(() => window.__calls[window.__calls.length - 1].ms);
    if (i >= 20) results.push(result);   // the first twenty warm up
  }
  await page.fill('#searchBox', '');
  return results;
}

// Clicks on the ware buttons of the first page, round and round; the basket
// is emptied (outside the measurement) after every 25 clicks, so half of the
// clicks add a row and half count one up.
async function benchWares(page) {
  await page.evaluate(() => {
    window.Sales.clear();
    window.Sales.showType('0');
  });
  const boxes = [];
  for (const slot of await page.locator('#wareArea .ware-btn[data-ware]').all()) boxes.push(await slot.boundingBox());
  const targets = boxes.slice(0, 12);
  await page.evaluate(installProbe, ['click', '#wareArea .ware-btn']);
  const results = [];
  for (let i = 0; i < runs + 20; i++) {
    const box = targets[i % targets.length];
    await pace();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const result = await lastResult(page);
    if (i >= 20) results.push(result);
    if ((i + 1) % 25 === 0) await page.evaluate(() => window.Sales.clear());
  }
  const rows = await page.evaluate(() => window.Sales.rows().length);
  if (rows === 0 && (runs + 20) % 25 !== 0) throw new Error('the clicks reached no basket');
  await page.evaluate(() => window.Sales.clear());
  return results;
}

// The owner's ordering dialog (settings, "普通商品排序") lists every ordinary
// ware: opened and closed again five times, each from the call to the first
// frame that shows it.
async function benchOrdering(page) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const result = await page.evaluate(() => new Promise((resolve) => {
      const began = performance.now();
      window.Ordering.open();
      requestAnimationFrame(() => setTimeout(() => {
        const drawn = performance.now() - began;
        const listed = document.querySelectorAll('#orderingDialog tr[data-row]').length;
        window.Ordering.close();
        resolve({ drawn, listed });
      }, 0));
    }));
    times.push(result.drawn);
    if (!result.listed) throw new Error('the ordering dialog listed nothing');
  }
  const rows = await page.evaluate(() => {
    const text = window.Core.callText('getOrderWareList');
    return (text.match(/<Ware /g) || []).length;
  });
  return { times, rows };
}

// The cashier handover screen ("收银交班") lists every ware of the section:
// opened and closed again three times, each from the press to the first
// frame that shows the wares (5/0 and its "cb-1-7" included).
async function benchHandover(page) {
  const times = [];
  for (let i = 0; i < 3; i++) {
    const result = await page.evaluate(() => new Promise((resolve, reject) => {
      const began = performance.now();
      window.Handover.open();
      const waitForRows = () => {
        const listed = document.querySelectorAll('#hoNormal tr[data-ware]').length;
        if (!listed) {
          if (performance.now() - began > 60000) reject(new Error('the handover screen listed nothing'));
          else setTimeout(waitForRows, 1);
          return;
        }
        requestAnimationFrame(() => setTimeout(() => {
          const drawn = performance.now() - began;
          window.Handover.close();
          resolve({ drawn, listed });
        }, 0));
      };
      waitForRows();
    }));
    times.push(result.drawn);
  }
  return { times };
}

// The whole handover of a section with every ware counted, from "交班" in
// the confirmation to the result message: the core finds and stocks each
// ware, stores both sections, uploads the sheet to the demo server and
// prints it. Last, as it closes the section the other measurements read.
// With 20,000 wares the upload is 9.3 MB, which the demo server (pure
// Python) takes longer to open than the client's 5 s wait for an answer:
// the client tries again and the figure is mostly the demo server's.
async function benchHandoverCommit(page) {
  await page.evaluate(() => window.Handover.open());
  await page.waitForFunction(() => document.querySelectorAll('#hoNormal tr[data-ware]').length > 0,
    null, { timeout: 60000 });
  await page.fill('#hoActive', '0');
  await page.fill('#hoUpload', '0');
  await page.click('#hoSubmit');
  await page.locator('#confirmDialog.is-open').waitFor({ timeout: 10000 });
  const result = await page.evaluate(() => new Promise((resolve) => {
    const show = window.Page.tips;
    let began = 0;
    window.Page.tips = function (kind, text, ...rest) {
      const shown = show.call(this, kind, text, ...rest);
      if (began && kind !== 'info') resolve({ ms: performance.now() - began, kind, text: String(text) });
      return shown;
    };
    began = performance.now();
    document.getElementById('confirmYes').click();
  }));
  return result;
}

const steps = [];
try {
  const dir = makeTempDir('tillora-page-bench-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const sealing = Date.now();
  const demo = await startBigDemo();
  steps.push(() => demo.stop());
  console.log(`demo server with ${wares} generated wares ready in ${((Date.now() - sealing) / 1000).toFixed(1)} s`);
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'), FRAME_ARGS[frames]);
  console.log(`browser and frame clock: ${frames === "webkit" ? "WebKitGTK, its own 60 Hz clock" : `chromium, ${frames}`}`);
  steps.push(() => browser.close());

  const host = await boundCounterHost(browser, binaryDir, workDir, steps);
  if (frames === 'webkit') {
    reportWebKit(await measureInWebKit(host.url, steps));
  } else {
    await measureInChromium(browser, host);
  }
} finally {
  await cleanUp(steps);
}

function reportWebKit(samples) {
  console.log('events as they come, so "drawn" holds the wait for the next tick of the 60 Hz clock:');
  console.log(summary('search key release → list drawn', samples.search.map((r) => r.drawn)));
  console.log(summary('search key release → handlers done (script, with the 1/5 call)',
    samples.search.map((r) => r.script)));
  console.log(summary('ware button click → basket drawn', samples.ware.map((r) => r.drawn)));
  console.log(summary('ware button click → handlers done (script)', samples.ware.map((r) => r.script)));
  console.log('events at the start of a frame, so "drawn" is the work until that frame is drawn:');
  console.log(summary('search key release → list drawn', samples.searchInFrame.map((r) => r.drawn)));
  console.log(summary('ware button click → basket drawn', samples.wareInFrame.map((r) => r.drawn)));
}

// WebKitGTK in a GTK window on a private Xvfb (webkit_page.py), on the
// bound host's counter page; the samples come back as one JSON line.
async function measureInWebKit(url, cleanUpSteps) {
  const { spawn } = await import('node:child_process');
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  cleanUpSteps.push(() => xvfb.kill('SIGTERM'));
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.once('data', (chunk) => resolve(String(chunk).trim()));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const child = spawn('/usr/bin/python3',
    [path.join(sourceDir, 'bench/page/webkit_page.py'), url, String(runs), String(PACE_MS),
      path.join(binaryDir, 'bin/webext')],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, DISPLAY: `:${display}` } });
  cleanUpSteps.push(() => child.kill('SIGTERM'));
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  if (code !== 0) throw new Error(`webkit_page.py ended with ${code}`);
  return JSON.parse(output.trim().split('\n').pop());
}

async function measureInChromium(browser, host) {
  const counter = await openCounterWith(browser, host.url);
  const loginStarted = Date.now();
  await logIn(counter, LOGIN_PATIENCE);
  await waitFor('the end of the catalogue pass', () => counter.evaluate(
    () => window.__callbacks.some((c) => c.code === 'cb-8')), LOGIN_PATIENCE);
  const login = await counter.evaluate(() => ({
    // The page's own 1/0 calls, before this one counts what 1/0 lists.
    wareCalls: window.__calls.filter((c) => c.route === '1/0').map((c) => c.ms),
    listed: window.Core.getWareList().getElementsByTagName('Ware').length,
    doneAt: window.__callbacks.find((c) => c.code === 'cb-7-3').t,
    shownAt: window.__shownAt,
    loads: window.__loads,
  }));
  console.log(`login to the sales screen (cashier, café, catalogue pass of ${wares} wares): ` +
    `${((Date.now() - loginStarted) / 1000).toFixed(1)} s`);
  console.log(`"cb-7-3" → sales screen drawn: ${(login.shownAt - login.doneAt).toFixed(2)} ms`);
  console.log(`ware list reload (1/0 with ${login.listed} wares listed, parsed, grouped, first page drawn): ` +
    `${login.loads.map((ms) => ms.toFixed(1)).join(', ')} ms; of which 1/0 itself ` +
    `${login.wareCalls.map((ms) => ms.toFixed(1)).join(', ')} ms`);

  const search = await benchSearch(counter);
  console.log(summary('search key release → list drawn', search.map((r) => r.drawn)));
  console.log(summary('search key release → handlers done (script)', search.map((r) => r.script)));
  console.log(summary('  of which the 1/5 call (gateway and core)', search.map((r) => r.query)));
  console.log(summary('  the page\'s own part (script − 1/5)', search.map((r) => r.script - r.query)));
  // "cs…" matches every generated ware (测试商品…): the core's worst case.
  const broad = search.filter((r) => r.text.startsWith('cs'));
  const narrow = search.filter((r) => !r.text.startsWith('cs'));
  console.log(summary(`  1/5 for texts matching all ${wares} generated wares`, broad.map((r) => r.query)));
  console.log(summary('  1/5 for texts matching a few wares or none', narrow.map((r) => r.query)));
  const ordering = await benchOrdering(counter);
  console.log(summary(`ordering dialog opened → drawn (1/6 with ${ordering.rows} wares)`, ordering.times));
  const handover = await benchHandover(counter);
  console.log(summary('cashier handover screen opened → wares drawn (5/0, "cb-1-7")', handover.times));
  const press = await benchWares(counter);
  console.log(summary('ware button click → basket drawn', press.map((r) => r.drawn)));
  console.log(summary('ware button click → handlers done (script)', press.map((r) => r.script)));
  const commit = await benchHandoverCommit(counter);
  console.log(`cashier handover of every ware, "交班" → result: ${commit.ms.toFixed(0)} ms ` +
    `(${commit.kind}: ${commit.text})`);
  if (counter.errors.length) throw new Error(`script errors: ${counter.errors.join('; ')}`);
}

// openCounter with the screen watcher installed before the page's scripts.
async function openCounterWith(browser, url) {
  const original = browser.newPage.bind(browser);
  browser.newPage = async () => {
    const page = await original();
    await page.addInitScript(watchScreen);
    return page;
  };
  try {
    return await openCounter(browser, url);
  } finally {
    browser.newPage = original;
  }
}
