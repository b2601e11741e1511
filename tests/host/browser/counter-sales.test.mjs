// The counter page's sales screen in Debian's chromium against a headless
// tillora and the demo server: the cashier binds the bar and logs in through
// the page, then sells: the type menu and the ware grid, the basket, tastes,
// the search box, scanned codes from a socat pty pair, and the payment
// dialog down to the sale lines stored in the café's store file.
//
//   node --test counter-sales.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//   node counter-sales.test.mjs SOURCE_DIR BINARY_DIR
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshots of the sales screen, the
// search list and the payment dialog there.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startDemoServer, waitFor } from './fixture.mjs';
import {
  SLOW, boundCounterHost, callbackCount, callsTo, dropParserNotices, logIn, openCounter, shoot, storedSales,
} from './sales-fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || process.argv[2] || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || process.argv[3] || path.join(sourceDir, 'build'));

const CHECKOUT_SPACING_MS = 4500;  // the core refuses a checkout within 4 s of the last

const steps = [];
const state = {};

// Wares added to the demo catalogue before the first pass: eight whose first
// letters start with "CS", and one whose barcode is "cs", so that the search
// "cs" answers more than the seven the list shows.
const EXTRA_WARES = [
  ...Array.from({ length: 8 }, (_, i) => ({
    goods_id: 1901 + i, goods_name: `测试饮品${i + 1}`, class_id: 6, rebate: 1 + i, barcode: `69300000190${i + 1}`,
  })),
  { goods_id: 1909, goods_name: '采购样品', class_id: 6, rebate: 2.5, barcode: 'cs' },
];

async function admin(port, route, body) {
  const response = await fetch(`http://127.0.0.1:${port}/admin/${route}`, {
    method: 'POST', body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${route}: ${await response.text()}`);
}

before(async () => {
  const dir = makeTempDir('tillora-counter-sales-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  for (const ware of EXTRA_WARES) await admin(demo.port, 'ware', ware);
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());

  const host = await boundCounterHost(browser, binaryDir, workDir, steps);
  const page = await openCounter(browser, host.url);
  await logIn(page);
  Object.assign(state, { dir, demo, workDir, host, page, lastCheckout: 0 });
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// ---- reading the screen ----------------------------------------------------

async function basket(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#basketArea .basket-row')].map((row) => ({
      name: row.querySelector('.row-name').textContent,
      price: row.querySelector('.row-price').textContent,
      count: row.querySelector('.row-count').textContent,
      selected: row.classList.contains('selected'),
    })),
    count: document.querySelector('#basketArea .total-count .total-value').textContent,
    total: document.querySelector('#basketArea .total-sum .total-value').textContent,
    payEnabled: !document.querySelector('#basketArea .btn-pay').disabled,
    tastePanelShown: !document.querySelector('#basketArea .taste-panel').hidden,
  }));
}

async function grid(page) {
  return page.evaluate(() => ({
    menu: [...document.querySelectorAll('#typeMenu .type-btn')].map((b) => b.textContent),
    current: document.querySelector('#typeMenu .type-btn[aria-pressed="true"]').textContent,
    oneRow: document.getElementById('typeMenu').classList.contains('type-menu-one'),
    slots: [...document.querySelectorAll('#wareArea .ware-btn')].filter((b) => !b.hidden).length,
    wares: [...document.querySelectorAll('#wareArea .ware-btn[data-ware]')].map((b) => ({
      id: b.getAttribute('data-ware'), name: b.querySelector('.ware-name').textContent,
      price: b.querySelector('.ware-price').textContent, disabled: b.disabled,
      grey: b.classList.contains('ware-out'),
    })),
    prev: !document.querySelector('#wareArea .pager-btn:first-child').disabled,
    next: !document.querySelector('#wareArea .pager-btn:last-child').disabled,
  }));
}

async function searchList(page) {
  return page.evaluate(() => {
    const list = document.getElementById('searchList');
    return {
      open: !list.hidden,
      hits: [...list.querySelectorAll('.search-hit')].map((item) => ({
        name: item.querySelector('.hit-name').textContent,
        price: item.querySelector('.hit-price').textContent,
        selected: item.classList.contains('selected'),
        out: item.classList.contains('search-out'),
      })),
    };
  });
}

async function tips(page) {
  return (await page.locator('#tipsDialog.is-open').count()) ? page.textContent('#tipsText') : null;
}

async function clearBasket(page) {
  await page.evaluate(() => Sales.clear());
  await page.fill('#searchBox', '');
  await page.evaluate(() => Search.close());
}

async function pressWare(page, id) {
  await page.click(`#wareArea .ware-btn[data-ware="${id}"]`);
}

// Shows the type of that name and its page with the ware on it.
async function showWare(page, typeName, id) {
  await page.click(`#typeMenu .type-btn:text-is("${typeName}")`);
  for (let i = 0; i < 10 && !(await page.locator(`#wareArea .ware-btn[data-ware="${id}"]`).count()); i++) {
    await page.click('#wareArea .pager-btn:last-child');
  }
}

async function takeWares(page, list) {
  for (const [typeName, id, times] of list) {
    await showWare(page, typeName, id);
    for (let i = 0; i < times; i++) await pressWare(page, id);
  }
}

// The core takes one checkout per 4 seconds: wait until the last is that old.
async function checkoutSpacing() {
  await waitFor('the checkout spacing', () => Date.now() - state.lastCheckout > CHECKOUT_SPACING_MS, 10000, 100);
}

async function openPayment(page) {
  await page.keyboard.press('Control+Enter');
  await page.locator('#paymentDialog.is-open').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'payAmount', 'the amount is focused first');
}

async function keypad(page, keys) {
  for (const key of keys) await page.click(`#paymentDialog .key[data-key="${key}"]`);
}

async function payment(page) {
  return page.evaluate(() => ({
    amount: document.getElementById('payAmount').value,
    seat: document.getElementById('paySeat').value,
    due: document.querySelector('#paymentDialog .pay-due').textContent,
    change: document.querySelector('#paymentDialog .pay-change').textContent,
    short: document.querySelector('#paymentDialog .pay-change').classList.contains('short'),
    okEnabled: !document.querySelector('#paymentDialog .pay-ok').disabled,
    focused: document.activeElement.id,
  }));
}

async function closePayment(page) {
  await page.keyboard.press('Escape');
  await waitFor('the payment dialog to close', async () => !(await page.locator('#paymentDialog.is-open').count()));
}

// ---- the tests -----------------------------------------------------------------

const MONEY_CASES = [
  // [text, cents, text of the cents]
  ['12.50', 1250, '12.50'], ['7.1', 710, '7.10'], ['0.', 0, '0.00'], ['.5', 50, '0.50'], ['3', 300, '3.00'],
  ['0.10', 10, '0.10'], ['-2.50', -250, '-2.50'], ['1.005', 101, '1.01'], ['', NaN, ''], ['.', NaN, ''],
  ['abc', NaN, ''], ['1.2.3', NaN, ''], ['1e3', NaN, ''],
];

test('money in cents: parsing prices and typed amounts, two decimals, sums without binary artefacts', async () => {
  const { page } = state;
  const got = await page.evaluate((cases) => cases.map(([text]) => {
    const cents = Money.cents(text);
    return [text, Number.isNaN(cents) ? 'NaN' : cents, Money.text(cents)];
  }), MONEY_CASES);
  assert.deepEqual(got, MONEY_CASES.map(([text, cents, shown]) => [text, Number.isNaN(cents) ? 'NaN' : cents, shown]));
  // 0.10 + 0.20 and 3 × 1.10 as the basket adds them.
  assert.deepEqual(await page.evaluate(() => [
    Money.text(Money.cents('0.10') + Money.cents('0.20')), Money.text(3 * Money.cents('1.10')), Money.text(-5),
  ]), ['0.30', '3.30', '-0.05']);
});

test('the type menu and the ware grid: "全部" and six types on two rows, 25 to a page, paging only where a page is', async () => {
  const { page } = state;
  let shown = await grid(page);
  assert.deepEqual(shown.menu, ['全部', '饮料', '零食', '方便面', '奶茶', '小吃', '日用品']);
  assert.equal(shown.current, '全部');
  assert.equal(shown.oneRow, false);
  assert.equal(shown.slots, 25);
  assert.equal(shown.wares.length, 25);
  assert.deepEqual([shown.prev, shown.next], [false, true]);
  assert.deepEqual(shown.wares[0], { id: '1001', name: '可口可乐500ml', price: '¥3.00', disabled: false, grey: false });
  // Every ware of 1/0, whichever the core lists.
  const listed = await page.evaluate(() => Core.getWareList().getElementsByTagName('Ware').length);
  assert.ok(listed > 25 && listed <= 50, `${listed} wares`);
  await page.click('#wareArea .pager-btn:last-child');
  shown = await grid(page);
  assert.equal(shown.wares.length, listed - 25);
  assert.deepEqual([shown.prev, shown.next], [true, false]);

  await page.click('#typeMenu .type-btn:text-is("饮料")');
  shown = await grid(page);
  assert.equal(shown.current, '饮料');
  assert.equal(shown.wares.length, await page.evaluate(() => [...Core.getWareList().getElementsByTagName('Ware')]
    .filter((ware) => ware.getAttribute('typeid') === '1').length));
  assert.ok(shown.wares.every((ware) => ware.id.startsWith('10')));
  assert.deepEqual([shown.prev, shown.next], [false, false]);
  await page.click('#typeMenu .type-btn:text-is("全部")');
  assert.deepEqual([(await grid(page)).prev, (await grid(page)).wares.length], [false, 25], 'a type starts on its first page');
});

test('fewer than five types: the menu takes one row and a page holds 30; a ware whose count is "0" is grey and cannot be chosen', async () => {
  const { page } = state;
  await clearBasket(page);
  await page.click('#typeMenu .type-btn:text-is("全部")');
  await page.evaluate(() => {
    window.__rewrite = (route, reply) => {
      if (route === '1/1') return reply.replace(/<type id="[4-6]"[^>]*\/>\r?\n?/g, '');
      if (route === '1/0') return reply.replace('name="雪碧500ml" count="1"', 'name="雪碧500ml" count="0"');
      return reply;
    };
    Sales.loadTypes();
    Sales.loadWares();
  });
  try {
    const shown = await grid(page);
    assert.deepEqual(shown.menu, ['全部', '饮料', '零食', '方便面']);
    assert.equal(shown.oneRow, true);
    assert.equal(shown.slots, 30);
    assert.equal(shown.wares.length, 30);
    const sprite = shown.wares.find((ware) => ware.name === '雪碧500ml');
    assert.deepEqual([sprite.disabled, sprite.grey], [true, true]);
    await page.click('#wareArea .ware-btn[data-ware="1003"]', { force: true });
    assert.deepEqual((await basket(page)).rows, [], 'nothing was taken');
    assert.equal(await page.evaluate(() => Sales.take({ id: '1003', name: '雪碧500ml', count: '0', price: '3.00' })), false);
  } finally {
    await page.evaluate(() => {
      window.__rewrite = null;
      Sales.loadTypes();
      Sales.loadWares();
    });
  }
  assert.equal((await grid(page)).slots, 25);
});

// The ware list (1/0) runs to a megabyte; the page reads it from the text
// and must read exactly what a parser reads from the document, or fall back
// to the document when an element is of another shape.
const WARE_TEXTS = [
  ['plain', '<Ware id="1" typeid="2" name="可乐" count="1" price="3.00"/>', true],
  ['references and markup', '<Ware id="2" typeid="1" name="A&amp;B &lt;x&gt; &quot;q&quot; &apos;s&apos;" count="1" price="1.50"/>', true],
  ['numeric references', '<Ware id="3" typeid="1" name="&#x4E2D;&#25991;&#x1F600;" count="1" price="0.10"/>', true],
  ['white space written as such', '<Ware id="4" typeid="1" name="a\tb\r\nc\rd\ne" count="1" price="2.00"/>', true],
  ['empty values', '<Ware id="5" typeid="1" name="" count="0" price=""/>', true],
  ['another attribute order', '<Ware id="6" typeid="1" name="x" price="1.00" count="1"/>', false],
  ['one attribute more', '<Ware id="7" typeid="1" name="x" count="1" price="1.00" extra="1"/>', false],
  ['content inside', '<Ware id="8" typeid="1" name="x" count="1" price="1.00"></Ware>', false],
];

test('the ware list read from its text is what a parser reads; any other shape is read through the document', async () => {
  const { page } = state;
  const got = await page.evaluate((cases) => cases.map(([name, element]) => {
    const text = `<FUNCTION><ReturnValue><OPRet>1</OPRet><WareList><Wares>${element}${element}</Wares></WareList></ReturnValue></FUNCTION>`;
    const scanned = Xml.scan(text, 'Ware', ['id', 'typeid', 'name', 'count', 'price']);
    const parsed = Xml.all(Xml.parse(text), 'Ware').map((ware) => ({
      id: ware.getAttribute('id'), typeid: ware.getAttribute('typeid'), name: ware.getAttribute('name'),
      count: ware.getAttribute('count'), price: ware.getAttribute('price'),
    }));
    return [name, scanned === null ? null : JSON.stringify(scanned) === JSON.stringify(parsed)];
  }), WARE_TEXTS);
  assert.deepEqual(got, WARE_TEXTS.map(([name, , same]) => [name, same ? true : null]));

  // Xml.split (the open section's list): the same items either way, and the
  // document of the rest; a text broken outside the list or inside it is no
  // document at all.
  const split = await page.evaluate((cases) => cases.map(([name, element]) => {
    const text = `<FUNCTION><ReturnValue><OPRet>1</OPRet><WareList><Wares>${element}${element}</Wares></WareList></ReturnValue></FUNCTION>`;
    const read = Xml.split(text, 'Ware', ['id', 'typeid', 'name', 'count', 'price']);
    const parsed = Xml.all(Xml.parse(text), 'Ware').map((ware) => Xml.attrs(ware, ['id', 'typeid', 'name', 'count', 'price']));
    return [name, JSON.stringify(read.items) === JSON.stringify(parsed), Xml.ok(read.doc), !!Xml.first(read.doc, 'Wares')];
  }), WARE_TEXTS);
  assert.deepEqual(split, WARE_TEXTS.map(([name]) => [name, true, true, true]));
  const broken = await page.evaluate(() => [
    '<FUNCTION><OPRet>1</OPRet><Wares><Ware id="1" typeid="1" name="x" count="1" price="1.00"/></Wares>',
    '<FUNCTION><OPRet>1</OPRet><Wares><Ware id="1" typeid="1" name="x" count="1" price="1.00"></Wares></FUNCTION>',
  ].map((text) => Xml.split(text, 'Ware', ['id', 'typeid', 'name', 'count', 'price'])));
  assert.deepEqual(broken, [null, null]);
  dropParserNotices(page);

  // Through the screen: a name with markup and white space, and a list whose
  // elements the text reader does not take, both in the grid as written.
  await clearBasket(page);
  await page.click('#typeMenu .type-btn:text-is("全部")');
  const before = (await grid(page)).wares;
  for (const [rewrite, shownName] of [
    [['name="可口可乐500ml"', 'name="可口&amp;可乐\t&lt;500ml&gt;"'], '可口&可乐 <500ml>'],
    [['count="1" price="3.00"', 'price="3.00" count="1"'], '可口可乐500ml'],
  ]) {
    await page.evaluate(([from, to]) => {
      window.__rewrite = (route, reply) => (route === '1/0' ? reply.split(from).join(to) : reply);
      Sales.loadWares();
    }, rewrite);
    try {
      const shown = (await grid(page)).wares;
      assert.equal(shown.length, before.length);
      assert.deepEqual(shown[0], { ...before[0], name: shownName });
      assert.deepEqual(shown.slice(1), before.slice(1));
    } finally {
      await page.evaluate(() => {
        window.__rewrite = null;
        Sales.loadWares();
      });
    }
  }
  assert.deepEqual((await grid(page)).wares, before);
});

test('the same ware twice is one row ×2 at twice the price; plus, minus and the selection', async () => {
  const { page } = state;
  await clearBasket(page);
  let now = await basket(page);
  assert.deepEqual([now.count, now.total, now.payEnabled], ['0', '0.00', false]);

  await takeWares(page, [['饮料', '1001', 2]]);
  now = await basket(page);
  assert.deepEqual(now.rows, [{ name: '可口可乐500ml', price: '3.00', count: '×2', selected: true }]);
  assert.deepEqual([now.count, now.total, now.payEnabled], ['2', '6.00', true]);

  await takeWares(page, [['零食', '1101', 1]]);
  now = await basket(page);
  assert.equal(now.rows.length, 2);
  assert.deepEqual(now.rows.map((row) => row.selected), [false, true], 'the taken row is selected');
  assert.deepEqual([now.count, now.total], ['3', '13.50']);

  await page.click('#basketArea .tool-btn[title="上一行"]');
  await page.click('#basketArea .row-plus');
  now = await basket(page);
  assert.deepEqual(now.rows.map((row) => [row.count, row.selected]), [['×3', true], ['×1', false]]);
  assert.equal(now.total, '16.50');

  // Minus at 1 removes the row and selects the one before it.
  await page.click('#basketArea .basket-row:nth-child(2)');
  await page.click('#basketArea .tool-btn[title="数量减一"]');
  now = await basket(page);
  assert.deepEqual(now.rows, [{ name: '可口可乐500ml', price: '3.00', count: '×3', selected: true }]);
  assert.deepEqual([now.count, now.total], ['3', '9.00']);

  await page.click('#basketArea .btn-cancel');
  now = await basket(page);
  assert.deepEqual([now.rows.length, now.count, now.total, now.payEnabled], [0, '0', '0.00', false]);
});

test('tastes: the panel\'s two empty texts, toggling in the order chosen, the name in full-width parentheses, "整单取消" hides it', async () => {
  const { page } = state;
  await clearBasket(page);
  await page.click('#basketArea .taste-tab');
  assert.equal(await page.textContent('#basketArea .taste-panel'), '请先在上方列表选择商品');

  await takeWares(page, [['奶茶', '1301', 1]]);
  const panel = page.locator('#basketArea .taste-panel .taste-btn');
  assert.deepEqual(await panel.allTextContents(), ['少糖', '半糖', '多糖', '去冰', '少冰', '常温', '加热']);
  for (const taste of ['去冰', '少糖', '半糖', '去冰']) {
    await page.click(`#basketArea .taste-btn:text-is("${taste}")`);
  }
  let now = await basket(page);
  assert.equal(now.rows[0].name, '珍珠奶茶（少糖,半糖）');
  assert.deepEqual(await page.locator('#basketArea .taste-btn[aria-pressed="true"]').allTextContents(), ['少糖', '半糖']);
  // The marks follow the selected row.
  await takeWares(page, [['奶茶', '1302', 1]]);
  assert.deepEqual(await page.locator('#basketArea .taste-btn[aria-pressed="true"]').count(), 0);
  await page.click('#basketArea .basket-row:nth-child(1)');
  assert.deepEqual(await page.locator('#basketArea .taste-btn[aria-pressed="true"]').allTextContents(), ['少糖', '半糖']);
  assert.equal(await page.evaluate(() => Sales.rows()[0].taste), '少糖,半糖');

  await page.evaluate(() => {
    window.__rewrite = (route, reply) => (route === '1/7' ? reply.replace(/taste="[^"]*"/, 'taste=""') : reply);
    Sales.loadTastes();
    window.__rewrite = null;
  });
  assert.equal(await page.textContent('#basketArea .taste-panel'), '请先至云平台中添加口味种类');
  await page.evaluate(() => Sales.loadTastes());

  await page.click('#basketArea .btn-cancel');
  now = await basket(page);
  assert.deepEqual([now.rows.length, now.tastePanelShown], [0, false]);
});

test('search: one letter asks nothing; two ask 1/5; seven hits at most, Up and Down go round, Enter takes; Space asks again; hiding', async () => {
  const { page } = state;
  await clearBasket(page);
  await page.click('#typeMenu .type-btn:text-is("全部")');
  const asked = async () => (await callsTo(page, '1/5')).length;
  const before = await asked();
  await page.focus('#searchBox');
  await page.keyboard.type('c');
  assert.equal(await asked(), before, 'a single letter searches nothing');
  assert.equal((await searchList(page)).open, false);

  await page.keyboard.type('s');
  assert.equal(await asked(), before + 1);
  assert.match((await callsTo(page, '1/5')).pop(), /<Param><QueryWare byfirstchar="cs" bybarcode=""\/><\/Param>/);
  let list = await searchList(page);
  assert.equal(list.open, true);
  assert.equal(list.hits.length, 7, 'seven of the eight first-letter and barcode hits');
  assert.deepEqual(list.hits[0], { name: '测试饮品1', price: '1.00', selected: true, out: false });
  await shoot(page, 'counter-search.png');

  const selected = async () => (await searchList(page)).hits.findIndex((hit) => hit.selected);
  await page.keyboard.press('ArrowUp');
  assert.equal(await selected(), 6, 'Up from the first goes to the last');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), 1, 'Down from the last goes to the first');
  assert.equal(await asked(), before + 1, 'Up and Down ask nothing');
  await page.keyboard.press('Enter');
  list = await searchList(page);
  assert.equal(list.open, false);
  assert.deepEqual((await basket(page)).rows.map((row) => row.name), ['测试饮品2']);

  await page.keyboard.press('Space');
  assert.equal(await asked(), before + 2, 'Space with the list closed asks again');
  assert.equal((await searchList(page)).open, true);
  assert.equal(await page.inputValue('#searchBox'), 'cs');
  await page.click('#searchList .search-hit:nth-child(3)');
  assert.deepEqual((await basket(page)).rows.map((row) => [row.name, row.count]), [['测试饮品2', '×1'], ['测试饮品3', '×1']]);

  await page.keyboard.press('Enter');
  assert.equal((await searchList(page)).open, true, 'Enter with the list closed asks again');
  await page.click('#wareArea .pager-text');
  assert.equal((await searchList(page)).open, false, 'a click outside hides the list');

  await page.fill('#searchBox', 'ks');
  await page.keyboard.press('d');
  await page.keyboard.press('Backspace');
  assert.equal((await searchList(page)).open, true);
  await page.keyboard.press('Backspace');
  assert.equal((await searchList(page)).open, false, 'one letter hides the list');
  await page.keyboard.press('s');
  assert.equal((await searchList(page)).open, true);
  await page.fill('#searchBox', '');
  assert.equal((await searchList(page)).open, false, 'an empty box hides the list');

  // A hit whose count is "0" is listed and cannot be taken.
  await clearBasket(page);
  await page.evaluate(() => {
    window.__rewrite = (route, reply) => (route === '1/5' ? reply.replace(/count="1"/, 'count="0"') : reply);
  });
  try {
    await page.fill('#searchBox', 'k');
    await page.keyboard.press('s');
    list = await searchList(page);
    assert.deepEqual(list.hits.map((hit) => hit.out), [true, false]);
    await page.keyboard.press('Enter');
    assert.equal((await searchList(page)).open, true);
    assert.deepEqual((await basket(page)).rows, []);
  } finally {
    await page.evaluate(() => { window.__rewrite = null; });
  }
  await clearBasket(page);
});

const AMOUNT_CASES = [
  // [keys, amount shown, change shown, short, "确定" enabled]  (total 12.50)
  [['2', '0'], '20', '7.50', false, true],
  [['1', '0'], '10', '-2.50', true, false],
  [['1', '2', '.', '5'], '12.5', '0.00', false, true],
  [['.', '5'], '0.5', '-12.00', true, false],
  [['1', '2', '.', '5', '0', '9'], '12.50', '0.00', false, true],
  [['1', '.', '.', '2'], '1.2', '-11.30', true, false],
  [['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'], '123456789', '123456776.50', false, true],
  [['5', 'clear', '3', '0'], '30', '17.50', false, true],
];

test('payment dialog: 12.50 due; the keypad\'s rules, the change and "确定"; Enter moves to the seat; Escape closes', async () => {
  const { page } = state;
  await clearBasket(page);
  await takeWares(page, [['零食', '1101', 1], ['方便面', '1201', 1]]);
  await page.evaluate(() => Payment.setReceiptTexts('星河网咖欢迎您', '谢谢惠顾'));
  await openPayment(page);
  assert.deepEqual(await page.evaluate(() => ({
    title: document.querySelector('#paymentDialog .receipt-title').textContent,
    tail: document.querySelector('#paymentDialog .receipt-tail').textContent,
    head: [...document.querySelectorAll('#paymentDialog th')].map((th) => th.textContent),
    rows: [...document.querySelectorAll('#paymentDialog tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
  })), {
    title: '星河网咖欢迎您', tail: '谢谢惠顾', head: ['商品名称', '数量', '小计'],
    rows: [['乐事原味薯片70g', '1', '7.50'], ['康师傅红烧牛肉面', '1', '5.00']],
  });
  let now = await payment(page);
  assert.deepEqual([now.due, now.okEnabled], ['12.50', false]);

  for (const [keys, amount, change, short, okEnabled] of AMOUNT_CASES) {
    await keypad(page, ['clear', ...keys]);
    now = await payment(page);
    assert.deepEqual([now.amount, now.change, now.short, now.okEnabled], [amount, change, short, okEnabled], keys.join(''));
    assert.equal(now.focused, 'payAmount', 'the keypad leaves the focus in the amount');
    if (amount === '20') await shoot(page, 'counter-payment.png');
  }
  // The keyboard follows the same rules.
  await keypad(page, ['clear']);
  await page.keyboard.type('.5x');
  assert.equal((await payment(page)).amount, '0.5');

  await keypad(page, ['clear', '2', '0']);
  await page.keyboard.press('Enter');
  now = await payment(page);
  assert.deepEqual([now.focused, now.change, now.okEnabled], ['paySeat', '7.50', true]);
  await keypad(page, ['1', '.', '2']);
  assert.equal((await payment(page)).seat, '1.2', 'the keypad writes into the seat now');
  assert.equal((await callsTo(page, '4/2')).length, 0);

  await closePayment(page);
  assert.equal((await basket(page)).rows.length, 2, 'closing keeps the basket');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'searchBox');
  await clearBasket(page);
});

// The two ways a cashier presses twice; each must send one checkout.
const TWICE = [
  ['a double click on "确定"', (page) => page.dblclick('#paymentDialog .pay-ok')],
  ['Enter twice on the seat', async (page) => {
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
  }],
];

for (const [name, pressTwice] of TWICE) {
  test(`${name} sends one checkout; "cb-1-1" empties the basket and shows "结账成功！"`, async () => {
    const { page } = state;
    await clearBasket(page);
    await takeWares(page, [['饮料', '1005', 2]]);
    await openPayment(page);
    await keypad(page, ['5']);
    await page.focus('#paySeat');
    await keypad(page, ['8']);
    const sent = (await callsTo(page, '4/2')).length;
    const results = await callbackCount(page, 'cb-1-1');
    await checkoutSpacing();
    await pressTwice(page);
    state.lastCheckout = Date.now();
    await waitFor('"cb-1-1"', async () => (await callbackCount(page, 'cb-1-1')) > results, SLOW);
    await waitFor('"结账成功！"', async () => (await tips(page)) === '结账成功！', SLOW);
    assert.equal((await callsTo(page, '4/2')).length, sent + 1, 'one checkout');
    assert.equal(await page.locator('#paymentDialog.is-open').count(), 0, 'the dialog closed');
    const now = await basket(page);
    assert.deepEqual([now.rows.length, now.count, now.total, now.payEnabled], [0, '0', '0.00', false]);
    await page.click('#tipsOk');
  });
}

test('a full sale with tastes: the exact checkout parameter, and the stored sale lines match the basket', async () => {
  const { page, workDir } = state;
  await clearBasket(page);
  await takeWares(page, [['奶茶', '1301', 2]]);
  await page.click('#basketArea .taste-tab');
  await page.click('#basketArea .taste-btn:text-is("少糖")');
  await page.click('#basketArea .taste-btn:text-is("去冰")');
  await takeWares(page, [['饮料', '1001', 1], ['小吃', '1403', 1]]);
  await page.click('#basketArea .taste-btn:text-is("加热")');
  await page.click('#basketArea .basket-row:nth-child(1)');
  await page.click('#typeMenu .type-btn:text-is("全部")');
  await shoot(page, 'counter-sales.png');
  const before = storedSales(workDir).length;

  await openPayment(page);
  assert.equal((await payment(page)).due, '31.00');
  await keypad(page, ['5', '0', '.', '5']);
  await page.keyboard.press('Enter');
  await keypad(page, ['1', '2']);
  await checkoutSpacing();
  await page.keyboard.press('Enter');
  state.lastCheckout = Date.now();
  await waitFor('"结账成功！"', async () => (await tips(page)) === '结账成功！', SLOW);
  await page.click('#tipsOk');

  assert.equal((await callsTo(page, '4/2')).pop(),
    '<FUNCTION><Head><MainID>4</MainID><SubID>2</SubID><RetID></RetID></Head><Param>' +
    '<Checkout SeatNo="12" TotalPrice="31.00" Pay="50.5" Change="19.50" SubOrderCount="3">' +
    '<SubOrder wareid="1301" count="2" price="10.00"/><SubOrder wareid="1001" count="1" price="3.00"/>' +
    '<SubOrder wareid="1403" count="1" price="8.00"/>' +
    '<Taste><item wareid="1301" taste="少糖,去冰"/><item wareid="1001" taste=""/>' +
    '<item wareid="1403" taste="加热"/></Taste></Checkout></Param></FUNCTION>');

  const lines = storedSales(workDir).slice(before);
  const order = /^(\d+)\(/.exec(lines[0].id)[1];
  assert.deepEqual(lines.map(({ id, wareId, wareName, count, price, remark }) => [id, wareId, wareName, count, price, remark]), [
    [`${order}(1/4)`, 1301, '珍珠奶茶', 1, 10, '少糖,去冰'],
    [`${order}(2/4)`, 1301, '珍珠奶茶', 1, 10, '少糖,去冰'],
    [`${order}(3/4)`, 1001, '可口可乐500ml', 1, 3, ''],
    [`${order}(4/4)`, 1403, '手抓饼', 1, 8, '加热'],
  ]);
  assert.deepEqual(page.errors, [], 'no script errors');
});

// A checkout the core refuses after the fact: "cb-1-1" carries its reason,
// which the cashier sees; nothing is stored and the basket stays.
test('a checkout the core refuses shows the core\'s reason and keeps the basket', async () => {
  const { page, workDir } = state;
  await clearBasket(page);
  await takeWares(page, [['饮料', '1001', 1]]);
  const before = storedSales(workDir).length;
  await checkoutSpacing();
  const accepted = await page.evaluate(() => Xml.ok(Core.checkout(Xml.element('Checkout', {
    SeatNo: '1', TotalPrice: '1e39', Pay: '1e39', Change: '0.00', SubOrderCount: '1',
  }, Xml.element('SubOrder', { wareid: '1001', count: '1', price: '3.00' }) +
    Xml.element('Taste', {}, Xml.element('item', { wareid: '1001', taste: '' }))))));
  state.lastCheckout = Date.now();
  assert.ok(accepted, 'the worker started');
  await waitFor('the refusal', async () => (await tips(page)) === '金额无效或超出范围, 结账失败', SLOW);
  assert.match(await page.getAttribute('#tipsDialog', 'class'), /tips-error/);
  await page.click('#tipsOk');
  assert.equal(storedSales(workDir).length, before);
  assert.equal((await basket(page)).rows.length, 1);
  await clearBasket(page);
  assert.deepEqual(page.errors, [], 'no script errors');
});

// ---- scanned codes ------------------------------------------------------------------

function socatPair(dir) {
  const port = path.join(dir, 'scanner-port');
  const scanner = path.join(dir, 'scanner-in');
  const child = spawn('socat', [`pty,raw,echo=0,link=${port}`, `pty,raw,echo=0,link=${scanner}`],
    { stdio: 'ignore' });
  return {
    port, scanner, child,
    ready: () => fs.existsSync(port) && fs.existsSync(scanner),
    send(text) {
      const fd = fs.openSync(scanner, 'r+');
      try {
        fs.writeSync(fd, Buffer.from(text, 'latin1'));
      } finally {
        fs.closeSync(fd);
      }
    },
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode) return resolve();
      child.once('exit', resolve);
      child.kill('SIGTERM');
    }),
  };
}

// Whether the host holds the device behind `link` open.
function holds(pid, link) {
  let device;
  try {
    device = fs.realpathSync(link);
  } catch {
    return false;
  }
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === device;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

test('a scanned code from a serial scanner reaches the basket through "cb-10"; behind the payment dialog it is ignored', async () => {
  const { page, dir, host } = state;
  await clearBasket(page);
  const pair = socatPair(dir);
  steps.push(() => pair.stop());
  await waitFor('socat\'s pty pair', pair.ready, 10000);
  // The barcode monitor (2/8, started at the café login) reopens its port
  // when the settings are saved.
  const saved = await page.evaluate((port) => {
    const config = Page.reloadSettings();
    const pos = config.getElementsByTagName('Pos')[0];
    pos.setAttribute('type', '0');
    pos.setAttribute('com', port);
    return Xml.ok(Core.setConfig(new XMLSerializer().serializeToString(config)));
  }, pair.port);
  assert.ok(saved, 'the settings were saved');
  await waitFor('the barcode monitor to open the port', () => holds(host.process.pid, pair.port), 30000);
  // Holding the port is not yet reading it: the monitor empties the port's
  // input after opening it. A code that names no ware, sent until its
  // "cb-10" comes back, shows it reads; then the count must hold still.
  const before = await callbackCount(page, 'cb-10');
  await waitFor('the barcode monitor to read', async () => {
    pair.send('0000\r');
    await new Promise((resolve) => setTimeout(resolve, 300));
    return (await callbackCount(page, 'cb-10')) > before;
  }, 30000, 0);
  let settled = -1;
  await waitFor('the probes to end', async () => {
    const now = await callbackCount(page, 'cb-10');
    const still = now === settled;
    settled = now;
    return still;
  }, 30000, 500);

  const scans = await callbackCount(page, 'cb-10');
  pair.send('6920000010011\r');
  await waitFor('the scanned cola in the basket', async () => (await basket(page)).rows.length === 1, SLOW);
  assert.equal(await callbackCount(page, 'cb-10'), scans + 1);
  assert.equal(await page.inputValue('#searchBox'), '6920000010011');
  assert.equal((await searchList(page)).open, false, 'the hit was taken at once');
  assert.deepEqual((await basket(page)).rows, [{ name: '可口可乐500ml', price: '3.00', count: '×1', selected: true }]);

  pair.send('6920000010011\n');
  await waitFor('the second scan', async () => (await basket(page)).rows[0]?.count === '×2', SLOW);

  await openPayment(page);
  const searches = (await callsTo(page, '1/5')).length;
  pair.send('6920000011018\r');
  await waitFor('"cb-10" behind the dialog', async () => (await callbackCount(page, 'cb-10')) === scans + 3, SLOW);
  assert.equal((await callsTo(page, '1/5')).length, searches, 'nothing was searched');
  assert.deepEqual((await basket(page)).rows.map((row) => [row.name, row.count]), [['可口可乐500ml', '×2']]);
  assert.equal(await page.inputValue('#searchBox'), '6920000010011');
  await closePayment(page);

  // A code whose ware's count is "0" is searched and listed, not taken.
  await page.evaluate(() => {
    window.__rewrite = (route, reply) => (route === '1/5' ? reply.replace(/count="1"/, 'count="0"') : reply);
  });
  try {
    pair.send('6920000011018\r');
    await waitFor('"cb-10"', async () => (await callbackCount(page, 'cb-10')) === scans + 4, SLOW);
    assert.equal((await callsTo(page, '1/5')).length, searches + 1);
    assert.deepEqual((await basket(page)).rows.map((row) => [row.name, row.count]), [['可口可乐500ml', '×2']]);
  } finally {
    await page.evaluate(() => { window.__rewrite = null; });
  }
  await clearBasket(page);
  assert.deepEqual(page.errors, [], 'no script errors');
});
