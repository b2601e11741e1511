// The counter page's settings ("设置") and ware ordering ("普通商品排序") in
// Debian's chromium against a headless tillora and the demo server: the
// device lists (a private CUPS queue and a pty as the machine's devices),
// every field saved into the settings and read back by a second host on the
// same work directory, the test page beside each printer (2/10, "cb-1-12")
// found in the CUPS queue, and a new ware order that the sales screen's grid
// follows.
//
//   node --test counter-settings.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//   node counter-settings.test.mjs SOURCE_DIR BINARY_DIR
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshots of both dialogs there.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startCups, startDemoServer, waitFor } from './fixture.mjs';
import { SLOW, bindBar, callbackCount, callsTo, logIn, openCounter, shoot, startCounterHost } from './sales-fixture.mjs';
import { printedSheet, sheets } from './shift-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || process.argv[2] || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || process.argv[3] || path.join(sourceDir, 'build'));

const QUEUE = 'TilloraSettings';
const steps = [];
const state = {};

// A pty pair standing in for a serial scanner port.
function ptyPair(dir) {
  const port = path.join(dir, 'scanner-port');
  const other = path.join(dir, 'scanner-in');
  const child = spawn('socat', [`pty,raw,echo=0,link=${port}`, `pty,raw,echo=0,link=${other}`], { stdio: 'ignore' });
  return {
    port,
    ready: () => fs.existsSync(port) && fs.existsSync(other),
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode) return resolve();
      child.once('exit', resolve);
      child.kill('SIGTERM');
    }),
  };
}

before(async () => {
  const dir = makeTempDir('tillora-counter-settings-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const cups = startCups(sourceDir, QUEUE);
  steps.push(() => cups.stop());
  const pty = ptyPair(dir);
  steps.push(() => pty.stop());
  await waitFor('socat\'s pty pair', pty.ready, 10000);
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());
  const devices = { CUPS_SERVER: cups.socket, TILLORA_EXTRA_PORTS: pty.port };

  const first = await startCounterHost(binaryDir, workDir, devices);
  steps.push(() => first.stop());
  const binding = await openCounter(browser, first.url);
  await bindBar(binding, first);
  await binding.close();

  const host = await startCounterHost(binaryDir, workDir, devices);
  steps.push(() => host.stop());
  const page = await openCounter(browser, host.url);
  await logIn(page);
  Object.assign(state, { dir, workDir, browser, cups, pty, host, page });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// ---- helpers ----------------------------------------------------------------------

async function tips(page) {
  return (await page.locator('#tipsDialog.is-open').count()) ? page.textContent('#tipsText') : null;
}

async function pressTipsOk(page) {
  await page.click('#tipsOk');
  await waitFor('the message to close', async () => !(await page.locator('#tipsDialog.is-open').count()));
}

// Every message Page.tips showed from now on, in the page's __tips.
async function recordTips(page) {
  await page.evaluate(() => {
    window.__tips = [];
    if (Page.tips.recording) return;
    const shown = Page.tips;
    Page.tips = function (kind, text, ...rest) {
      window.__tips.push([kind, String(text)]);
      return shown.call(this, kind, text, ...rest);
    };
    Page.tips.recording = true;
  });
}

async function openSettings(page) {
  await page.click('#btnSettings');
  await page.locator('#settingsDialog.is-open').waitFor({ timeout: 30000 });
  assert.equal(await page.evaluate(() => Page.openScreen), 'settings');
}

// What the dialog shows: the device lists and every field by its name.
async function settingsForm(page) {
  return page.evaluate(() => {
    const dialog = document.getElementById('settingsDialog');
    const lists = [...dialog.querySelectorAll('.set-device-list')].map((list) =>
      [...list.children].map((item) => item.textContent));
    const fields = {};
    for (const field of dialog.querySelectorAll('input[name], select[name]')) {
      if (field.type === 'radio') {
        if (field.checked) fields[field.name] = field.value;
      } else {
        fields[field.name] = field.type === 'checkbox' ? field.checked : field.value;
      }
    }
    return { printers: lists[0], ports: lists[1], fields };
  });
}

// The Config element's sections as the last 2/0 sent them.
function sentSections(xml) {
  const sections = {};
  for (const name of ['Pos', 'XiaoPiaoPrint', 'BuGanJiaoPrint', 'PanDianPrint', 'JiaoJieBanPrint']) {
    const match = new RegExp(`<${name}\\b([^>]*?)/?>`).exec(xml);
    sections[name] = match ? Object.fromEntries([...match[1].matchAll(/(\w+)="([^"]*)"/g)].map((m) => [m[1], m[2]])) : null;
  }
  return sections;
}

// ---- settings ------------------------------------------------------------------------

const EDITS = {
  posType: '0', receiptEnable: true, receiptAuto: true, receiptNumber: '', receiptPaper: '80mm热敏纸',
  receiptTitle: '星河网咖 <欢迎>', receiptTail: '谢谢惠顾 & 再见', receiptFont: '12',
  labelEnable: true, labelFont: '10', stockPaper: 'A4纸',
  handoverEnable: true, handoverList: true, handoverPaper: '58mm热敏纸', handoverFont: '11',
};

// The attributes the edits above must give, section by section.
const EXPECTED = (queue, port) => ({
  Pos: { type: '0', com: port },
  XiaoPiaoPrint: {
    Enable: '1', AutoPrint: '1', Number: '1', Printer: queue, PrinterPaperType: '80mm热敏纸',
    title: '星河网咖 <欢迎>', tail: '谢谢惠顾 & 再见', FontSize: '12',
  },
  BuGanJiaoPrint: { Enable: '1', Printer: queue, FontSize: '10' },
  PanDianPrint: { Printer: queue, PrinterPaperType: 'A4纸' },
  JiaoJieBanPrint: { Enable: '1', PrintWareList: '1', Printer: queue, PrinterPaperType: '58mm热敏纸', FontSize: '11' },
});

function unescape(text) {
  return text.replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"').replaceAll('&amp;', '&');
}

// ---- test pages ----------------------------------------------------------------------

const PRINTER_FIELDS = ['receiptPrinter', 'labelPrinter', 'stockPrinter', 'handoverPrinter'];

async function testButtonsEnabled(page) {
  return page.evaluate((names) => Object.fromEntries(names.map((name) =>
    [name, !document.getElementById(`btnTestPage-${name}`).disabled])), PRINTER_FIELDS);
}

// Presses a field's "打印测试页" and waits for the message of "cb-1-12": the
// 2/10 requests sent, what the settings asked Page.tips to show meanwhile,
// and the result message as [look, text].
async function printTestPage(page, field) {
  const before = (await callsTo(page, '2/10')).length;
  await page.evaluate(() => { window.__tips = []; });
  await page.click(`#btnTestPage-${field}`);
  await waitFor('the message of "cb-1-12"', async () =>
    (await page.locator('#tipsDialog.is-open:not(.tips-info)').count()) > 0, SLOW);
  const sent = (await callsTo(page, '2/10')).slice(before);
  const asked = await page.evaluate(() => window.__tips);
  const shown = await page.evaluate(() => [
    document.getElementById('tipsDialog').classList.contains('tips-error') ? 'error' : 'succ',
    document.getElementById('tipsText').textContent,
  ]);
  return { sent, asked, shown };
}

test('settings: "打印测试页" prints on the printer chosen in the field before any save', async () => {
  const { page, cups } = state;
  await recordTips(page);
  await openSettings(page);
  const form = page.locator('#settingsDialog');
  assert.deepEqual(await testButtonsEnabled(page),
    { receiptPrinter: false, labelPrinter: false, stockPrinter: false, handoverPrinter: false },
    'no printer saved yet, nothing to test');
  await form.locator('select[name="stockPrinter"]').selectOption(cups.queue);
  assert.equal((await testButtonsEnabled(page)).stockPrinter, true);
  await form.locator('select[name="stockPrinter"]').selectOption('');
  assert.equal((await testButtonsEnabled(page)).stockPrinter, false);

  const saves = (await callsTo(page, '2/0')).length;
  for (const [field, kind] of [['receiptPrinter', 'receipt'], ['labelPrinter', 'label']]) {
    await form.locator(`select[name="${field}"]`).selectOption(cups.queue);
    const known = sheets(cups);
    const { sent, asked, shown } = await printTestPage(page, field);
    assert.equal(sent.length, 1, field);
    assert.ok(sent[0].includes(`<Param><PrintTestPage printer="${cups.queue}" kind="${kind}"/></Param>`), sent[0]);
    assert.deepEqual(asked, [['info', '正在打印测试页...']], field);
    assert.deepEqual(shown, ['succ', '打印成功！'], field);
    const text = await printedSheet(cups, known, '打印测试页');
    assert.ok(text.includes(cups.queue), `the printer is named on the ${kind}: ${text}`);
    await pressTipsOk(page);
  }
  assert.equal(await page.locator('#settingsDialog.is-open').count(), 1, 'the settings stay open');
  await page.click('#btnSettingsClose');
  assert.equal((await callsTo(page, '2/0')).length, saves, 'nothing was saved');
  assert.deepEqual(page.errors, [], 'no script errors');
});

test('settings: the device lists, every field saved with 2/0, the receipt texts of the payment dialog', async () => {
  const { page, cups, pty } = state;
  await recordTips(page);
  await openSettings(page);
  const shown = await settingsForm(page);
  assert.ok(shown.printers.includes(QUEUE), `the CUPS queue is listed: ${shown.printers}`);
  assert.ok(shown.ports.includes(pty.port), `the pty is listed: ${shown.ports}`);
  assert.equal(shown.fields.receiptNumber, '1', 'no copies saved yet reads 1');

  // "关联吧台" opens the shell's bar-binding dialog above the settings.
  await page.click('#btnSettingsBindBar');
  await page.locator('#barDialog.is-open').waitFor({ timeout: 30000 });
  await page.click('#btnBarClose');
  await waitFor('the bar dialog to close', async () => !(await page.locator('#barDialog.is-open').count()));
  assert.equal(await page.locator('#settingsDialog.is-open').count(), 1, 'the settings stay open');

  const form = page.locator('#settingsDialog');
  for (const name of ['posCom', 'receiptPrinter', 'labelPrinter', 'stockPrinter', 'handoverPrinter']) {
    await form.locator(`select[name="${name}"]`).selectOption(name === 'posCom' ? pty.port : cups.queue);
  }
  for (const [name, value] of Object.entries(EDITS)) {
    const field = form.locator(name === 'posType' ? `input[name="posType"][value="${value}"]` : `[name="${name}"]`);
    if (typeof value === 'boolean' || name === 'posType') await field.setChecked(name === 'posType' ? true : value);
    else if (await field.evaluate((node) => node.tagName === 'SELECT')) await field.selectOption(value);
    else await field.fill(value);
  }
  // Copies take digits only.
  await form.locator('[name="receiptNumber"]').pressSequentially('x');
  assert.equal(await form.locator('[name="receiptNumber"]').inputValue(), '');

  const before = (await callsTo(page, '2/0')).length;
  await page.click('#btnSettingsSave');
  await waitFor('"设置成功！"', async () => (await tips(page)) === '设置成功！', 10000);
  assert.equal(await page.locator('#settingsDialog.is-open').count(), 0, 'the dialog closed');
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  const sent = (await callsTo(page, '2/0')).slice(before);
  assert.equal(sent.length, 1);
  assert.match(sent[0], /<Param><Config[ >]/, 'the whole Config element is sent');
  assert.match(sent[0], /<User\b[^>]*\bid="cashier01"/, 'the rest of the document goes back as it came');
  const sections = sentSections(sent[0]);
  for (const [name, wanted] of Object.entries(EXPECTED(cups.queue, pty.port))) {
    for (const [key, value] of Object.entries(wanted)) {
      assert.equal(unescape(sections[name]?.[key] ?? ''), value, `${name} ${key}`);
    }
  }
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector('#paymentDialog .receipt-title').textContent,
    document.querySelector('#paymentDialog .receipt-tail').textContent,
  ]), [EDITS.receiptTitle, EDITS.receiptTail], 'the payment dialog shows the new title and tail');
  await pressTipsOk(page);
  assert.deepEqual(page.errors, [], 'no script errors');
});

test('settings: a second host on the same work directory reads them back; without devices the lists say so', async () => {
  const { browser, workDir, cups, pty } = state;
  await state.page.close();
  await state.host.stop();
  // No CUPS scheduler and no extra port for this host.
  const host = await startCounterHost(binaryDir, workDir,
    { CUPS_SERVER: path.join(state.dir, 'no-cups.sock'), TILLORA_EXTRA_PORTS: '' });
  steps.push(() => host.stop());
  const page = await openCounter(browser, host.url);
  await logIn(page);
  Object.assign(state, { host, page });

  await openSettings(page);
  const shown = await settingsForm(page);
  assert.deepEqual(shown.printers, ['未检测到打印机']);
  // 2/2 without a printer answers 0 and lists no ports either.
  assert.deepEqual(shown.ports, ['未检测到COM口']);
  const wanted = {
    ...EDITS, receiptNumber: '1',
    posCom: pty.port, receiptPrinter: cups.queue, labelPrinter: cups.queue, stockPrinter: cups.queue,
    handoverPrinter: cups.queue,
  };
  for (const [name, value] of Object.entries(wanted)) assert.equal(shown.fields[name], value, name);
  // The picture without this run's temporary port path (closed unsaved).
  if (process.env.TILLORA_SCREENSHOTS) await page.locator('#settingsDialog [name="posCom"]').selectOption('');
  await shoot(page, 'counter-settings.png');
  await page.click('#btnSettingsClose');
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  assert.deepEqual(page.errors, [], 'no script errors');
});

// The saved printer is gone (this host sees no scheduler): the core's reason.
test('settings: a test page on a printer that is gone shows the core\'s reason', async () => {
  const { page, cups } = state;
  await recordTips(page);
  await openSettings(page);
  const { sent, shown } = await printTestPage(page, 'labelPrinter');
  assert.equal(sent.length, 1);
  assert.deepEqual(shown, ['error', `未找到打印机：${cups.queue}，打印失败`]);
  await pressTipsOk(page);
  await page.click('#btnSettingsClose');
  assert.deepEqual(page.errors, [], 'no script errors');
});

// A refusal of the core (OPRet 0, which the demo data cannot provoke): the
// message, and the dialog stays open with what was typed.
test('settings: a refused save shows "设置失败！" and keeps the dialog', async () => {
  const { page } = state;
  await openSettings(page);
  await page.locator('#settingsDialog [name="receiptTail"]').fill('未保存的尾注');
  await page.evaluate(() => {
    window.__rewrite = (route, reply) => (route === '2/0' ? reply.replace(/<OPRet>1<\/OPRet>/, '<OPRet>0</OPRet>') : reply);
  });
  await page.click('#btnSettingsSave');
  await waitFor('"设置失败！"', async () => (await tips(page)) === '设置失败！', 10000);
  await page.evaluate(() => { window.__rewrite = null; });
  assert.equal(await page.locator('#settingsDialog.is-open').count(), 1, 'the settings stay open');
  assert.equal(await page.locator('#settingsDialog [name="receiptTail"]').inputValue(), '未保存的尾注');
  assert.equal(await page.evaluate(() => Page.openScreen), 'settings');
  await pressTipsOk(page);
  await page.click('#btnSettingsClose');
  assert.deepEqual(page.errors, [], 'no script errors');
});

// ---- ware ordering ------------------------------------------------------------------------

async function orderingRows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#orderingDialog tbody tr')].map((row) => ({
    id: row.getAttribute('data-ware'),
    order: row.querySelector('.ord-value').textContent,
    name: row.querySelector('.ord-name').textContent,
    type: row.querySelector('.ord-type').textContent,
    price: row.querySelector('.ord-money').textContent,
  })));
}

async function setOrder(page, index, keys) {
  const row = page.locator(`#orderingDialog tbody tr[data-row="${index}"]`);
  await row.click();
  const field = row.locator('input.ord-input');
  await field.fill('');
  await field.pressSequentially(keys);
  await field.press('Enter');
  await waitFor('the row to leave editing', async () => !(await row.locator('input').count()), 5000);
}

// The ware ids of a type on the grid, over all its pages.
async function gridOfType(page, typeName) {
  await page.click(`#typeMenu .type-btn:text-is("${typeName}")`);
  const ids = [];
  for (let i = 0; i < 20; i++) {
    ids.push(...await page.evaluate(() =>
      [...document.querySelectorAll('#wareArea .ware-btn[data-ware]')].map((b) => b.getAttribute('data-ware'))));
    if (await page.locator('#wareArea .pager-btn:last-child').isDisabled()) break;
    await page.click('#wareArea .pager-btn:last-child');
  }
  return ids;
}

test('ware ordering: 1/6 listed, order values edited (digits only, empty is 0), 1/3 saved', async () => {
  const { page } = state;
  await recordTips(page);
  await openSettings(page);
  await page.click('#btnSettingsOrdering');
  await page.locator('#orderingDialog.is-open').waitFor({ timeout: 30000 });
  const rows = await orderingRows(page);
  assert.ok(rows.length >= 4, `wares listed: ${rows.length}`);
  for (const row of rows) assert.match(row.price, /^\d+\.\d\d$/);
  await shoot(page, 'counter-ordering.png');

  // Digits only; Enter confirms; empty becomes 0.
  await setOrder(page, 0, '1a2-3');
  assert.equal((await orderingRows(page))[0].order, '123');
  await setOrder(page, 0, '');
  assert.equal((await orderingRows(page))[0].order, '0');

  // The reverse of the listed order.
  const wanted = rows.map((row, i) => ({ ...row, order: String(rows.length - i) }));
  for (let i = 0; i < wanted.length; i++) await setOrder(page, i, wanted[i].order);

  const before = (await callsTo(page, '1/3')).length;
  const listings = (await callsTo(page, '1/0')).length;
  await page.click('#btnOrderingSave');
  await waitFor('"提交成功！"', async () => (await tips(page)) === '提交成功！', SLOW);
  const messages = await page.evaluate(() => window.__tips);
  assert.deepEqual(messages[0], ['info', '正在提交数据...']);
  const sent = (await callsTo(page, '1/3')).slice(before);
  assert.equal(sent.length, 1);
  assert.ok(sent[0].includes('<Param><SetWareOrder>' +
    wanted.map((row) => `<Item wareid="${row.id}" order="${row.order}"/>`).join('') + '</SetWareOrder></Param>'),
  sent[0]);
  assert.equal(await page.locator('#orderingDialog.is-open').count(), 0, '"cb-1-8" closed the ordering');
  assert.equal((await callsTo(page, '1/0')).length, listings, 'the sales grid keeps the order of 1/0');
  await pressTipsOk(page);

  // 1/6 now lists them in the new order.
  await page.click('#btnSettingsOrdering');
  await page.locator('#orderingDialog.is-open').waitFor({ timeout: 30000 });
  assert.deepEqual((await orderingRows(page)).map((row) => [row.id, row.order]),
    [...wanted].reverse().map((row) => [row.id, row.order]));
  await page.click('#btnOrderingClose');
  await page.click('#btnSettingsClose');

  state.wanted = wanted;
  assert.deepEqual(page.errors, [], 'no script errors');
});

// The grid shows the wares as 1/0 lists them, by type, and never asks for
// the display order list (1/6, over a megabyte for a big store); the saved
// order governs the cashier handover form, which lists its ordinary wares so.
test('ware ordering: the grid keeps the order of 1/0; the handover form follows the saved order', async () => {
  const { page, wanted } = state;
  assert.ok(wanted, 'the order was saved');
  const listed = await page.evaluate(() => Xml.elements(Core.callText('getWareList'), 'Ware',
    ['id', 'typeid', 'name', 'count', 'price']));
  const types = await page.evaluate(() => [...document.querySelectorAll('#typeMenu .type-btn')]
    .map((b) => [b.getAttribute('data-type'), b.textContent]));
  for (const [id, name] of types.filter(([id]) => id !== '0')) {
    assert.deepEqual(await gridOfType(page, name), listed.filter((ware) => ware.typeid === id).map((ware) => ware.id),
      `the grid of ${name}`);
  }
  const orders = (await callsTo(page, '1/6')).length;
  await page.evaluate(() => Sales.loadWares());
  assert.equal((await callsTo(page, '1/6')).length, orders, 'a reload of the wares asks for no display order');

  const forms = await callbackCount(page, 'cb-1-7');
  await page.evaluate(() => Core.getWorkSection());
  await waitFor('"cb-1-7"', async () => (await callbackCount(page, 'cb-1-7')) > forms, SLOW);
  const payload = await page.evaluate(() => window.__callbacks.filter((c) => c.code === 'cb-1-7').at(-1).payload);
  const names = [...payload.matchAll(/<Ware prop="1" name="([^"]*)"/g)].map((match) => match[1]);
  const saved = [...wanted].sort((a, b) => Number(a.order) - Number(b.order)).map((row) => row.name);
  assert.deepEqual(names.filter((name) => saved.includes(name)), saved);
});

// A long list (130 wares of the core's shape in place of the demo's few) is
// made a block at a time: the rows below the view come as they are scrolled
// to, line up under the heading, are edited like the first, and the save
// sends every ware in the listed order whether its row was ever made or not.
test('ware ordering: a long list comes in blocks; a scrolled-to row is edited and every ware is saved', async () => {
  const { page } = state;
  const count = 130;
  await page.evaluate((n) => {
    window.__rewrite = (route, reply) => {
      if (route !== '1/6') return reply;
      const sample = /<Ware [^>]*\/>/.exec(reply)[0];
      const wares = [];
      for (let i = 0; i < n; i++) {
        wares.push(sample.replace(/ id="[^"]*"/, ` id="${9000 + i}"`).replace(/ orderid="[^"]*"/, ` orderid="${i}"`)
          .replace(/ name="[^"]*"/, ` name="长列表商品${i}"`));
      }
      return reply.replace(/(<Ware [^>]*\/>\s*)+/, wares.join(''));
    };
    window.__sentOrder = null;
    window.__setWareOrder = Core.setWareOrder;
    Core.setWareOrder = (param) => { window.__sentOrder = param; return null; };
  }, count);
  try {
    await openSettings(page);
    await page.click('#btnSettingsOrdering');
    await page.locator('#orderingDialog.is-open').waitFor({ timeout: 30000 });
    const made = () => page.locator('#orderingDialog tbody tr').count();
    assert.ok(await made() < count, `only the rows near the view are made at first (${await made()})`);
    await page.evaluate(() => {
      const body = document.querySelector('#orderingDialog .ord-body');
      body.scrollTop = body.scrollHeight;
    });
    const last = page.locator(`#orderingDialog tbody tr[data-row="${count - 1}"]`);
    await last.waitFor({ timeout: 5000 });
    assert.equal(await last.locator('.ord-name').textContent(), `长列表商品${count - 1}`);
    const columns = await page.evaluate((row) => {
      const left = (el) => Math.round(el.getBoundingClientRect().left);
      return {
        heading: [...document.querySelectorAll('#orderingDialog thead th')].map(left),
        row: [...document.querySelectorAll(`#orderingDialog tr[data-row="${row}"] td`)].map(left),
      };
    }, count - 1);
    assert.deepEqual(columns.row, columns.heading, 'the rows line up under the heading');

    await setOrder(page, count - 1, '7');
    assert.equal(await last.locator('.ord-value').textContent(), '7');
    await page.click('#btnOrderingSave');
    const sent = await page.evaluate(() => window.__sentOrder);
    const items = [...sent.matchAll(/<Item wareid="(\d+)" order="(\d+)"\/>/g)].map((m) => [m[1], m[2]]);
    assert.equal(items.length, count);
    assert.deepEqual(items, Array.from({ length: count },
      (_, i) => [String(9000 + i), i === count - 1 ? '7' : String(i)]));
  } finally {
    await page.evaluate(() => {
      window.__rewrite = null;
      Core.setWareOrder = window.__setWareOrder;
    });
  }
  await page.click('#btnOrderingClose');
  await page.click('#btnSettingsClose');
  assert.deepEqual(page.errors, [], 'no script errors');
});
