// The developer test page (HTML 104) in Debian's chromium against a headless
// tillora, the demo inventory server and a private CUPS queue: the page
// drives the core through RealTimeObj (JS 224) as a person would, from the
// test reply to a checkout whose receipt reaches the PDF queue; then what the
// bridge promises around its callback stream.
//
//   node test.mjs SOURCE_DIR BINARY_DIR
//
// TILLORA_SCREENSHOT=FILE keeps a screenshot of the page after the checkout.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  cleanUp, finishedPdfs, hostServing, launchBrowser, makeTempDir, pdfText, prepareWorkDir, startCups,
  startDemoServer, startHost, stopPid, waitFor,
} from './fixture.mjs';

const [sourceDir, binaryDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
assert.ok(sourceDir && binaryDir, 'usage: node test.mjs SOURCE_DIR BINARY_DIR');

const QUEUE = 'TilloraBrowser';
const SLOW = 60000;  // server exchanges, a catalogue pass, a print job

const steps = [];
const state = {};

before(async () => {
  const dir = makeTempDir('tillora-browser-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const cups = startCups(sourceDir, QUEUE);
  steps.push(() => cups.stop());
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const host = await startHost(binaryDir, workDir, { CUPS_SERVER: cups.socket });
  steps.push(() => host.stop());
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());
  const page = await openPage(browser, host.url);
  Object.assign(state, { dir, demo, cups, workDir, host, browser, page });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// A page with its console and script errors collected.
async function openPage(browser, url) {
  const page = await browser.newPage();
  page.messages = [];
  page.errors = [];
  page.navigations = 0;
  page.on('console', (message) => {
    page.messages.push(message.text());
    if (message.type() === 'error') page.errors.push(message.text());
  });
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) page.navigations++;
  });
  await page.goto(url);
  await waitFor('the page to record its load', () => page.messages.includes('TEST-EVENT load'));
  await page.locator('[data-fn="8/0"]').waitFor();
  return page;
}

// Presses a function's button; the reply as the page shows it.
async function call(page, route, param) {
  if (param !== undefined) await page.fill(`[data-param="${route}"]`, param);
  const calls = async () => Number((await page.getAttribute('#exchange', 'data-calls')) || 0);
  const before = await calls();
  await page.click(`[data-fn="${route}"]`);
  await waitFor(`the reply of ${route}`, async () => (await calls()) > before, SLOW);
  assert.equal(await page.getAttribute('#exchange', 'data-route'), route);
  return {
    opRet: await page.getAttribute('#exchange', 'data-opret'),
    text: await page.textContent('#reply'),
  };
}

async function callbackCount(page, code) {
  return page.locator(`#callbacks li[data-code="${code}"]`).count();
}

// Waits for the `count`-th callback `code`; the newest one as listed.
async function callback(page, code, count = 1) {
  await waitFor(`callback ${code} #${count}`, async () => (await callbackCount(page, code)) >= count, SLOW);
  const item = page.locator(`#callbacks li[data-code="${code}"]`).first();
  return { opRet: await item.getAttribute('data-opret'), text: await item.textContent() };
}

function escapeAttribute(value) {
  return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
}

// Sets attributes on the first `element` of a settings document text.
function setAttributes(xml, element, values) {
  const tag = new RegExp(`<${element}(?=[\\s/>])[^>]*>`).exec(xml);
  assert.ok(tag, `the settings have no ${element}`);
  let text = tag[0];
  for (const [name, value] of Object.entries(values)) {
    const attribute = `${name}="${escapeAttribute(value)}"`;
    const existing = new RegExp(`\\s${name}="[^"]*"`);
    text = existing.test(text) ? text.replace(existing, ` ${attribute}`)
      : text.replace(/\s*(\/?)>$/, ` ${attribute}$1>`);
  }
  return xml.slice(0, tag.index) + text + xml.slice(tag.index + tag[0].length);
}

test('the test reply, then the cashier and the café log in against the demo server', async () => {
  const { page } = state;
  const reply = await call(page, '0/0');
  assert.equal(reply.opRet, '1');
  assert.match(reply.text, /<TestNumber>777<\/TestNumber>/);

  assert.equal((await call(page, '2/4')).opRet, '1');
  const login = await callback(page, 'cb-1-2');
  assert.equal(login.opRet, '1', login.text);

  assert.equal((await call(page, '2/6')).opRet, '1');
  const cafe = await callback(page, 'cb-1-3');
  assert.equal(cafe.opRet, '1', cafe.text);
  assert.match(cafe.text, /星河网咖（演示店）/);
});

test('bind, receipt settings, a catalogue pass and a checkout whose receipt reaches the PDF queue', async () => {
  const { page, cups } = state;
  assert.equal((await call(page, '2/3')).opRet, '1');

  assert.equal((await call(page, '2/1')).opRet, '1');
  const settings = await page.inputValue('[data-param="2/0"]');
  assert.match(settings, /^<Config[\s>]/, 'the page offers the loaded settings for 2/0');
  const receipt = setAttributes(settings, 'XiaoPiaoPrint', {
    Enable: '1', AutoPrint: '1', Number: '1', title: '星河网咖欢迎您', tail: '谢谢惠顾',
    FontSize: '9', Printer: cups.queue, PrinterPaperType: '58mm热敏纸',
  });
  assert.equal((await call(page, '2/0', receipt)).opRet, '1');

  assert.equal((await call(page, '2/7')).opRet, '1');
  await callback(page, 'cb-8');
  assert.match((await call(page, '1/5')).text, /可口可乐500ml/);

  assert.equal((await call(page, '4/2')).opRet, '1');
  const checkout = await callback(page, 'cb-1-1');
  assert.equal(checkout.opRet, '1', checkout.text);
  assert.match(checkout.text, /<MainID>4<\/MainID>/);

  const [pdf] = await waitFor('the receipt on the PDF queue', () => {
    const files = finishedPdfs(cups.outDir);
    return files.length ? files : null;
  }, SLOW);
  // The printed PDF is cups-pdf's rendering, which may lose the character map
  // of some digits; the document the queue accepted keeps every character.
  assert.match(pdfText(pdf), /星河网咖欢迎您/);
  assert.match(pdfText(cups.submitted(1)), /可口可乐500ml\s+2\s+6\.00/);

  if (process.env.TILLORA_SCREENSHOT) await page.screenshot({ path: process.env.TILLORA_SCREENSHOT });
  assert.deepEqual(page.errors, [], 'no script errors and no refused resources');
});

test('a second page takes the callbacks over; the first one keeps its state and stays put', async () => {
  const { browser, host, page } = state;
  const second = await openPage(browser, host.url);
  state.second = second;
  // An empty window means "until now", and a sale of this very second would
  // not be in it yet; the page's own filter names a day, which ends later.
  const now = Math.floor(Date.now() / 1000);
  const today = now - (now % 86400);
  const query = `<QuerySales id="" starttime="${now - 3600}" endtime="${today}" warename="" ` +
    'waretype="" cashier=""/>';
  assert.equal((await call(second, '4/0', query)).opRet, '1', 'the sales query starts');
  const sales = await callback(second, 'cb-1-6');
  assert.equal(sales.opRet, '1', sales.text);
  assert.match(sales.text, /可口可乐500ml/, 'the sale of the checkout is listed');
  // The first page neither got it nor reloaded (a reload would have emptied its list).
  assert.equal(await callbackCount(page, 'cb-1-6'), 0, 'the first page got no callback');
  assert.equal(await callbackCount(page, 'cb-1-1'), 1, 'the first page keeps its list');
  assert.equal(page.navigations, 1, 'the first page did not reload');
});

test('a page function that throws still acknowledges, so the next callback comes', async () => {
  const { second } = state;
  await second.evaluate(() => {
    window.seenCodes = [];
    window.RealTimeObj.SetJSCallBack((code) => {
      window.seenCodes.push(code);
      throw new Error('thrown on purpose');
    });
  });
  const query = '<FUNCTION><Head><MainID>4</MainID><SubID>0</SubID><RetID>again</RetID></Head>' +
    '<Param><QuerySales id="" starttime="" endtime="" warename="" waretype="" cashier=""/></Param></FUNCTION>';
  for (let i = 0; i < 2; i++) {
    assert.match(await second.evaluate((xml) => window.RealTimeObj.CallFunction(xml), query), /<OPRet>1<\/OPRet>/);
  }
  await waitFor('both callbacks', () => second.evaluate(() => window.seenCodes.length >= 2), SLOW);
  assert.deepEqual(await second.evaluate(() => window.seenCodes), ['cb-1-6', 'cb-1-6']);
  assert.ok(second.errors.some((text) => text.startsWith('RealTimeObj: page callback failed')));
});

test('a page from another local origin cannot reach the core, even knowing the address', async () => {
  const { browser, host } = state;
  // A second web server on this machine, as any program on a shared café PC
  // could run, serving a page that tries the gateway with the token.
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>other</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const base = host.url.replace(/res\/HTML\/\d+$/, '');
    const outcome = await page.evaluate(async (gateway) => {
      const tries = {};
      const body = '<FUNCTION><Head><MainID>0</MainID><SubID>1</SubID><RetID></RetID></Head></FUNCTION>';
      try {
        const answer = await fetch(gateway + 'call', { method: 'POST', body });
        tries.cors = answer.status;
      } catch (error) {
        tries.cors = 'refused';
      }
      try {
        const answer = await fetch(gateway + 'call', { method: 'POST', mode: 'no-cors', body });
        tries.noCors = answer.type;
      } catch (error) {
        tries.noCors = 'refused';
      }
      return tries;
    }, base);
    assert.equal(outcome.cors, 'refused');  // the 403 carries no CORS grant either
    await page.close();
    // Neither try generated test data in the store.
    const types = await fetch(`${base}call`, {
      method: 'POST',
      body: '<FUNCTION><Head><MainID>1</MainID><SubID>1</SubID><RetID></RetID></Head></FUNCTION>',
    }).then((answer) => answer.text());
    assert.doesNotMatch(types, /类型\(/);
  } finally {
    server.close();
  }
});

test('the host stops cleanly on SIGTERM, and a call then answers an empty text', async () => {
  const { host, second } = state;
  const ended = await host.stop();
  assert.deepEqual(ended, { code: 0, signal: null });
  const reply = await second.evaluate(() => window.RealTimeObj.CallFunction(
    '<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID><RetID></RetID></Head></FUNCTION>'));
  assert.equal(reply, '');
});

test('a restart from the page (7/4): the page finds itself stale, reloads from the new host and works', async () => {
  const { browser, cups, workDir } = state;
  const host = await startHost(binaryDir, workDir, { CUPS_SERVER: cups.socket });
  steps.push(() => host.stop());
  steps.push(async () => {
    const pid = hostServing(workDir, host.process.pid);
    if (pid) await stopPid(pid);
  });
  const page = await openPage(browser, host.url);
  await page.click('[data-fn="7/4"]');
  assert.deepEqual(await host.exit, { code: 0, signal: null });
  await waitFor('the page to reload', () => page.navigations >= 2, SLOW);
  await waitFor('the reloaded page', () => page.messages.filter((text) => text === 'TEST-EVENT load').length >= 2);
  assert.ok(hostServing(workDir, host.process.pid), 'a new host serves the work directory');
  const reply = await call(page, '0/0');
  assert.match(reply.text, /<TestNumber>777<\/TestNumber>/);
  assert.equal(page.url(), host.url, 'the address stays the same');
});
