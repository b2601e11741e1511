// One whole shift at the counter, as a cashier works it in Debian's chromium
// against a headless tillora and the demo server, everything through the
// page: two sales with tastes and made-to-order wares paid on the keypad,
// the sales records listing them and one unit undone, the material handover
// with given and scrapped units, the cashier handover with one remainder
// taken and one refused, 1.00 short, the upload the demo server received and
// the handover sheet from a private CUPS queue, then the host's restart and
// the next shift open with the counted stock.
//
//   node --test counter-shift.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startCups, startDemoServer, waitFor,
} from './fixture.mjs';
import { boundCounterHost, callbackCount, callsTo, logIn, openCounter, SLOW } from './sales-fixture.mjs';
import {
  attrs, cellTexts, cents, countRemainder, demoGet, money, openCashierHandover, openTips, printedSheet,
  printSheetsOn, reloadedFromNewHost, restartFromSuccess, sheets, waitForTips,
} from './shift-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || path.join(sourceDir, 'build'));

const QUEUE = 'TilloraShift';
const CHECKOUT_SPACING_MS = 4500;  // the core refuses a checkout within 4 s of the last

const TEA = { id: '1301', name: '珍珠奶茶', type: '奶茶', price: 1000 };     // made to order
const PANCAKE = { id: '1403', name: '手抓饼', type: '小吃', price: 800 };   // made to order
const COLA = { id: '1001', name: '可口可乐500ml', type: '饮料', price: 300 };
const SPRITE = { name: '雪碧500ml', stock: 35, odd: 33 };  // two sold that the till did not see

// Each sale: the wares pressed (with the tastes chosen for the last one
// pressed), the amount typed on the keypad, the change the dialog shows.
const SALES = [
  { lines: [[TEA, 2, ['少糖']], [COLA, 1, []]], paid: '30', total: '23.00', change: '7.00' },
  { lines: [[COLA, 2, []], [PANCAKE, 1, ['加热']]], paid: '20', total: '14.00', change: '6.00' },
];

const steps = [];
const state = { lastCheckout: 0, orders: [] };

before(async () => {
  const dir = makeTempDir('tillora-counter-shift-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const cups = startCups(sourceDir, QUEUE);
  steps.push(() => cups.stop());
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());
  const host = await boundCounterHost(browser, binaryDir, workDir, steps, { CUPS_SERVER: cups.socket });
  const page = await openCounter(browser, host.url);
  await logIn(page);
  await printSheetsOn(page, QUEUE);
  Object.assign(state, { demo, cups, workDir, host, page });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

async function pressWares(page, [ware, times, tastes]) {
  await page.click(`#typeMenu .type-btn:text-is("${ware.type}")`);
  for (let i = 0; i < times; i++) await page.click(`#wareArea .ware-btn[data-ware="${ware.id}"]`);
  if (!tastes.length) return;
  if (!(await page.locator('#basketArea .taste-panel').isVisible())) await page.click('#basketArea .taste-tab');
  for (const taste of tastes) await page.click(`#basketArea .taste-btn:text-is("${taste}")`);
}

async function recordsState(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#recordsDialog tbody tr')].map((tr) => ({
      cells: [...tr.cells].slice(0, 7).map((td) => td.textContent),
      action: tr.cells[7].textContent,
      cancelled: tr.classList.contains('rec-cancelled'),
    })),
    summary: [...document.querySelectorAll('#recordsDialog .rec-figure')].map((s) => s.textContent),
  }));
}

test('the cashier sells through the page: tastes, made-to-order wares, the keypad and the change', async () => {
  const { page } = state;
  for (const sale of SALES) {
    for (const line of sale.lines) await pressWares(page, line);
    await page.keyboard.press('Control+Enter');
    await page.locator('#paymentDialog.is-open').waitFor();
    for (const key of sale.paid) await page.click(`#paymentDialog .key[data-key="${key}"]`);
    assert.equal(await page.textContent('#paymentDialog .pay-due'), sale.total);
    assert.equal(await page.textContent('#paymentDialog .pay-change'), sale.change);
    await page.keyboard.press('Enter');   // to the seat
    await waitFor('the checkout spacing', () => Date.now() - state.lastCheckout > CHECKOUT_SPACING_MS, 10000, 100);
    await page.keyboard.press('Enter');
    state.lastCheckout = Date.now();
    await waitForTips(page, '结账成功！');
    await page.click('#tipsOk');
    const sent = attrs((await callsTo(page, '4/2')).at(-1), 'Checkout')[0];
    assert.deepEqual([sent.TotalPrice, sent.Pay, sent.Change], [sale.total, sale.paid, sale.change]);
  }
  assert.equal((await callsTo(page, '4/2')).length, SALES.length);
  assert.deepEqual(page.errors, []);
});

test('the sales records list every unit sold; one unit of cola is undone', async () => {
  const { page } = state;
  // Opened at once: the sale of this very second is listed too.
  const results = await callbackCount(page, 'cb-1-6');
  await page.click('#btnSalesRecords');
  await waitFor('"cb-1-6"', async () => (await callbackCount(page, 'cb-1-6')) > results, SLOW);
  await waitFor('the loading message to close', async () => !(await openTips(page)), SLOW);
  const listed = await recordsState(page);
  assert.deepEqual(listed.rows.map((row) => row.cells[3]).sort(),
    [TEA.name, TEA.name, COLA.name, COLA.name, COLA.name, PANCAKE.name].sort());
  assert.deepEqual(listed.summary, ['6', '6', '37.00', '0']);
  const tastes = Object.fromEntries(listed.rows.map((row) => [row.cells[3], row.cells[5]]));
  assert.deepEqual([tastes[TEA.name], tastes[PANCAKE.name], tastes[COLA.name]], ['少糖', '加热', '']);

  // A cola of the second sale: its order holds the pancake.
  const orderOf = (id) => /^(\d+)\(/.exec(id)[1];
  const second = orderOf(listed.rows.find((row) => row.cells[3] === PANCAKE.name).cells[0]);
  const cola = listed.rows.find((row) => row.cells[3] === COLA.name && orderOf(row.cells[0]) === second).cells[0];
  await page.locator(`#recordsDialog tbody tr:has(td:text-is("${cola}")) .rec-undo`).click();
  await page.locator('#confirmDialog.is-open').waitFor();
  assert.equal(await page.textContent('#confirmText'), '确定要撤销该商品的销售记录吗？');
  await page.click('#confirmYes');
  await waitForTips(page, '操作成功！');
  await page.click('#tipsOk');
  const after = await recordsState(page);
  const undone = after.rows.find((row) => row.cells[0] === cola);
  assert.deepEqual([undone.cancelled, undone.cells[4], undone.action], [true, '0', '已撤销']);
  assert.deepEqual(after.summary, ['6', '5', '34.00', '1']);
  await page.keyboard.press('Escape');
  await waitFor('the records closed', async () => (await page.evaluate(() => Page.openScreen)) === '');
});

test('the material handover sends given and scrapped units and the server receives them', async () => {
  const { page, demo } = state;
  await page.click('#btnMaterialHandover');
  await page.locator('#materialDialog.is-open').waitFor({ timeout: SLOW });
  await waitFor('the materials', () => page.locator('#mtTable tr[data-row]').count(), SLOW);
  const row = page.locator('#mtTable tr[data-row="0"]');
  const id = await row.getAttribute('data-material');
  const stock = Number((await cellTexts(page, '#mtTable tr[data-row="0"] td'))[2]);
  await row.locator('td').first().click();
  await row.locator('input[data-field="give"]').fill('1');
  await row.locator('input[data-field="scrap"]').fill('1');
  await row.locator('input[data-field="odd"]').fill(String(stock - 3));
  await row.locator('input[data-field="odd"]').press('Enter');
  await waitFor('the row accepted', async () => (await row.getAttribute('class')).includes('is-accepted'));

  const uploads = (await demoGet(demo, 'uploads')).accepted.material.length;
  await page.click('#mtSubmit');
  await page.locator('#confirmDialog.is-open').waitFor();
  await page.click('#confirmYes');
  await waitForTips(page, '交班成功');
  await page.click('#tipsOk');
  assert.deepEqual(attrs((await callsTo(page, '3/2')).at(-1), 'Item')[0],
    { id, count: String(stock), sales: '3', give: '1', scrap: '1', odd: String(stock - 3) });
  const received = await waitFor('the material upload', async () => {
    const list = (await demoGet(demo, 'uploads')).accepted.material;
    return list.length > uploads ? list.at(-1) : null;
  }, SLOW);
  const line = received.material_info.find((item) => item.material_id === id);
  assert.deepEqual([line.user_num, line.active_gift, line.scrap_num], ['3', '1', '1']);
});

test('the cashier handover shows the shift\'s sales, takes one remainder and refuses another', async () => {
  const { page } = state;
  await openCashierHandover(page);
  // The undone cola is no sale; made-to-order wares only on their own tab.
  const normal = await cellTexts(page, '#hoNormal tr[data-ware] td.col-name');
  assert.ok(!normal.includes(TEA.name) && !normal.includes(PANCAKE.name));
  const cola = await cellTexts(page, `#hoNormal tr[data-ware="${COLA.name}"] td`);
  assert.deepEqual([cola[1], cola[3], cola[5]], ['3.00', '2', '6.00']);
  await page.click('#hoTabMade');
  assert.deepEqual(await cellTexts(page, `#hoMade tr[data-ware="${TEA.name}"] td`), [TEA.name, '10.00', '2', '20.00']);
  assert.deepEqual(await cellTexts(page, `#hoMade tr[data-ware="${PANCAKE.name}"] td`),
    [PANCAKE.name, '8.00', '1', '8.00']);
  // The total row is the whole shift's, on either tab.
  assert.deepEqual(await cellTexts(page, '#hoMade tr.ho-total td'), ['合计', '', '5', '34.00']);
  await page.click('#hoTabNormal');
  assert.equal(await page.textContent('#hoSales'), '34.00');

  await countRemainder(page, SPRITE.name, SPRITE.odd, 2);
  assert.equal(await page.textContent('#hoSales'), '40.00');
  const field = `#hoNormal tr[data-ware="${SPRITE.name}"] input`;
  await page.fill(field, String(SPRITE.stock + 5));
  await page.press(field, 'Enter');
  await waitForTips(page, '剩余数量不能大于原数量');
  await page.click('#tipsOk');
  assert.equal(await page.inputValue(field), String(SPRITE.odd));
  assert.equal(await page.textContent('#hoSales'), '40.00');
});

test('the handover, 1.00 short: its parameter, the upload, the sheet, the restart', async () => {
  const { page, demo, cups, workDir, host } = state;
  // The opening float of the café login (the demo server's 200.00), as the
  // handover stores and uploads it.
  const pre = await page.textContent('#hoPre');
  assert.equal(pre, '200.00');
  const balance = cents(pre) + 4000;
  await page.fill('#hoActive', '0');
  assert.equal(cents(await page.textContent('#hoOdd')), balance);
  await page.fill('#hoUpload', money(balance - 100));
  assert.equal(await page.textContent('#hoError'), '少了1.00');
  assert.match(await page.getAttribute('#hoError', 'class'), /is-bad/);
  await page.fill('#hoRemark', '整班测试');
  state.next = await page.inputValue('#hoNext');

  const known = sheets(cups);
  await page.click('#hoSubmit');
  await page.locator('#confirmDialog.is-open').waitFor();
  await page.click('#confirmYes');
  await waitForTips(page, '交班成功');
  const sent = (await callsTo(page, '5/1'));
  assert.equal(sent.length, 1);
  const head = attrs(sent[0], 'FinshWorkSection')[0];
  assert.deepEqual([head.sales, head.active, head.odd, head.upload, head.error, head.remark, head.nextsectiontype],
    ['40.00', '0.00', money(balance), money(balance - 100), '少了1.00', '整班测试', state.next]);
  const sold = attrs(sent[0], 'Item').filter((item) => item.sales !== '0').map((item) => [item.id, item.type, item.sales]);
  assert.deepEqual(sold.sort(), [[PANCAKE.name, '2', '1'], [TEA.name, '2', '2'], [COLA.name, '1', '2'],
    [SPRITE.name, '1', '2']].sort());

  const upload = await waitFor('the cashier upload', async () => (await demoGet(demo, 'uploads')).accepted.cashier.at(-1), SLOW);
  assert.deepEqual([upload.handover.sale_money, upload.handover.sale_nowdo_money, upload.handover.sale_normal_money,
    upload.handover.errors_price].map(Number), [40, 28, 12, -1]);
  assert.equal(upload.handover.next_relief, state.next);
  assert.equal(upload.handover.pre_shelve, pre);
  assert.equal(upload.goods.find((item) => item.goods_name === SPRITE.name).handover_num, String(SPRITE.odd));
  assert.match(await printedSheet(cups, known, SPRITE.name), /-1\.00/);
  assert.deepEqual(page.errors, []);

  await restartFromSuccess(page, host, workDir, steps);
});

test('the restarted host opens the next shift with the counted stock', async () => {
  const { page } = state;
  await reloadedFromNewHost(page);
  await logIn(page);
  await openCashierHandover(page);
  assert.equal(await page.textContent('#hoType'), state.next);
  assert.equal(await page.textContent('#hoSales'), '0.00');
  assert.deepEqual((await cellTexts(page, `#hoNormal tr[data-ware="${SPRITE.name}"] td`)).slice(2, 4),
    [String(SPRITE.odd), '0']);
  assert.deepEqual(page.errors, []);
});
