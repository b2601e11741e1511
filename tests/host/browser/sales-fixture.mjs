// The counter page (HTML 130) as a cashier reaches its sales screen, for the
// sales screen's browser tests and bench/page: a headless tillora on the
// counter page, the bar bound once through the page's own dialogs (which
// ends that host, as binding does), then a second host on the same work
// directory where the cashier logs in and the catalogue pass opens the sales
// screen. Builds on fixture.mjs.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {
  launchBrowser, makeTempDir, prepareWorkDir, startDemoServer, waitFor,
} from './fixture.mjs';

export const CASHIER = { account: 'cashier01', password: '123456' };
export const CAFE = { id: '10001', password: '666666', barId: '101', bar: '一楼吧台' };
export const SLOW = 90000;   // a login and a catalogue pass against the demo server

// tillora --headless on the counter page; `url` is the page's address.
export async function startCounterHost(binaryDir, workDir, env = {}) {
  const child = spawn(path.join(binaryDir, 'bin/tillora'),
    ['--headless', '--workdir', workDir, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const host = { process: child, lines: [], stderr: '', exited: null };
  host.exit = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve((host.exited = { code, signal })));
    child.on('error', (error) => resolve((host.exited = { code: null, signal: null, error })));
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => host.lines.push(line));
  child.stderr.on('data', (chunk) => { host.stderr = (host.stderr + chunk).slice(-20000); });
  host.url = await waitFor('tillora to print the counter page address', () => {
    if (host.exited) throw new Error(`tillora ended early: ${JSON.stringify(host.exited)} ${host.stderr}`);
    return host.lines.find((line) => /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/res\/HTML\/130$/.test(line));
  }, 30000);
  host.stop = async () => {
    if (host.exited) return host.exited;
    child.kill('SIGTERM');
    const timer = new Promise((resolve) => setTimeout(() => resolve(null), 20000));
    const ended = await Promise.race([host.exit, timer]);
    if (ended) return ended;
    child.kill('SIGKILL');
    return host.exit;
  };
  return host;
}

// Chromium's notice that the parser's error element of a text that is not
// XML came with inline styles, which the page's policy refuses: the mark of a
// broken reply read on purpose, no script error. Removes those from
// page.errors.
export function dropParserNotices(page) {
  page.errors = page.errors.filter((text) => !text.startsWith('Applying inline style violates'));
}

// A page of the counter with its script errors and every call to the core
// and every callback it received recorded (page.calls, in the page).
export async function openCounter(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
  });
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.addInitScript(recordCalls);
  await page.goto(url);
  await page.locator('#loginDialog.is-open').waitFor({ timeout: 30000 });
  return page;
}

// Runs in the page before its scripts: wraps the bridge as it is defined so
// that the tests can see which functions were called with what, and which
// callbacks came. Nothing is changed on the way unless a test sets
// window.__rewrite(route, replyText) for a reply the demo data cannot give.
function recordCalls() {
  window.__calls = [];
  window.__callbacks = [];
  let bridge;
  Object.defineProperty(window, 'RealTimeObj', {
    configurable: true,
    get: () => bridge,
    set: (value) => {
      const call = value.CallFunction;
      const register = value.SetJSCallBack;
      bridge = {
        CallFunction(xml) {
          const head = /<MainID>(\d+)<\/MainID><SubID>(\d+)<\/SubID>/.exec(xml);
          const route = head ? `${head[1]}/${head[2]}` : '';
          const entry = { route, xml: String(xml), t: performance.now(), ms: 0 };
          window.__calls.push(entry);
          const reply = call.call(value, xml);
          entry.ms = performance.now() - entry.t;
          return window.__rewrite ? window.__rewrite(route, reply) : reply;
        },
        SetJSCallBack(fn) {
          return register.call(value, (code, payload) => {
            window.__callbacks.push({ code: String(code), payload: String(payload), t: performance.now() });
            return fn(code, payload);
          });
        },
      };
    },
  });
}

export async function callsTo(page, route) {
  return page.evaluate((r) => window.__calls.filter((c) => c.route === r).map((c) => c.xml), route);
}

export async function callbackCount(page, code) {
  return page.evaluate((c) => window.__callbacks.filter((x) => x.code === c).length, code);
}

async function tipsText(page) {
  return (await page.locator('#tipsDialog.is-open').count()) ? page.textContent('#tipsText') : null;
}

// First start of a work directory: the cashier logs in, binds the bar in the
// bar-binding dialog and saves, which closes the host.
export async function bindBar(page, host) {
  await page.fill('#loginAccount', CASHIER.account);
  await page.fill('#loginPassword', CASHIER.password);
  await page.click('#btnLogin');
  await page.locator('#barDialog.is-open').waitFor({ timeout: SLOW });
  await page.fill('#barNetbarId', CAFE.id);
  await page.fill('#barNetbarPw', CAFE.password);
  await page.click('#btnBarVerify');
  await page.locator('#barListBox.is-open').waitFor({ timeout: SLOW });
  await page.locator('#barList label', { hasText: CAFE.bar }).click();
  await page.click('#btnBarSave');
  await waitFor('the bar to be saved', async () => (await tipsText(page)) === '配置保存成功！重启程序后生效。', SLOW);
  await page.click('#tipsOk');
  await host.exit;
}

// A bound work directory: the cashier logs in; the café login and the
// catalogue pass follow, and "cb-7-3" shows the sales screen with its wares.
// Binds the bar through the page on a first host (saving the binding closes
// that host), then starts the host a test works with on the bound work
// directory. Both hosts' stops go onto `steps`; `env` reaches both (a
// private CUPS server, say).
export async function boundCounterHost(browser, binaryDir, workDir, steps, env = {}) {
  const first = await startCounterHost(binaryDir, workDir, env);
  steps.push(() => first.stop());
  const binding = await openCounter(browser, first.url);
  await bindBar(binding, first);
  await binding.close();
  const host = await startCounterHost(binaryDir, workDir, env);
  steps.push(() => host.stop());
  return host;
}

// A cashier at the sales screen of a fresh work directory bound to the demo
// server's café: the demo server, the browser, the bound host and the page
// logged in; every stop goes onto `steps`. `env` reaches the hosts.
export async function loggedInCounter(sourceDir, binaryDir, prefix, steps, env = {}) {
  const dir = makeTempDir(prefix);
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());
  const host = await boundCounterHost(browser, binaryDir, workDir, steps, env);
  const page = await openCounter(browser, host.url);
  await logIn(page);
  return { dir, demo, workDir, browser, host, page };
}

export async function logIn(page, timeoutMs = SLOW) {
  await page.fill('#loginAccount', CASHIER.account);
  await page.fill('#loginPassword', CASHIER.password);
  await page.click('#btnLogin');
  await page.locator('#salesScreen:not(.screen-hidden)').waitFor({ timeout: timeoutMs });
  await waitFor('the wares on the grid', () => page.locator('.ware-btn[data-ware]').count(), timeoutMs);
}

// The sales lines of the store file (café id "-" bar id ".dat"), oldest
// first, as python3's sqlite3 reads them (the host keeps the file open in
// WAL mode, which lets a reader in).
export function storedSales(workDir) {
  const file = path.join(workDir, `${CAFE.id}-${CAFE.barId}.dat`);
  const script = 'import json,sqlite3,sys\n' +
    'db=sqlite3.connect("file:"+sys.argv[1]+"?mode=ro",uri=True)\n' +
    'rows=db.execute("select id,wareId,wareName,count,price,remark from tbSalesWare order by rowid").fetchall()\n' +
    'print(json.dumps([dict(zip(["id","wareId","wareName","count","price","remark"],r)) for r in rows],' +
    'ensure_ascii=False))\n';
  const result = spawnSync('python3', ['-c', script, file], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`reading ${file}: ${result.stderr}`);
  return JSON.parse(result.stdout);
}

// With TILLORA_SCREENSHOTS=DIR, the page as it is now in DIR/NAME, without the
// hover look of the last button pressed.
export async function shoot(page, name) {
  const screenshots = process.env.TILLORA_SCREENSHOTS || '';
  if (!screenshots) return;
  fs.mkdirSync(screenshots, { recursive: true });
  await page.mouse.move(0, 0);
  await page.screenshot({ path: path.join(screenshots, name) });
}
