// The counter page's sales records in Debian's chromium against a headless
// tillora and the demo server: the cashier sells through the page, then the
// records list those sales (the query on opening, "cb-1-6", the summary and
// the hourly chart), one unit is undone, the filters narrow the list, and the
// date and time picker writes "yyyy-MM-dd HH:mm:ss" that is sent as Unix
// seconds.
//
//   node --test counter-records.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshot of the records screen there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startDemoServer, waitFor } from './fixture.mjs';
import { SLOW, boundCounterHost, callbackCount, callsTo, logIn, openCounter, shoot } from './sales-fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || process.argv[2] || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || process.argv[3] || path.join(sourceDir, 'build'));

// A query with empty times lists sales strictly before the current second.
const SAME_SECOND_MS = 1500;

const steps = [];
const state = {};

const TEA = '珍珠奶茶';
const COLA = '可口可乐500ml';

async function tips(page) {
  return (await page.locator('#tipsDialog.is-open').count()) ? page.textContent('#tipsText') : null;
}

async function sell(page) {
  await page.click('#typeMenu .type-btn:text-is("奶茶")');
  await page.click('#wareArea .ware-btn[data-ware="1301"]');
  await page.click('#wareArea .ware-btn[data-ware="1301"]');
  await page.click('#basketArea .taste-tab');
  await page.click('#basketArea .taste-btn:text-is("少糖")');
  await page.click('#typeMenu .type-btn:text-is("饮料")');
  await page.click('#wareArea .ware-btn[data-ware="1001"]');
  await page.keyboard.press('Control+Enter');
  await page.locator('#paymentDialog.is-open').waitFor();
  for (const key of ['3', '0']) await page.click(`#paymentDialog .key[data-key="${key}"]`);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await waitFor('"结账成功！"', async () => (await tips(page)) === '结账成功！', SLOW);
  await page.click('#tipsOk');
}

before(async () => {
  const dir = makeTempDir('tillora-counter-records-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());

  const host = await boundCounterHost(browser, binaryDir, workDir, steps);
  const page = await openCounter(browser, host.url);
  await logIn(page);
  await sell(page);
  const soldAt = Date.now();
  Object.assign(state, { dir, host, page, soldAt });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// ---- reading the screen ----------------------------------------------------

async function records(page) {
  return page.evaluate(() => ({
    open: document.getElementById('recordsDialog').classList.contains('is-open'),
    screen: Page.openScreen,
    head: [...document.querySelectorAll('#recordsDialog th')].map((th) => th.textContent),
    rows: [...document.querySelectorAll('#recordsDialog tbody tr')].map((tr) => ({
      cells: [...tr.cells].slice(0, 7).map((td) => td.textContent),
      action: tr.cells[7].textContent,
      undo: !!tr.querySelector('.rec-undo'),
      cancelled: tr.classList.contains('rec-cancelled'),
      colour: getComputedStyle(tr.cells[3]).color,
    })),
    empty: !document.querySelector('#recordsDialog .rec-empty').hidden,
    summary: [...document.querySelectorAll('#recordsDialog .rec-figure')].map((s) => s.textContent),
    types: [...document.querySelectorAll('#recType option')].map((o) => [o.value, o.textContent]),
    chart: !!(window.Chart && Chart.getChart('recChart')),
    hourly: Records.hourly(),
  }));
}

// Presses "查 询" and waits for its "cb-1-6"; the parameter sent.
async function runQuery(page) {
  const results = await callbackCount(page, 'cb-1-6');
  await page.click('#recQuery');
  await waitFor('"cb-1-6"', async () => (await callbackCount(page, 'cb-1-6')) > results, SLOW);
  await waitFor('the loading message to close', async () => (await tips(page)) === null, SLOW);
  return /<Param>(.*)<\/Param>/.exec((await callsTo(page, '4/0')).pop())[1];
}

// Empties every filter; Escape closes the picker that the time fields opened.
async function clearFilters(page) {
  for (const id of ['#recStart', '#recEnd', '#recId', '#recWare', '#recCashier']) await page.fill(id, '');
  await page.selectOption('#recType', '');
  if (await page.locator('#ui-datepicker-div').isVisible()) await page.keyboard.press('Escape');
  await page.locator('#ui-datepicker-div').waitFor({ state: 'hidden' });
}

const NAMES = (rows) => rows.map((row) => row.cells[3]).sort();

// ---- the tests -----------------------------------------------------------------

test('opening queries once with empty filters; the sales made through the page are listed with summary and chart', async () => {
  const { page, soldAt } = state;
  await waitFor('the sale\'s second to pass', () => Date.now() - soldAt > SAME_SECOND_MS, 10000);
  const queries = (await callsTo(page, '4/0')).length;
  const results = await callbackCount(page, 'cb-1-6');
  await page.click('#btnSalesRecords');
  await waitFor('"正在加载数据..."', async () => (await tips(page)) === '正在加载数据...' ||
    (await callbackCount(page, 'cb-1-6')) > results, SLOW, 20);
  await waitFor('"cb-1-6"', async () => (await callbackCount(page, 'cb-1-6')) > results, SLOW);
  await waitFor('the loading message to close', async () => (await tips(page)) === null, SLOW);

  const sent = (await callsTo(page, '4/0')).slice(queries);
  assert.deepEqual(sent, ['<FUNCTION><Head><MainID>4</MainID><SubID>0</SubID><RetID></RetID></Head><Param>' +
    '<QuerySales id="" starttime="" endtime="" warename="" waretype="" cashier=""/></Param></FUNCTION>']);
  const now = await records(page);
  assert.equal(now.open, true);
  assert.equal(now.screen, 'salesRecords');
  assert.deepEqual(now.head, ['单号', '销售时间', '分类', '商品名称', '金额', '备注', '收银员', '操作']);
  assert.deepEqual(now.types[0], ['', '全部']);
  assert.ok(now.types.some(([value]) => value === '奶茶'), 'the type names of 1/1');

  assert.equal(now.rows.length, 3);
  assert.deepEqual(NAMES(now.rows), [COLA, TEA, TEA].sort());
  const order = /^(\d+)\(/.exec(now.rows[0].cells[0])[1];
  assert.deepEqual(now.rows.map((r) => r.cells[0]).sort(), [`${order}(1/3)`, `${order}(2/3)`, `${order}(3/3)`]);
  for (const row of now.rows) {
    const tea = row.cells[3] === TEA;
    assert.match(row.cells[1], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual([row.cells[2], row.cells[4], row.cells[5]], tea ? ['奶茶', '10.00', '少糖'] : ['饮料', '3.00', '']);
    assert.ok(row.cells[6], 'the cashier');
    assert.deepEqual([row.action, row.undo, row.cancelled], ['撤销', true, false]);
  }
  assert.deepEqual(now.summary, ['3', '3', '23.00', '0']);
  assert.equal(now.chart, true, 'the hourly chart is drawn');
  assert.equal(now.hourly.cents.reduce((a, b) => a + b, 0), 2300);
  assert.equal(now.hourly.cents.at(-1), 2300, 'the last bar is the sale\'s hour');
  state.order = order;
  assert.deepEqual(page.errors, [], 'no script errors');
});

// Undo asks first; "关闭" sends nothing; a refused 4/1 keeps the row.
const UNDO_CASES = [
  ['"关闭" on the question', '#confirmNo', null, null],
  ['a refused undo', '#confirmYes', '<FUNCTION><Head><MainID>4</MainID><SubID>1</SubID><RetID></RetID></Head>' +
    '<OPRet>0</OPRet><ErrString></ErrString></FUNCTION>', '操作失败！'],
  ['an undo', '#confirmYes', null, '操作成功！'],
];

for (const [name, answer, forcedReply, message] of UNDO_CASES) {
  test(`undo one unit of ${TEA}: ${name}`, async () => {
    const { page, order } = state;
    const id = `${order}(1/3)`;
    const sent = (await callsTo(page, '4/1')).length;
    await page.evaluate((reply) => {
      window.__rewrite = reply ? (route, text) => (route === '4/1' ? reply : text) : null;
    }, forcedReply);
    await page.locator(`#recordsDialog tbody tr:has(td:text-is("${id}")) .rec-undo`).click();
    await page.locator('#confirmDialog.is-open').waitFor();
    assert.equal(await page.textContent('#confirmText'), '确定要撤销该商品的销售记录吗？');
    await page.click(answer);
    const calls = (await callsTo(page, '4/1')).slice(sent);
    if (message) {
      assert.deepEqual(calls, ['<FUNCTION><Head><MainID>4</MainID><SubID>1</SubID><RetID></RetID></Head>' +
        `<Param><DisableSales id="${id}"/></Param></FUNCTION>`]);
      await waitFor(message, async () => (await tips(page)) === message, 10000);
      await page.click('#tipsOk');
    } else {
      assert.deepEqual(calls, []);
    }
    await page.evaluate(() => { window.__rewrite = null; });
    const done = message === '操作成功！';
    const row = (await records(page)).rows.find((r) => r.cells[0] === id);
    assert.deepEqual([row.cancelled, row.cells[4], row.action, row.undo],
      done ? [true, '0', '已撤销', false] : [false, '10.00', '撤销', true]);
    if (done) assert.equal(row.colour, 'rgb(173, 181, 189)', 'the row is grey');
    assert.deepEqual((await records(page)).summary, done ? ['3', '2', '13.00', '1'] : ['3', '3', '23.00', '0']);
    if (done) await shoot(page, 'counter-records.png');
  });
}

test('the core keeps the undone unit: a new query lists it cancelled', async () => {
  const { page, order } = state;
  await runQuery(page);
  const now = await records(page);
  const row = now.rows.find((r) => r.cells[0] === `${order}(1/3)`);
  assert.deepEqual([row.cancelled, row.cells[4], row.action], [true, '0', '已撤销']);
  assert.deepEqual(now.summary, ['3', '2', '13.00', '1']);
  assert.equal(now.hourly.cents.at(-1), 1300);
});

// [filter, how to set it, the attribute sent, the names listed]
const FILTERS = [
  ['ware name', (p) => p.fill('#recWare', COLA), () => `warename="${COLA}"`, [COLA]],
  ['type', (p) => p.selectOption('#recType', '奶茶'), () => 'waretype="奶茶"', [TEA, TEA]],
  ['sale id prefix', (p) => p.fill('#recId', `${state.order}(2`), () => `id="${state.order}(2"`, [TEA]],
  ['a ware never sold', (p) => p.fill('#recWare', '手抓饼'), () => 'warename="手抓饼"', []],
];

for (const [name, set, attribute, names] of FILTERS) {
  test(`filter by ${name}`, async () => {
    const { page } = state;
    await clearFilters(page);
    await set(page);
    const param = await runQuery(page);
    assert.ok(param.includes(attribute()), `${param} has ${attribute()}`);
    const now = await records(page);
    assert.deepEqual(NAMES(now.rows), names.slice().sort());
    assert.equal(now.empty, names.length === 0, '"没有符合条件的销售记录" only for no rows');
  });
}

test('the date and time picker writes "yyyy-MM-dd HH:mm:ss"; the query sends it as Unix seconds', async () => {
  const { page } = state;
  if (!(await page.locator('#recordsDialog.is-open').count())) {
    await page.click('#btnSalesRecords');
    await waitFor('the records to open', async () => (await records(page)).open && (await tips(page)) === null, SLOW);
  }
  await clearFilters(page);
  const today = await page.evaluate(() => $.myTime.UnixToDate($.myTime.CurTime()).slice(0, 10));

  // [field, hour, minute, second]
  for (const [field, hour, minute, second] of [['#recStart', 0, 5, 7], ['#recEnd', 23, 59, 30]]) {
    await page.click(field);
    await page.locator('#ui-datepicker-div').waitFor({ state: 'visible' });
    await page.click('#ui-datepicker-div td.ui-datepicker-today a');
    await page.selectOption('#ui-datepicker-div select[data-unit="hour"]', String(hour));
    await page.selectOption('#ui-datepicker-div select[data-unit="minute"]', String(minute));
    await page.selectOption('#ui-datepicker-div select[data-unit="second"]', String(second));
    const two = (n) => String(n).padStart(2, '0');
    assert.equal(await page.inputValue(field), `${today} ${two(hour)}:${two(minute)}:${two(second)}`);
    await page.click('#ui-datepicker-div .ui-datepicker-close');
    await page.locator('#ui-datepicker-div').waitFor({ state: 'hidden' });
  }
  const expected = await page.evaluate((day) => [
    String(new Date(`${day}T00:05:07`).getTime() / 1000), String(new Date(`${day}T23:59:30`).getTime() / 1000),
  ], today);
  const param = await runQuery(page);
  assert.ok(param.includes(`starttime="${expected[0]}" endtime="${expected[1]}"`), param);
  // The explicit window lists the sales of today, this second's included.
  assert.deepEqual(NAMES((await records(page)).rows), [COLA, TEA, TEA].sort());

  const queries = (await callsTo(page, '4/0')).length;
  // The picker puts a text it cannot read back to its last date; a text set
  // without it must still never reach the core as a time.
  await page.evaluate((text) => { document.getElementById('recStart').value = text; },
    `${today.slice(0, 4)}-13-01 00:00:00`);
  await page.click('#recQuery');
  await waitFor('the time format message', async () => (await tips(page)) === '销售时间格式应为 yyyy-MM-dd HH:mm:ss', 10000);
  await page.click('#tipsOk');
  assert.equal((await callsTo(page, '4/0')).length, queries, 'no query with a made-up time');
});

test('Escape and "关闭" close the screen; opening again starts from empty filters', async () => {
  const { page } = state;
  await page.keyboard.press('Escape');
  await waitFor('the records to close', async () => !(await records(page)).open, 10000);
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  await page.click('#btnSalesRecords');
  await waitFor('the records to reopen', async () => (await records(page)).open, 10000);
  await waitFor('the loading message to close', async () => (await tips(page)) === null, SLOW);
  assert.equal((await callsTo(page, '4/0')).pop(), '<FUNCTION><Head><MainID>4</MainID><SubID>0</SubID>' +
    '<RetID></RetID></Head><Param><QuerySales id="" starttime="" endtime="" warename="" waretype="" cashier=""/>' +
    '</Param></FUNCTION>', 'reopening queries with empty filters again');
  await page.click('#recordsDialog .dialog-foot .btn');
  await waitFor('the records to close', async () => !(await records(page)).open, 10000);
  assert.equal(await page.evaluate(() => Page.openScreen), '');
  assert.deepEqual(page.errors, [], 'no script errors');
});
