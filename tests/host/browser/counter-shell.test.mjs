// The counter page's shell (HTML 130) in Debian's chromium against a headless
// tillora and the demo inventory server: the login with its checks and the
// offline offer, the bar binding and the café login, the synchronisation
// texts up to the sales screen, the lock screen, the focus rule, the message
// dialogs and the page's reactions to callbacks, broken replies and the
// restart that "未知异常" asks for.
//
//   TILLORA_SOURCE_DIR=… TILLORA_BINARY_DIR=… node --test counter-shell.test.mjs
//
// TILLORA_SCREENSHOTS=DIR keeps counter-login.png (the login dialog) and
// counter-replaced.png (a page another tab replaced) there.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';
import {
  cleanUp, hostServing, launchBrowser, makeTempDir, prepareWorkDir, startDemoServer, stopPid, waitFor,
} from './fixture.mjs';
import { shoot } from './sales-fixture.mjs';

const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || '../../..');
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || path.join(sourceDir, 'build'));
const SLOW = 60000;  // server exchanges and a whole catalogue pass

const EMPTY_LOGIN = '帐号、密码不能为空！';
const UNKNOWN = '未知异常';

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => process.exit(1));
}

// ---- the parts ------------------------------------------------------------

// tillora --headless on the counter page; `url` is the page's address.
async function startCounterHost(workDir) {
  const child = spawn(path.join(binaryDir, 'bin/tillora'), ['--headless', '--workdir', workDir, '--port', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const host = { child, lines: [], stderr: '', exited: null };
  host.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve((host.exited = { code, signal }))));
  readline.createInterface({ input: child.stdout }).on('line', (line) => host.lines.push(line));
  child.stderr.on('data', (chunk) => { host.stderr = (host.stderr + chunk).slice(-20000); });
  host.url = await waitFor('the host to print the counter page\'s address', () => {
    if (host.exited) throw new Error(`tillora ended before it served the page: ${host.stderr}`);
    return host.lines.find((line) => /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/res\/HTML\/130$/.test(line));
  }, 30000);
  host.stop = async () => {
    if (host.exited) return;
    child.kill('SIGTERM');
    const ended = await Promise.race([host.exit, new Promise((resolve) => setTimeout(resolve, 20000))]);
    if (!ended) child.kill('SIGKILL');
    await host.exit;
  };
  return host;
}

// A port on 127.0.0.1 that nothing listens on any more.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Runs in the page before its scripts: every CallFunction is noted (in the
// tab's session storage, so that a reload keeps the list), and every text of
// the login dialog's status line.
function observePage() {
  const KEY = 'tillora-test-calls';
  let bridge;
  Object.defineProperty(window, 'RealTimeObj', {
    configurable: true,
    get() { return bridge; },
    set(value) {
      const note = (route, xml) => {
        const calls = JSON.parse(sessionStorage.getItem(KEY) || '[]');
        calls.push({ route, xml });
        sessionStorage.setItem(KEY, JSON.stringify(calls));
      };
      const send = value.CallFunction;
      value.CallFunction = function (xml) {
        const head = /<MainID>(-?\d+)<\/MainID><SubID>(-?\d+)<\/SubID>/.exec(xml);
        note(head ? `${head[1]}/${head[2]}` : '?', String(xml));
        return send.call(this, xml);
      };
      const register = value.SetJSCallBack;
      value.SetJSCallBack = function (fn) {
        note('SetJSCallBack', '');
        return register.call(this, fn);
      };
      bridge = value;
    },
  });
  window.statusTexts = [];
  document.addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('loginStatusText');
    if (!line) return;
    new MutationObserver(() => window.statusTexts.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
}

async function openCounter(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.addInitScript(observePage);
  await page.goto(url);
  await page.locator('#loginDialog.is-open').waitFor();
  return page;
}

const calls = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('tillora-test-calls') || '[]'));
const routes = async (page) => (await calls(page)).map((call) => call.route);
const count = async (page, route) => (await routes(page)).filter((sent) => sent === route).length;

// The message dialog as shown: null when closed.
function shownTips(page) {
  return page.evaluate(() => {
    const dialog = document.getElementById('tipsDialog');
    if (!dialog.classList.contains('is-open')) return null;
    return { text: document.getElementById('tipsText').textContent, classes: [...dialog.classList] };
  });
}

function shownConfirm(page) {
  return page.evaluate(() => {
    if (!document.getElementById('confirmDialog').classList.contains('is-open')) return null;
    return {
      text: document.getElementById('confirmText').textContent,
      yes: document.getElementById('confirmYes').textContent,
      no: document.getElementById('confirmNo').textContent,
    };
  });
}

const waitForTips = (page, text, timeoutMs = 10000) => waitFor(`the message "${text}"`, async () => {
  const tips = await shownTips(page);
  return tips && tips.text === text ? tips : null;
}, timeoutMs);

const isOpen = (page, id) => page.evaluate((which) => document.getElementById(which).classList.contains('is-open'), id);

// An envelope as the core's workers send it.
const envelope = (main, sub, opRet, body = '') =>
  `<FUNCTION><Head><MainID>${main}</MainID><SubID>${sub}</SubID><RetID/></Head>` +
  `<ReturnValue><OPRet>${opRet}</OPRet>${body}<ErrString/></ReturnValue></FUNCTION>`;

const callBack = (page, code, payload) => page.evaluate(([c, p]) => MyJSCallBack(c, p), [code, payload]);

// Presses Enter (in `selector`, or wherever the focus is) until `probe`
// holds: the page ignores an Enter that comes within 100 ms of the one that
// opened or closed a message.
function enterUntil(page, what, selector, probe) {
  return waitFor(what, async () => {
    if (selector) await page.press(selector, 'Enter');
    else await page.keyboard.press('Enter');
    return probe();
  }, 10000, 40);
}

const closeTipsWithEnter = (page) =>
  enterUntil(page, 'Enter to close the message', null, async () => !(await shownTips(page)));

// ---- one host for the page's own checks and reactions ---------------------------

describe('the shell on its own', () => {
  const steps = [];
  let page;
  let workDir;
  let host;
  let browser;

  before(async () => {
    const dir = makeTempDir('tillora-counter-shell-');
    steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
    const demo = await startDemoServer(sourceDir);
    steps.push(() => demo.stop());
    workDir = path.join(dir, 'work');
    prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
    host = await startCounterHost(workDir);
    steps.push(() => host.stop());
    browser = await launchBrowser(path.join(dir, 'profile'));
    steps.push(() => browser.close());
    page = await openCounter(browser, host.url);
  });

  after(() => cleanUp(steps));

  // In headless mode a second tab may open the counter: the results go to the
  // last page that registered, so the one before must say so and stop.
  test('a second page takes the results over: the first says so and takes no input until it takes them back', async () => {
    const replacedShown = (p) => p.evaluate(() => !document.getElementById('replacedLayer').hidden);
    const second = await openCounter(browser, host.url);
    await waitFor('the first page to stop', () => replacedShown(page), 10000);
    assert.equal(await page.textContent('#replacedTitle'), '收银台已在另一个窗口中打开');
    await shoot(page, 'counter-replaced.png');
    assert.equal(await replacedShown(second), false);
    const calls = await page.evaluate(() => JSON.parse(sessionStorage.getItem('tillora-test-calls') || '[]').length);
    await page.evaluate(() => document.getElementById('loginAccount').focus());
    await page.keyboard.type('cashier01');
    assert.equal(await page.inputValue('#loginAccount'), '', 'keys reach nothing behind the notice');
    await assert.rejects(page.click('#btnLogin', { timeout: 1000 }), 'the login button lies under the notice');
    assert.equal(await page.evaluate(() => JSON.parse(sessionStorage.getItem('tillora-test-calls') || '[]').length),
      calls, 'no call was made');
    await page.click('#btnTakeOver');
    await waitFor('the second page to stop', () => replacedShown(second), 10000);
    await page.locator('#loginDialog.is-open').waitFor({ timeout: 30000 });
    assert.equal(await replacedShown(page), false);
    await second.close();
  });

  test('the login dialog comes first, filled from the settings', async () => {
    const shown = await page.evaluate(() => ({
      login: document.getElementById('loginDialog').classList.contains('is-open'),
      layer: document.getElementById('mainLayer').classList.contains('is-open'),
      version: document.getElementById('loginVersion').textContent,
      link: document.getElementById('modifyPwLink').getAttribute('href'),
      modal: Page.modalShown(),
    }));
    assert.deepEqual({ login: shown.login, layer: shown.layer, modal: shown.modal },
      { login: true, layer: true, modal: true });
    assert.match(shown.version, /\d+\.\d+\.\d+\.\d+/);
    assert.match(shown.link, /^http:\/\/127\.0\.0\.1:\d+\/modify_pw$/);
    // The callback is registered before the settings are read.
    assert.deepEqual((await routes(page)).slice(0, 2), ['SetJSCallBack', '2/1']);
  });

  test('the window buttons sit where the drag strip leaves room and send 7/1, 7/2, 7/3', async () => {
    const boxes = await page.evaluate(() => ['btnHelp', 'btnMinimise', 'btnFullScreen', 'btnClose'].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { id, left: box.left, right: box.right, top: box.top, bottom: box.bottom };
    }));
    const width = await page.evaluate(() => document.documentElement.clientWidth);
    assert.equal(await page.evaluate(() => document.getElementById('titleBar').getBoundingClientRect().height), 32);
    for (const box of boxes) {
      // The host moves the window for presses in x 10 … width − 90, y < 32.
      assert.ok(box.left >= width - 90 && box.right <= width - 10 && box.bottom <= 32, JSON.stringify(box));
    }
    const title = () => page.getAttribute('#btnFullScreen', 'title');
    await page.click('#btnMinimise');
    await page.click('#btnFullScreen');
    assert.equal(await title(), '还原');
    await page.click('#btnFullScreen');
    assert.equal(await title(), '全屏');
    assert.deepEqual((await routes(page)).slice(-3), ['7/1', '7/2', '7/3']);
  });

  test('an empty account or password is refused without a call', async () => {
    const cases = [
      { account: '', password: '', press: 'click' },
      { account: 'cashier01', password: '', press: 'Enter' },
      { account: '', password: '123456', press: 'Enter' },
    ];
    await page.evaluate(() => {
      window.tipsCount = 0;
      const tips = Page.tips;
      Page.tips = function (...args) { window.tipsCount++; return tips.apply(this, args); };
    });
    for (const { account, password, press } of cases) {
      await page.fill('#loginAccount', account);
      await page.fill('#loginPassword', password);
      if (press === 'click') await page.click('#btnLogin');
      else await enterUntil(page, 'Enter to log in', '#loginPassword', () => shownTips(page));
      const tips = await waitForTips(page, EMPTY_LOGIN);
      assert.ok(tips.classes.includes('tips-error'), `${JSON.stringify(tips)}`);
      const count = await page.evaluate(() => window.tipsCount);
      // Enter presses the message's OK and nothing behind it.
      await closeTipsWithEnter(page);
      assert.equal(await page.evaluate(() => window.tipsCount), count, 'the Enter reached the login button too');
      assert.ok(await isOpen(page, 'loginDialog'));
    }
    assert.ok(!(await routes(page)).includes('2/4'), 'an empty login reached the core');
  });

  test('message kinds: look, OK and close buttons', async () => {
    const kinds = [
      { kind: 'succ', text: '结账成功！', look: 'tips-succ', ok: true, x: true, narrow: false },
      { kind: '', text: '设置成功！', look: 'tips-succ', ok: true, x: true, narrow: false },
      { kind: 'error', text: '保存失败！', look: 'tips-error', ok: true, x: true, narrow: false },
      { kind: 'info', text: '正在结账...', look: 'tips-info', ok: false, x: true, narrow: false },
      { kind: 'info', text: '正在提交交接班....', look: 'tips-info', ok: false, x: false, narrow: false },
      { kind: 'error2.0', text: '剩余数量不能大于原数量', look: 'tips-error2', ok: true, x: true, narrow: false },
      { kind: 'error2.0', text: '交班成功。但打印功能异常，打印失败', look: 'tips-error2', ok: true, x: true, narrow: true },
    ];
    for (const want of kinds) {
      const shown = await page.evaluate(([kind, text]) => {
        Page.tips(kind, text);
        const visible = (id) => getComputedStyle(document.getElementById(id)).display !== 'none' &&
          document.getElementById(id).offsetParent !== null;
        return {
          text: document.getElementById('tipsText').textContent,
          classes: [...document.getElementById('tipsDialog').classList],
          ok: visible('tipsOk'),
          x: visible('tipsClose'),
          upper: document.getElementById('upperLayer').classList.contains('is-open'),
        };
      }, [want.kind, want.text]);
      const label = `${want.kind}: ${want.text}`;
      assert.equal(shown.text, want.text, label);
      assert.ok(shown.classes.includes(want.look), label);
      assert.equal(shown.ok, want.ok, `${label}: OK button`);
      assert.equal(shown.x, want.x, `${label}: close button`);
      assert.equal(shown.classes.includes('tips-narrow'), want.narrow, `${label}: narrow box`);
      assert.ok(shown.upper, `${label}: upper layer`);
    }
    // The next dialog closes an "info" message.
    await page.evaluate(() => Page.tips('info', '正在打印...'));
    await page.evaluate(() => Page.titleTips('标题', '提示'));
    assert.equal(await shownTips(page), null);
    await page.click('#titleTipsOk');
    assert.equal(await page.evaluate(() => Page.modalShown() && !document.getElementById('upperLayer')
      .classList.contains('is-open')), true);
    // OK runs the caller's follow-up after closing.
    await page.evaluate(() => { window.followed = 0; Page.tips('succ', '提交成功！', () => { window.followed++; }); });
    await page.click('#tipsOk');
    assert.equal(await page.evaluate(() => window.followed), 1);
    assert.equal(await shownTips(page), null);
  });

  test('callbacks of the result workers show their texts', async () => {
    const cases = [
      { code: 'cb-1-8', opRet: 1, main: 1, sub: 3, text: '提交成功！', look: 'tips-succ' },
      { code: 'cb-1-8', opRet: 0, main: 1, sub: 3, text: '提交失败！', look: 'tips-error' },
      { code: 'cb-1-10', opRet: 1, main: 5, sub: 2, text: '打印成功！', look: 'tips-succ' },
      { code: 'cb-1-10', opRet: 0, main: 5, sub: 2, text: '打印失败！', look: 'tips-error' },
      { code: 'cb-1-11', opRet: 1, main: 3, sub: 3, text: '打印成功！', look: 'tips-succ' },
      { code: 'cb-1-11', opRet: 0, main: 3, sub: 3, text: '打印失败！', look: 'tips-error' },
    ];
    for (const { code, opRet, main, sub, text, look } of cases) {
      await callBack(page, code, envelope(main, sub, opRet));
      const tips = await shownTips(page);
      assert.equal(tips && tips.text, text, `${code} OPRet ${opRet}`);
      assert.ok(tips.classes.includes(look), `${code} OPRet ${opRet}`);
      await page.click('#tipsOk');
    }
  });

  test('stock warnings only while their handover screen is open', async () => {
    const cases = [
      { code: 'cb-6-5', screen: '', shows: null },
      { code: 'cb-6-5', screen: 'materialHandover', shows: null },
      { code: 'cb-6-5', screen: 'cashierHandover',
        shows: ['检测到商品库存已改变，请重新交班', '如果正在进行商品上下架操作，请等待操作完成后交班'] },
      { code: 'cb-6-6', screen: '', shows: null },
      { code: 'cb-6-6', screen: 'cashierHandover', shows: null },
      { code: 'cb-6-6', screen: 'materialHandover',
        shows: ['检测到物料库存已改变，请重新交班', '如果正在进行物料上下架操作，请等待操作完成后交班'] },
    ];
    for (const { code, screen, shows } of cases) {
      const shown = await page.evaluate(([c, s]) => {
        Page.openScreen = s;
        const before = document.querySelectorAll('.dialog.is-open').length;
        MyJSCallBack(c, '');
        Page.openScreen = '';
        const dialog = document.getElementById('titleTipsDialog');
        return {
          added: document.querySelectorAll('.dialog.is-open').length - before,
          open: dialog.classList.contains('is-open'),
          title: document.getElementById('titleTipsTitle').textContent,
          hint: document.getElementById('titleTipsHint').textContent,
        };
      }, [code, screen]);
      const label = `${code} with "${screen}" open`;
      if (!shows) {
        assert.equal(shown.added, 0, `${label} showed something`);
        continue;
      }
      assert.ok(shown.open, label);
      assert.deepEqual([shown.title, shown.hint], shows, label);
      await page.click('#titleTipsOk');
    }
  });

  test('the online prompt offers a new login', async () => {
    await callBack(page, 'cb-11', '');
    const shown = await shownConfirm(page);
    assert.deepEqual(shown, {
      text: '您的帐号处于本地登录状态，当前计算机已联网，是否立即重新登录？', yes: '确定', no: '关闭',
    });
    await page.click('#confirmNo');
    assert.equal(await shownConfirm(page), null);
    assert.ok(!(await routes(page)).includes('7/4'));
  });

  test('time texts and attribute quoting', async () => {
    const got = await page.evaluate(() => {
      const local = new Date(2024, 4, 1, 16, 0, 3).getTime() / 1000;
      return {
        local,
        toUnix: $.myTime.DateToUnix('2024-05-01 16:00:03'),
        back: $.myTime.UnixToDate(local),
        roundTrip: $.myTime.UnixToDate($.myTime.DateToUnix('1999-12-31 23:59:59')),
        bad: ['2024-02-30 00:00:00', '2024-05-01 24:00:00', 'gestern', ''].map((t) => $.myTime.DateToUnix(t)),
        now: $.myTime.CurTime() - Math.floor(Date.now() / 1000),
        element: Xml.element('LoginUser', { id: 'a"<&\'b>', pw: '1', local: '0' }),
      };
    });
    assert.equal(got.toUnix, got.local);
    assert.equal(got.back, '2024-05-01 16:00:03');
    assert.equal(got.roundTrip, '1999-12-31 23:59:59');
    assert.ok(got.bad.every((value) => value === null || Number.isNaN(value)), JSON.stringify(got.bad));
    assert.ok(Math.abs(got.now) <= 1);
    assert.equal(got.element, '<LoginUser id="a&quot;&lt;&amp;&apos;b&gt;" pw="1" local="0"/>');
  });

  test('a reply or payload that is not XML shows "未知异常"; its OK restarts the host', async () => {
    // Replies: the bridge's own reply replaced for one call.
    // Both ways of reading a reply: as a document, and as the text of a long
    // reply read without one (the display order of the ware grid).
    for (const reply of ['', 'kein XML', '<FUNCTION><ReturnValue><OPRet>1</OPRet>']) {
      for (const asText of [false, true]) {
        const got = await page.evaluate(([text, readAsText]) => {
          const send = RealTimeObj.CallFunction;
          RealTimeObj.CallFunction = () => text;
          try {
            return readAsText ? Core.callText('getOrderWareList') === '' : Core.getConfig() === null;
          } finally {
            RealTimeObj.CallFunction = send;
          }
        }, [reply, asText]);
        assert.ok(got, `reply ${JSON.stringify(reply)} was taken (${asText ? 'text' : 'document'})`);
        const tips = await waitForTips(page, UNKNOWN);
        assert.ok(tips.classes.includes('tips-error'));
        await page.click('#tipsClose');
      }
    }
    // Payloads of the result codes.
    await page.evaluate(() => { window.loginReplies = 0; Core.on('cb-1-2', () => { window.loginReplies++; }); });
    for (const payload of ['', '<FUNCTION><Head>', 'ok']) {
      await callBack(page, 'cb-1-2', payload);
      await waitForTips(page, UNKNOWN);
      await page.click('#tipsClose');
    }
    assert.equal(await page.evaluate(() => window.loginReplies), 0);

    // OK restarts: 7/4, a new host process, and the page reloads from it.
    const before = await page.evaluate(() => performance.timeOrigin);
    await page.evaluate(() => Page.tips('error', '未知异常'));
    await page.click('#tipsOk');
    const newPid = await waitFor('a new host serving the work directory',
      () => hostServing(workDir, host.child.pid), SLOW);
    await waitFor('the old host to end', () => host.exited, SLOW);
    steps.push(() => stopPid(newPid));
    await waitFor('the page to reload', async () => {
      try {
        return (await page.evaluate(() => performance.timeOrigin)) !== before &&
          (await isOpen(page, 'loginDialog'));
      } catch {
        return false;
      }
    }, SLOW, 200);
    assert.ok((await routes(page)).includes('7/4'));
    assert.deepEqual(page.errors, []);
  });
});

// ---- the server cannot be reached -------------------------------------------------

describe('without the server', () => {
  const steps = [];
  let page;

  before(async () => {
    const dir = makeTempDir('tillora-counter-offline-');
    steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
    const workDir = path.join(dir, 'work');
    prepareWorkDir(sourceDir, binaryDir, workDir, await closedPort());
    const host = await startCounterHost(workDir);
    steps.push(() => host.stop());
    const browser = await launchBrowser(path.join(dir, 'profile'));
    steps.push(() => browser.close());
    page = await openCounter(browser, host.url);
  });

  after(() => cleanUp(steps));

  test('the login offers the offline login, which sends local "1"', async () => {
    await page.fill('#loginAccount', 'cashier01');
    await page.fill('#loginPassword', '123456');
    await page.click('#btnLogin');
    assert.equal(await page.locator('#loginStatusText').textContent(), '正在登录，请稍候...');
    assert.ok(await page.locator('#btnLogin').isDisabled());
    const offer = await waitFor('the offline offer', () => shownConfirm(page), SLOW);
    assert.deepEqual(offer, { text: '暂时无法连接到云平台，是否尝试本地登录？', yes: '本地登录', no: '关闭' });
    assert.ok(await page.locator('#btnLogin').isEnabled());

    await page.click('#confirmYes');
    const logins = await waitFor('the offline login', async () => {
      const sent = (await calls(page)).filter((call) => call.route === '2/4');
      return sent.length === 2 ? sent : null;
    });
    assert.match(logins[0].xml, /<LoginUser id="cashier01" pw="123456" local="0"\/>/);
    assert.match(logins[1].xml, /<LoginUser id="cashier01" pw="123456" local="1"\/>/);
    // No account ever logged in online here: the offline check refuses, and
    // says so in the same dialog.
    const refused = await waitFor('the offline refusal', async () => {
      const shown = await shownConfirm(page);
      return shown && shown.text !== offer.text ? shown : null;
    }, SLOW);
    assert.equal(refused.text, '账号或密码错误');
    await page.click('#confirmNo');
    assert.ok(await isOpen(page, 'loginDialog'));
    assert.deepEqual(page.errors, []);
  });
});

// ---- a café: binding the bar, then a bound login to the sales screen -------------------

describe('with the demo café', () => {
  const steps = [];
  let dir;
  let workDir;
  let browser;
  let demo;

  before(async () => {
    dir = makeTempDir('tillora-counter-login-');
    steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
    demo = await startDemoServer(sourceDir);
    steps.push(() => demo.stop());
    workDir = path.join(dir, 'work');
    prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
    browser = await launchBrowser(path.join(dir, 'profile'));
    steps.push(() => browser.close());
  });

  after(() => cleanUp(steps));

  test('an unbound login binds the bar; saving closes the host', async () => {
    const host = await startCounterHost(workDir);
    steps.push(() => host.stop());
    const page = await openCounter(browser, host.url);
    // A wrong password: the hint under the field, with the password-change link.
    await page.fill('#loginAccount', 'cashier01');
    await page.fill('#loginPassword', '654321');
    await page.click('#btnLogin');
    await page.locator('#passwordHint.is-open').waitFor({ timeout: SLOW });
    assert.match(await page.getAttribute('#modifyPwLink', 'href'), /\/modify_pw$/);
    assert.equal(await shownTips(page), null);
    assert.ok(await page.locator('#btnLogin').isEnabled());

    await page.fill('#loginPassword', '123456');
    await page.check('#savePassword');
    await page.click('#btnLogin');
    await page.locator('#barDialog.is-open').waitFor({ timeout: SLOW });
    assert.ok(!(await page.locator('#passwordHint').isVisible()));
    assert.ok(!(await isOpen(page, 'loginDialog')));
    // The account went into the settings before anything else.
    const sent = await routes(page);
    assert.deepEqual(sent.slice(sent.lastIndexOf('2/4')), ['2/4', '2/1', '2/0']);
    const saved = (await calls(page)).find((call) => call.route === '2/0').xml;
    assert.match(saved, /<User id="cashier01" pw="123456" savepw="1">/);

    // Save before verifying: no bars yet.
    await page.click('#btnBarSave');
    await waitForTips(page, '没有获取到吧台列表，请登录云平台-进销存-基础设置-吧台设置 修改吧台后，重新运行进销存程序在再试！');
    await page.click('#tipsOk');

    // A wrong café password.
    await page.fill('#barNetbarId', '10001');
    await page.fill('#barNetbarPw', '000000');
    await enterUntil(page, 'Enter to verify', '#barNetbarPw', async () => (await count(page, '2/6')) === 1);
    await waitForTips(page, '验证失败！', SLOW);
    await page.click('#tipsOk');
    assert.ok(await isOpen(page, 'barDialog'));

    await page.fill('#barNetbarPw', '666666');
    await enterUntil(page, 'Enter to verify', '#barNetbarPw', async () => (await count(page, '2/6')) === 2);
    await page.locator('#barListBox.is-open').waitFor({ timeout: SLOW });
    assert.deepEqual(await page.locator('#barList li').allTextContents(), ['一楼吧台', '二楼吧台']);
    assert.ok(await page.locator('#btnBarVerify').isDisabled());
    // With the list shown, Enter saves the bar picked.
    await page.check('#barList li:nth-child(1) input');
    await enterUntil(page, 'Enter to save', '#barNetbarPw', async () => (await count(page, '2/3')) === 1);
    await waitForTips(page, '配置保存成功！重启程序后生效。');
    const save = (await calls(page)).filter((call) => call.route === '2/3').pop().xml;
    assert.match(save, /<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" barname="一楼吧台" barid="101" cashier="张晓梅" currentworksection="早班"\/>/);
    await page.click('#tipsOk');
    await waitFor('the host to close', () => host.exited, SLOW);
    assert.equal((await routes(page)).pop(), '7/0');
    await page.close();
  });

  test('a bound login: café login, 2/3, 2/7, 2/8, the sync texts and the sales screen', async () => {
    const host = await startCounterHost(workDir);
    steps.push(() => host.stop());
    const page = await openCounter(browser, host.url);
    // Remembered: account, password, the box, the history.
    assert.equal(await page.inputValue('#loginAccount'), 'cashier01');
    assert.equal(await page.inputValue('#loginPassword'), '123456');
    assert.ok(await page.isChecked('#savePassword'));
    assert.deepEqual(await page.locator('#accountList li').allTextContents(), ['cashier01']);
    if (process.env.TILLORA_SCREENSHOTS) {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(process.env.TILLORA_SCREENSHOTS, 'counter-login.png') });
    }

    await page.press('#loginPassword', 'Enter');
    await waitFor('the sales screen', async () => page.evaluate(() =>
      !document.getElementById('salesScreen').classList.contains('screen-hidden') && !Page.modalShown()), SLOW);

    const sent = await routes(page);
    const after = sent.slice(sent.indexOf('2/6'));
    const order = ['2/6', '2/3', '2/7', '2/8'].map((route) => after.indexOf(route));
    assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), `calls: ${after.join(' ')}`);
    assert.deepEqual(after.slice(0, 4), ['2/6', '2/3', '2/7', '2/8']);
    assert.ok(sent.indexOf('2/0') < sent.indexOf('2/6'), 'the account was saved after the café login');
    assert.ok(after.includes('3/0'), 'the material list was not reloaded');

    const texts = await page.evaluate(() => window.statusTexts);
    const expected = ['正在登录，请稍候...', '开始更新数据...', '开始更新商品类型...', '正在更新商品类型...',
      '更新商品类型完成', '开始更新商品...', '正在更新商品...', '更新商品完成', '开始更新物料...',
      '正在更新物料...', '更新物料完成'];
    let at = 0;
    for (const text of texts) if (text === expected[at]) at++;
    assert.equal(at, expected.length, `status texts: ${texts.join(' / ')}`);

    const frame = await page.evaluate(() => ({
      status: document.getElementById('statusText').textContent,
      cafe: document.getElementById('cafeName').textContent,
      session: { ...Page.session },
    }));
    assert.equal(frame.status, '当前：一楼吧台 | 早班 | 张晓梅');
    assert.equal(frame.cafe, '星河网咖（演示店）');
    assert.deepEqual([frame.session.cashier, frame.session.bar, frame.session.barId, frame.session.cafeId],
      ['张晓梅', '一楼吧台', '101', '10001']);

    // Nothing modal: any key goes to the search box.
    await page.locator('#statusText').click();
    await page.keyboard.press('KeyK');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'searchBox');
    assert.equal(await page.inputValue('#searchBox'), 'k');
    await page.fill('#searchBox', '');

    // Scanned codes reach the search only while nothing modal is open.
    await page.evaluate(() => { window.scans = []; Search.scanned = (code) => window.scans.push(code); });
    await page.click('#btnLock');
    await callBack(page, 'cb-10', '6920000010011\r\n');
    assert.deepEqual(await page.evaluate(() => window.scans), []);

    // The lock screen: the cashier, a wrong password, then the right one.
    assert.equal(await page.locator('#lockCashier').textContent(), '张晓梅');
    await page.fill('#lockPassword', 'falsch');
    await enterUntil(page, 'Enter to unlock', '#lockPassword', async () => (await count(page, '2/5')) === 1);
    await waitForTips(page, '密码错误!');
    await closeTipsWithEnter(page);
    assert.ok(await isOpen(page, 'lockDialog'));
    await page.fill('#lockPassword', '123456');
    await enterUntil(page, 'the lock screen to close', '#lockPassword', async () => !(await isOpen(page, 'lockDialog')));
    assert.equal(await page.inputValue('#lockPassword'), '');
    const unlock = (await calls(page)).filter((call) => call.route === '2/5').map((call) => call.xml);
    assert.match(unlock[0], /<CheckLockPW pw="falsch"\/>/);
    assert.match(unlock[1], /<CheckLockPW pw="123456"\/>/);

    await callBack(page, 'cb-10', '6920000010011\r\n');
    assert.deepEqual(await page.evaluate(() => window.scans), ['6920000010011']);
    assert.deepEqual(page.errors, []);
    await host.stop();
    await page.close();
  });

  test('offline: the café of the last online login, then the catalogue from the store', async () => {
    // The server drops every exchange: the login times out.
    const admin = `http://127.0.0.1:${demo.port}/admin/faults`;
    const faulted = await fetch(admin, { method: 'POST', body: JSON.stringify({ mode: 'drop' }) });
    assert.equal(faulted.status, 200);
    const host = await startCounterHost(workDir);
    steps.push(() => host.stop());
    const page = await openCounter(browser, host.url);
    await page.click('#btnLogin');
    await waitFor('the offline offer', async () => {
      const shown = await shownConfirm(page);
      return shown && shown.text === '暂时无法连接到云平台，是否尝试本地登录？';
    }, SLOW);
    await page.click('#confirmYes');
    await waitFor('the sales screen', async () => page.evaluate(() =>
      !document.getElementById('salesScreen').classList.contains('screen-hidden') && !Page.modalShown()), SLOW);
    const sent = await routes(page);
    const offline = sent.slice(sent.lastIndexOf('2/4'));
    assert.deepEqual(offline.slice(0, 5), ['2/4', '2/9', '2/7', '2/8', '1/1'], `calls: ${offline.join(' ')}`);
    assert.ok(offline.indexOf('1/0') > 4 && offline.indexOf('1/7') > 4, `calls: ${offline.join(' ')}`);
    assert.ok(!offline.includes('2/6') && !offline.includes('2/0'));
    const load = (await calls(page)).filter((call) => call.route === '2/9').pop().xml;
    assert.match(load, /<LoadNetbarLogin userid="cashier01"\/>/);
    assert.equal(await page.locator('#statusText').textContent(), '当前：一楼吧台 | 早班 | 张晓梅');
    assert.equal(await page.locator('#cafeName').textContent(), '星河网咖（演示店）');
    assert.deepEqual(page.errors, []);
    await fetch(admin, { method: 'POST', body: JSON.stringify({ mode: 'none' }) });
    await host.stop();
    await page.close();
  });
});
