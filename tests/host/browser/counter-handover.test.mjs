// The counter page's two handover screens in Debian's chromium against a
// headless tillora and the demo server: a shift with sales of an ordinary
// and a made-to-order ware, the material handover with given and scrapped
// units, then the cashier handover with counted remainders (one refused by
// the core), a shortfall of 1.00, one 5/1 for a double press, the upload the
// demo server received, and the host's restart after "cb-1-4". The
// stock-take and handover sheets print on A4 to a private CUPS queue.
//
//   node --test counter-handover.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//   node counter-handover.test.mjs SOURCE_DIR BINARY_DIR
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshots of both screens there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startCups, startDemoServer, waitFor,
} from './fixture.mjs';
import {
  SLOW, boundCounterHost, callbackCount, callsTo, dropParserNotices, logIn, openCounter, shoot,
} from './sales-fixture.mjs';
import {
  attrs, cellTexts, cents, countRemainder, demoGet, money, openCashierHandover, openTips, printedSheet,
  printSheetsOn, reloadedFromNewHost, restartFromSuccess, seeTips, sheets, waitForTips,
} from './shift-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || process.argv[2] || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || process.argv[3] || path.join(sourceDir, 'build'));

// The shift's sales: wareid, name, count, price; 珍珠奶茶 is made to order.
const SOLD = [
  { wareid: '1001', name: '可口可乐500ml', count: 3, price: '3.00' },
  { wareid: '1301', name: '珍珠奶茶', count: 2, price: '10.00' },
];
const COUNTED = { name: '雪碧500ml', stock: 35, odd: 33 };  // two sold that the till did not see

const QUEUE = 'TilloraHandover';

const steps = [];
const state = {};

before(async () => {
  const dir = makeTempDir('tillora-counter-handover-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const cups = startCups(sourceDir, QUEUE);
  steps.push(() => cups.stop());
  const devices = { CUPS_SERVER: cups.socket };
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());

  const host = await boundCounterHost(browser, binaryDir, workDir, steps, devices);
  const page = await openCounter(browser, host.url);
  await logIn(page);
  await printSheetsOn(page, QUEUE);
  Object.assign(state, { dir, demo, cups, workDir, host, page });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// ---- helpers -------------------------------------------------------------------

async function stockWarningShown(page) {
  await page.evaluate(() => MyJSCallBack('cb-6-5', ''));
  const shown = (await page.locator('#titleTipsDialog.is-open').count()) > 0;
  if (shown) {
    assert.equal(await page.textContent('#titleTipsTitle'), '检测到商品库存已改变，请重新交班');
    await page.click('#titleTipsOk');
  }
  return shown;
}

async function openMaterialHandover(page) {
  await page.click('#btnMaterialHandover');
  await page.locator('#materialDialog.is-open').waitFor({ timeout: SLOW });
  await waitFor('the materials', () => page.locator('#mtTable tr[data-row]').count(), SLOW);
  await waitFor('the loading message gone', async () => !(await openTips(page)), SLOW);
}

// ---- the tests ---------------------------------------------------------------------

test('a shift sells an ordinary and a made-to-order ware', async () => {
  const { page } = state;
  const param = await page.evaluate((sold) => {
    const total = sold.reduce((sum, row) => sum + Money.cents(row.price) * row.count, 0);
    const orders = sold.map((row) => Xml.element('SubOrder', { wareid: row.wareid, count: String(row.count), price: row.price }));
    const tastes = sold.map((row) => Xml.element('item', { wareid: row.wareid, taste: '' }));
    return Xml.element('Checkout', {
      SeatNo: '12', TotalPrice: Money.text(total), Pay: Money.text(total), Change: '0.00',
      SubOrderCount: String(sold.length),
    }, orders.join('') + Xml.element('Taste', {}, tastes.join('')));
  }, SOLD);
  const results = await callbackCount(page, 'cb-1-1');
  const ok = await page.evaluate((p) => Xml.ok(Core.checkout(p)), param);
  assert.ok(ok);
  await waitForTips(page, '结账成功！');
  assert.equal(await callbackCount(page, 'cb-1-1'), results + 1);
  await page.click('#tipsOk');
});

test('the cashier handover lists the section: header, mode, next section, the two tabs', async () => {
  const { page } = state;
  await openCashierHandover(page);
  assert.equal(await page.evaluate(() => Page.openScreen), 'cashierHandover');
  assert.equal(await page.textContent('#hoBar'), '一楼吧台');
  assert.equal(await page.textContent('#hoMode'), '（普通交班模式）');
  const type = await page.textContent('#hoType');
  const sections = await page.evaluate(() => {
    const list = Page.workSections().filter((name) => name);
    return list.length ? list : ['早班', '中班', '晚班'];
  });
  assert.equal(await page.inputValue('#hoNext'), sections[(sections.indexOf(type) + 1) % sections.length]);

  const normalNames = await cellTexts(page, '#hoNormal tr[data-ware] td.col-name');
  const madeNames = await cellTexts(page, '#hoMade tr[data-ware] td.col-name');
  assert.ok(normalNames.includes(SOLD[0].name));
  assert.ok(!normalNames.includes(SOLD[1].name), 'a made-to-order ware on the ordinary tab');
  assert.ok(madeNames.includes(SOLD[1].name));
  assert.ok(!madeNames.includes(SOLD[0].name));
  const cola = await cellTexts(page, `#hoNormal tr[data-ware="${SOLD[0].name}"] td`);
  assert.equal(cola[3], '3');
  assert.equal(cola[5], '9.00');
  await page.click('#hoTabMade');
  const tea = await cellTexts(page, `#hoMade tr[data-ware="${SOLD[1].name}"] td`);
  assert.deepEqual(tea, [SOLD[1].name, '10.00', '2', '20.00']);
  assert.deepEqual(await cellTexts(page, '#hoMade tr.ho-total td'), ['合计', '', '5', '29.00']);
  assert.deepEqual(await cellTexts(page, '#hoNormal tr.ho-total td'), ['合计', '', '', '5', '', '29.00']);
  assert.equal(await page.textContent('#hoSales'), '29.00');
  assert.equal(await page.textContent('#hoSalesCount'), '5');
  await page.click('#hoTabNormal');
  assert.deepEqual(page.errors, []);
});

// A section of 130 ordinary wares (the demo's section with its ordinary wares
// replaced, its made-to-order ones kept) is made a block at a time: the
// figures count every ware from the start, a row below the view comes when
// scrolled to, lines up under the heading and the "合计" line and counts like
// the first, and the handover lists every ware whether its row was ever made.
test('a long section comes in blocks; the figures and the handover hold every ware', async () => {
  const { page } = state;
  const count = 130;
  const long = await page.evaluate((n) => {
    const payload = window.__callbacks.filter((c) => c.code === 'cb-1-7').at(-1).payload;
    const sample = /<Ware prop="1" [^>]*\/>/.exec(payload)[0];
    const wares = [];
    let sales = 0;
    for (let i = 0; i < n; i++) {
      wares.push(sample.replace(/ name="[^"]*"/, ` name="长列表商品${i}"`).replace(/ price="[^"]*"/, ' price="2.50"')
        .replace(/ beforecount="[^"]*"/, ` beforecount="${i + 10}"`).replace(/ sales="[^"]*"/, ` sales="${i % 3}"`));
      sales += i % 3;
    }
    const made = payload.match(/<Ware prop="2" [^>]*\/>/g) || [];
    const madeSales = made.reduce((sum, ware) => sum + Number(/ sales="(\d+)"/.exec(ware)[1]), 0);
    const madeCents = made.reduce((sum, ware) =>
      sum + Number(/ sales="(\d+)"/.exec(ware)[1]) * Money.cents(/ price="([^"]*)"/.exec(ware)[1]), 0);
    MyJSCallBack('cb-1-7', payload.replace(/(<Ware [^>]*\/>\s*)+/, wares.join('') + made.join('')));
    window.__checkWareCount = Core.checkWareCount;
    window.__finishWorkSection = Core.finishWorkSection;
    Core.checkWareCount = () => Xml.parse('<R><OPRet>1</OPRet></R>');
    Core.finishWorkSection = (param) => { window.__handedOver = param; return null; };
    return { made: made.length, sales: sales + madeSales, cents: sales * 250 + madeCents };
  }, count);
  try {
    const made = () => page.locator('#hoNormal tr[data-ware]').count();
    assert.ok(await made() < count, `only the rows near the view are made at first (${await made()})`);
    assert.equal(await page.textContent('#hoSalesCount'), String(long.sales));
    assert.equal(cents(await page.textContent('#hoSales')), long.cents);

    await page.evaluate(() => {
      const scroller = document.querySelector('#handoverDialog .ho-scroll');
      scroller.scrollTop = scroller.scrollHeight;
    });
    const lastName = `长列表商品${count - 1}`;
    const last = page.locator(`#hoNormal tr[data-ware="${lastName}"]`);
    await last.waitFor({ timeout: 5000 });
    const columns = await page.evaluate((name) => {
      const left = (el) => Math.round(el.getBoundingClientRect().left);
      return {
        heading: [...document.querySelectorAll('#hoNormal thead th')].map(left),
        row: [...document.querySelectorAll(`#hoNormal tr[data-ware="${name}"] td`)].map(left),
        total: [...document.querySelectorAll('#hoNormal tr.ho-total td')].map(left),
      };
    }, lastName);
    assert.deepEqual(columns.row, columns.heading, 'the rows line up under the heading');
    assert.deepEqual(columns.total, columns.heading, 'and so does the "合计" line');

    // 139 before, none sold: a count of 130 makes 9 sold.
    await countRemainder(page, lastName, 130, 9);
    assert.equal(await page.textContent('#hoSalesCount'), String(long.sales + 9));
    await page.fill('#hoActive', '0');
    await page.fill('#hoUpload', '0');
    await page.click('#hoSubmit');
    await page.locator('#confirmDialog.is-open').waitFor();
    await page.click('#confirmYes');
    await waitFor('the handover', () => page.evaluate(() => !!window.__handedOver));
    const items = attrs(await page.evaluate(() => window.__handedOver), 'Item');
    assert.equal(items.length, count + long.made);
    const listed = items.filter((item) => item.type === '1');
    assert.deepEqual(listed.map((item) => item.id), Array.from({ length: count }, (_, i) => `长列表商品${i}`));
    assert.deepEqual(listed[64], { id: '长列表商品64', type: '1', price: '2.50', count: '74', sales: '1', odd: '73' });
    assert.deepEqual(listed[count - 1],
      { id: lastName, type: '1', price: '2.50', count: '139', sales: '9', odd: '130' });
  } finally {
    await page.evaluate(() => {
      Core.checkWareCount = window.__checkWareCount;
      Core.finishWorkSection = window.__finishWorkSection;
      window.__handedOver = null;
    });
  }
  assert.deepEqual(page.errors, []);
});

// The section read through the document when its wares are not of the
// core's one shape lists the same; a broken one shows "未知异常".
test('"cb-1-7" of another shape lists the same wares; a broken one shows "未知异常"', async () => {
  const { page } = state;
  const listed = () => cellTexts(page, '#hoNormal tr[data-ware] td.col-name');
  const payload = await page.evaluate(() => window.__callbacks.filter((c) => c.code === 'cb-1-7').at(-1).payload);
  const callBack = (text) => page.evaluate((t) => MyJSCallBack('cb-1-7', t), text);
  await callBack(payload);
  const names = await listed();
  assert.ok(names.length > 0);
  await callBack(payload.replace(/<Ware prop="(\d)" name="([^"]*)"/g, '<Ware name="$2" prop="$1"'));
  assert.deepEqual(await listed(), names);
  await callBack(payload.replace('</WorkSection>', ''));
  await waitForTips(page, '未知异常');
  assert.deepEqual(await listed(), names, 'the list stays');
  await page.click('#tipsClose');   // its OK would restart the host
  dropParserNotices(page);
  assert.deepEqual(page.errors, []);
});

test('"cb-6-5" warns only while the cashier handover is open', async () => {
  const { page } = state;
  assert.ok(await stockWarningShown(page));
  await page.click('#hoCancel');
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  assert.ok(!(await stockWarningShown(page)));
  await openCashierHandover(page);
});

test('a remainder is checked with 5/3: accepted changes the sales, refused keeps the old value', async () => {
  const { page } = state;
  const field = `#hoNormal tr[data-ware="${COUNTED.name}"] input`;
  assert.equal(await page.inputValue(field), String(COUNTED.stock));
  await page.fill(field, `${COUNTED.odd}`);
  await page.press(field, 'Enter');
  await waitFor('the sales to follow', async () =>
    (await cellTexts(page, `#hoNormal tr[data-ware="${COUNTED.name}"] td`))[3] === '2');
  const checks = await callsTo(page, '5/3');
  assert.deepEqual(attrs(checks.at(-1), 'CheckWareCountFromUser')[0],
    { wareid: COUNTED.name, salescount: '0', stock: String(COUNTED.stock), oddfromuser: String(COUNTED.odd) });
  assert.equal(await page.textContent('#hoSales'), '35.00');

  await page.fill(field, '4x0');
  assert.equal(await page.inputValue(field), '40');
  await page.press(field, 'Enter');
  const tips = await waitForTips(page, '剩余数量不能大于原数量');
  assert.ok(tips.classes.includes('tips-error2'));
  await page.click('#tipsOk');
  assert.equal(await page.inputValue(field), String(COUNTED.odd));
  assert.equal((await cellTexts(page, `#hoNormal tr[data-ware="${COUNTED.name}"] td`))[3], '2');
});

test('the figures: balance, 错账 in its colours, required amounts, the 200-character remark', async () => {
  const { page } = state;
  // The café login's opening amount (the demo server's pre_shelve), which
  // the handover stores, not the local section's.
  state.pre = await page.textContent('#hoPre');
  assert.equal(state.pre, '200.00');
  const pre = cents(state.pre);
  assert.equal(await page.textContent('#hoError'), '');
  await page.fill('#hoActive', '1.5');
  assert.equal(cents(await page.textContent('#hoOdd')), pre + 3500 - 150);
  await page.fill('#hoActive', '');
  await page.type('#hoActive', '1.505');   // a third decimal is not taken
  assert.equal(await page.inputValue('#hoActive'), '1.50');
  const balance = pre + 3500 - 150;
  const cases = [
    { upload: money(balance), save: '', text: '无错', colour: 'is-even' },
    { upload: money(balance - 100), save: '', text: '少了1.00', colour: 'is-bad' },
    { upload: money(balance - 100), save: '1.50', text: '多了0.50', colour: 'is-bad' },
  ];
  for (const entry of cases) {
    await page.fill('#hoUpload', entry.upload);
    await page.fill('#hoSave', entry.save);
    assert.equal(await page.textContent('#hoError'), entry.text);
    assert.match(await page.getAttribute('#hoError', 'class'), new RegExp(entry.colour));
  }
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('hoError')).color), 'rgb(201, 42, 42)');

  await page.fill('#hoActive', '');
  await page.click('#hoSubmit');
  assert.equal((await waitForTips(page, '请填写活动赠送金额，没有请填0')).text, '请填写活动赠送金额，没有请填0');
  await page.click('#tipsOk');
  await page.fill('#hoActive', '1.50');
  const upload = await page.inputValue('#hoUpload');
  await page.fill('#hoUpload', '');
  await page.click('#hoSubmit');
  await waitForTips(page, '请填写上交款金额，没有请填0');
  await page.click('#tipsOk');
  await page.fill('#hoUpload', upload);
  await page.fill('#hoSave', '');
  assert.equal(await page.textContent('#hoError'), '少了1.00');

  await page.fill('#hoRemark', 'x'.repeat(201));
  await waitForTips(page, '输入框字符数不能超过200！');
  await page.click('#tipsOk');
  assert.equal((await page.inputValue('#hoRemark')).length, 200);
  await page.fill('#hoRemark', '交班测试');
  state.balance = balance;
  state.upload = upload;
  await shoot(page, 'counter-handover.png');
});

test('the ware stock-take sheet: 5/2 shows "正在打印..." and its result', async () => {
  const { page } = state;
  for (const entry of [{ button: '#hoPrint', route: '5/2', code: 'cb-1-10' }]) {
    const results = await callbackCount(page, entry.code);
    const known = sheets(state.cups);
    await seeTips(page);
    await page.click(entry.button);
    assert.ok((await page.evaluate(() => window.__tipsSeen)).includes('正在打印...'));
    await waitFor(`"${entry.code}"`, async () => (await callbackCount(page, entry.code)) > results, SLOW);
    const tips = await waitFor('the print result', async () => {
      const shown = await openTips(page);
      return shown && ['打印成功！', '打印失败！'].includes(shown.text) ? shown : null;
    }, SLOW);
    assert.equal(tips.text, '打印成功！');
    assert.equal((await callsTo(page, entry.route)).length, 1);
    await printedSheet(state.cups, known, COUNTED.name);
    await page.click('#tipsOk');
  }
});

// Both stock-take sheets on a printer the scheduler does not have: the
// cashier reads why, not "打印成功！".
test('a stock-take sheet that does not print says why', async () => {
  const { page } = state;
  const setPrinter = (printer) => page.evaluate((name) => {
    const config = Page.reloadSettings();
    config.getElementsByTagName('PanDianPrint')[0].setAttribute('Printer', name);
    return Xml.ok(Core.setConfig(new XMLSerializer().serializeToString(config)));
  }, printer);
  assert.ok(await setPrinter('无此打印机'));
  try {
    // The cashier handover is open from the tests before.
    const screens = [
      { open: async () => {}, button: '#hoPrint', code: 'cb-1-10', close: '#hoClose' },
      { open: () => openMaterialHandover(page), button: '#mtPrint', code: 'cb-1-11', close: '#mtClose' },
    ];
    for (const screen of screens) {
      await screen.open();
      const results = await callbackCount(page, screen.code);
      await page.click(screen.button);
      await waitFor(`"${screen.code}"`, async () => (await callbackCount(page, screen.code)) > results, SLOW);
      const tips = await waitFor('the print result', async () => {
        const shown = await openTips(page);
        return shown && shown.text !== '正在打印...' ? shown : null;
      }, SLOW);
      assert.match(tips.text, /打印失败/);
      assert.match(tips.text, /无此打印机/);
      assert.match(tips.classes, /tips-error/);
      if (screen.code === 'cb-1-10') await shoot(page, 'counter-print-failed.png');
      await page.click('#tipsOk');
      await page.click(screen.close);
    }
  } finally {
    assert.ok(await setPrinter(QUEUE));
  }
  await openCashierHandover(page);
});

// A bar renamed and a shift added on the server reach the open screens
// with the next catalogue pass ("cb-3-3", "cb-3-2").
test('the bar renamed and the shifts changed on the server reach the open handover screens', async () => {
  const { page, demo } = state;
  const admin = (route, body) => fetch(`http://127.0.0.1:${demo.port}/admin/${route}`,
    { method: 'POST', body: JSON.stringify(body) });
  const next = async () => page.evaluate(() => [...document.querySelectorAll('#hoNext option')].map((o) => o.value));
  assert.equal((await admin('bar', { market_id: '101', market_name: '一楼新吧台' })).status, 200);
  assert.equal((await admin('config', { job_list: '早班,中班,晚班,夜班' })).status, 200);
  try {
    await waitFor('the new bar name', async () => (await page.textContent('#hoBar')) === '一楼新吧台', SLOW, 250);
    await waitFor('the new shift list', async () => (await next()).includes('夜班'), SLOW, 250);
    const type = await page.textContent('#hoType');
    const sections = await next();
    assert.equal(await page.inputValue('#hoNext'), sections[(sections.indexOf(type) + 1) % sections.length]);
    await page.click('#hoClose');
    await openMaterialHandover(page);
    assert.equal((await admin('bar', { market_id: '101', market_name: '一楼吧台' })).status, 200);
    await waitFor('the material screen\'s bar name', async () => (await page.textContent('#mtBar')) === '一楼吧台',
      SLOW, 250);
    assert.match(await page.textContent('#statusText'), /一楼吧台/);
    await page.click('#mtClose');
  } finally {
    await admin('bar', { market_id: '101', market_name: '一楼吧台' });
    await admin('config', { job_list: '早班,中班,晚班' });
  }
  await waitFor('the shift list back', async () => !(await page.evaluate(() => Page.workSections())).includes('夜班'),
    SLOW, 250);
  await openCashierHandover(page);
  assert.deepEqual(page.errors, []);
});

test('the material handover: given and scrapped units checked with 3/4 and sent with 3/2', async () => {
  const { page } = state;
  await page.click('#hoCancel');
  await page.click('#btnMaterialHandover');
  await page.locator('#materialDialog.is-open').waitFor({ timeout: SLOW });
  await waitFor('the materials', () => page.locator('#mtTable tr[data-row]').count(), SLOW);
  assert.equal(await page.evaluate(() => Page.openScreen), 'materialHandover');
  assert.equal(await page.inputValue('#mtPerson'), await page.evaluate(() => Page.session.cashier));
  assert.ok(!(await page.locator('#mtCupStock').isVisible()), 'the cup line is hidden');
  await page.evaluate(() => MyJSCallBack('cb-6-6', ''));
  await page.locator('#titleTipsDialog.is-open').waitFor();
  assert.equal(await page.textContent('#titleTipsTitle'), '检测到物料库存已改变，请重新交班');
  await page.click('#titleTipsOk');

  const first = page.locator('#mtTable tr[data-row="0"]');
  const id = await first.getAttribute('data-material');
  const stock = Number((await cellTexts(page, '#mtTable tr[data-row="0"] td'))[2]);
  assert.ok(stock >= 5, `material stock ${stock}`);
  await first.locator('td').first().click();
  await first.locator('input[data-field="give"]').fill('1');
  await first.locator('input[data-field="scrap"]').fill('2');
  await first.locator('input[data-field="odd"]').fill(String(stock - 4));
  await first.locator('input[data-field="odd"]').press('Enter');
  await waitFor('the row accepted', async () => (await first.getAttribute('class')).includes('is-accepted'));
  assert.deepEqual((await cellTexts(page, '#mtTable tr[data-row="0"] td')).slice(2),
    [String(stock), '4', '1', '2', String(stock - 4)]);
  assert.deepEqual(attrs((await callsTo(page, '3/4')).at(-1), 'CheckMaterialCountFromUser')[0],
    { materialid: id, salescount: '0', stock: String(stock), oddfromuser: String(stock - 4) });

  // A remainder above the starting quantity is refused; the row keeps its values.
  const second = page.locator('#mtTable tr[data-row="1"]');
  const before = await cellTexts(page, '#mtTable tr[data-row="1"] td');
  await second.locator('td').first().click();
  await second.locator('input[data-field="odd"]').fill(String(Number(before[2]) + 5));
  await second.locator('input[data-field="odd"]').press('Enter');
  await waitForTips(page, '剩余数量不能大于原数量');
  await page.click('#tipsOk');
  assert.deepEqual(await cellTexts(page, '#mtTable tr[data-row="1"] td'), before);
  await page.fill('#mtRemark', '杯子正常');
  await shoot(page, 'counter-material.png');

  const printed = await callbackCount(page, 'cb-1-11');
  const prints = (await callsTo(page, '3/3')).length;
  const knownSheets = sheets(state.cups);
  await seeTips(page);
  await page.click('#mtPrint');
  assert.ok((await page.evaluate(() => window.__tipsSeen)).includes('正在打印...'));
  await waitFor('"cb-1-11"', async () => (await callbackCount(page, 'cb-1-11')) > printed, SLOW);
  await waitFor('the print result', async () => ['打印成功！', '打印失败！'].includes((await openTips(page))?.text), SLOW);
  assert.equal((await callsTo(page, '3/3')).length, prints + 1);
  assert.equal((await openTips(page)).text, '打印成功！');
  await page.click('#tipsOk');
  const materialName = (await cellTexts(page, '#mtTable tr[data-row="0"] td'))[0];
  await printedSheet(state.cups, knownSheets, materialName);

  const uploads = (await demoGet(state.demo, 'uploads')).accepted.material.length;
  const sheetsBefore = sheets(state.cups);
  await page.click('#mtSubmit');
  await page.locator('#confirmDialog.is-open').waitFor();
  assert.equal(await page.textContent('#confirmText'), '确定交接班操作吗？');
  await page.click('#confirmYes');
  const result = await waitFor('"cb-1-5"', async () => {
    const tips = await openTips(page);
    return tips && tips.text.startsWith('交班成功') ? tips : null;
  }, SLOW);
  const param = (await callsTo(page, '3/2')).at(-1);
  const cup = attrs(param, 'Cup')[0];
  assert.equal(cup.remark, '杯子正常');
  assert.equal(cup.odd, cup.stock);
  assert.equal(attrs(param, 'FinshMaterialWorkSection')[0].cashier, await page.evaluate(() => Page.session.cashier));
  assert.deepEqual(attrs(param, 'Item')[0],
    { id, count: String(stock), sales: '4', give: '1', scrap: '2', odd: String(stock - 4) });
  assert.equal(result.text, '交班成功');
  assert.ok(!(await page.locator('#materialDialog.is-open').count()));
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  await printedSheet(state.cups, sheetsBefore, materialName);
  await page.click('#tipsOk');
  const received = await waitFor('the material upload', async () => {
    const list = (await demoGet(state.demo, 'uploads')).accepted.material;
    return list.length > uploads ? list.at(-1) : null;
  }, SLOW);
  const line = received.material_info.find((item) => item.material_id === id);
  assert.equal(line.user_num, '4');
  assert.equal(line.scrap_num, '2');
  assert.equal(line.active_gift, '1');
  assert.deepEqual(page.errors, []);
});

// "cb-1-4" as the core may send it: which messages restart the host, and from which button.
const FINISHED = [
  { ok: '1', text: '交班成功', look: 'tips-succ', button: '#tipsOk', restarts: true },
  { ok: '1', text: '交班成功', look: 'tips-succ', button: '#tipsClose', restarts: true },
  { ok: '0', text: '交班成功。但打印功能异常，打印失败', look: 'tips-error2', button: '#tipsOk', restarts: true },
  { ok: '0', text: '交班成功。但打印功能异常，打印失败', look: 'tips-error2', button: '#tipsClose', restarts: true },
  { ok: '0', text: '本地有未提交的交班记录，暂时不能交班，请稍后再试或检查网络情况', look: 'tips-error2',
    button: '#tipsOk', restarts: false },
];

test('"cb-1-4": success and the print failure restart the host from either button; a refusal does not', async () => {
  const { page } = state;
  await page.evaluate(() => {
    window.__restarts = 0;
    window.__restart = Core.restartHost;
    Core.restartHost = () => { window.__restarts++; };
  });
  try {
    for (const entry of FINISHED) {
      const before = await page.evaluate(() => window.__restarts);
      await page.evaluate((e) => MyJSCallBack('cb-1-4', '<FUNCTION><Head><MainID>5</MainID><SubID>1</SubID>' +
        '<RetID></RetID></Head><ReturnValue><OPRet>' + e.ok + '</OPRet><ErrString>' + e.text +
        '</ErrString></ReturnValue></FUNCTION>'), entry);
      const tips = await waitForTips(page, entry.text);
      assert.ok(tips.classes.includes(entry.look), `${entry.text}: ${tips.classes}`);
      await page.click(entry.button);
      assert.equal(await page.evaluate(() => window.__restarts), before + (entry.restarts ? 1 : 0),
        `${entry.text} ${entry.button}`);
    }
  } finally {
    await page.evaluate(() => { Core.restartHost = window.__restart; });
  }
});

test('the cashier handover: one 5/1 for a double press, its parameter, the upload, the restart', async () => {
  const { page, workDir, host } = state;
  await openCashierHandover(page);
  await countRemainder(page, COUNTED.name, COUNTED.odd, 2);
  await page.fill('#hoActive', '1.50');
  await page.fill('#hoUpload', state.upload);
  await page.fill('#hoRemark', '交班测试');
  assert.equal(await page.textContent('#hoError'), '少了1.00');
  const next = await page.inputValue('#hoNext');
  state.next = next;

  const sheetsBefore = sheets(state.cups);
  await page.click('#hoSubmit');
  await page.locator('#confirmDialog.is-open').waitFor();
  assert.equal(await page.textContent('#confirmText'), '确定交接班操作吗？');
  assert.equal(await page.textContent('#confirmYes'), '交班');
  assert.equal(await page.textContent('#confirmNo'), '关闭');
  // The second press comes while the first handover is on its way.
  await page.evaluate(() => {
    document.getElementById('confirmYes').click();
    document.getElementById('hoSubmit').click();
    document.getElementById('confirmYes').click();
  });
  const tips = await waitForTips(page, '交班成功');
  assert.ok(tips.classes.includes('tips-succ'));
  const sent = await callsTo(page, '5/1');
  assert.equal(sent.length, 1);
  const head = attrs(sent[0], 'FinshWorkSection')[0];
  assert.equal(head.sales, '35.00');
  assert.equal(head.active, '1.50');
  assert.equal(head.odd, money(state.balance));
  assert.equal(head.upload, state.upload);
  assert.equal(head.save, '0.00');
  assert.equal(head.error, '少了1.00');
  assert.equal(head.remark, '交班测试');
  assert.equal(head.nextsectiontype, next);
  const items = attrs(sent[0], 'Item');
  const made = items.filter((item) => item.type === '2');
  assert.deepEqual(made.find((item) => item.id === SOLD[1].name),
    { id: SOLD[1].name, type: '2', price: '10.00', count: '0', sales: '2', odd: '0' });
  assert.ok(!items.some((item) => item.id === SOLD[1].name && item.type === '1'));
  assert.deepEqual(items.find((item) => item.id === COUNTED.name),
    { id: COUNTED.name, type: '1', price: '3.00', count: String(COUNTED.stock), sales: '2', odd: String(COUNTED.odd) });
  assert.ok(items.findIndex((item) => item.type === '2') > items.findLastIndex((item) => item.type === '1'));

  // What the demo server received matches the shift.
  const upload = await waitFor('the cashier upload', async () => (await demoGet(state.demo, 'uploads')).accepted.cashier.at(-1), SLOW);
  // The opening float the screen showed and reckoned with is the one stored
  // and uploaded: the café login's (the demo server's 200.00).
  assert.equal(upload.handover.pre_shelve, state.pre);
  assert.equal(cents(upload.handover.pre_shelve) + 3500 - 150 - cents(upload.handover.hand_money) -
    cents(upload.handover.this_shelve), -cents(upload.handover.errors_price), 'the server can add up the screen\'s 错账');
  assert.equal(Number(upload.handover.sale_money), 35);
  assert.equal(Number(upload.handover.sale_nowdo_money), 20);
  assert.equal(Number(upload.handover.sale_normal_money), 15);
  assert.equal(Number(upload.handover.errors_price), -1);
  assert.equal(Number(upload.handover.active_gift), 1.5);
  assert.equal(upload.handover.next_relief, next);
  const sprite = upload.goods.find((item) => item.goods_name === COUNTED.name);
  assert.equal(sprite.this_sale, '2');
  assert.equal(sprite.handover_num, String(COUNTED.odd));
  assert.match(await printedSheet(state.cups, sheetsBefore, COUNTED.name), /-1\.00/);
  assert.deepEqual(page.errors, []);

  await restartFromSuccess(page, host, workDir, steps);  // OK restarts the host
});

test('the restarted host opens the next shift', async () => {
  const { page } = state;
  await reloadedFromNewHost(page);
  await logIn(page);
  await openCashierHandover(page);
  assert.equal(await page.textContent('#hoType'), state.next);
  assert.equal(await page.textContent('#hoPre'), '0.00');
  assert.equal(await page.textContent('#hoSales'), '0.00');
  const sprite = await cellTexts(page, `#hoNormal tr[data-ware="${COUNTED.name}"] td`);
  assert.deepEqual(sprite.slice(2, 4), [String(COUNTED.odd), '0']);
});

test('while the server rejects uploads a handover is kept here, says so, and the next one is refused', async () => {
  const { page, demo } = state;
  const faults = (body) => fetch(`http://127.0.0.1:${demo.port}/admin/faults`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal((await faults({ mode: 'reject_uploads' })).status, 200);
  steps.push(() => faults({ mode: 'none' }).catch(() => {}));
  await page.evaluate(() => {
    window.__restarts = 0;
    Core.restartHost = () => { window.__restarts++; };
  });
  const refusal = '本地有未提交的交班记录，暂时不能交班，请稍后再试或检查网络情况';
  for (const expected of ['交班成功。交班记录已保存在本机，网络恢复后将自动上传', refusal]) {
    await page.fill('#hoActive', '0');
    await page.fill('#hoUpload', await page.textContent('#hoOdd'));
    assert.equal(await page.textContent('#hoError'), '无错');
    await page.click('#hoSubmit');
    await page.locator('#confirmDialog.is-open').waitFor();
    await page.click('#confirmYes');
    const tips = await waitFor('"cb-1-4"', async () => {
      const shown = await openTips(page);
      return shown && shown.text !== '正在提交交接班....' ? shown : null;
    }, SLOW);
    assert.equal(tips.text, expected);
    await page.click('#tipsOk');
    if (expected === refusal) assert.ok(tips.classes.includes('tips-error2'));
    // The stubbed restart leaves the page where it was: the screen loads afresh.
    await page.evaluate(() => Handover.open());
    await waitFor('the section\'s wares', () => page.locator('#hoNormal tr[data-ware]').count(), SLOW);
    await waitFor('the loading message gone', async () => !(await openTips(page)), SLOW);
  }
  assert.equal(await page.evaluate(() => window.__restarts), 1);
  assert.equal((await callsTo(page, '5/1')).length, 2);
  assert.deepEqual(page.errors, []);
});
