// What the cashier is shown and charged is what the sale stores, in Debian's
// chromium against a headless tillora and the demo server: a price changed
// on the server while the ware is in the basket (and while the payment
// dialog is open), a ware taken off sale, a price the page had not yet seen
// and the core refused, a second sale inside the checkout spacing, the sales
// records opened at once, a receipt that could not print, and the page
// loaded again in the middle of the shift.
//
//   node --test counter-sale-truth.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshots of the re-priced basket and
// the receipt print failure there.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanUp, waitFor } from './fixture.mjs';
import { SLOW, callbackCount, callsTo, loggedInCounter, shoot, storedSales } from './sales-fixture.mjs';
import { attrs, openTips, seeTips, waitForTips } from './shift-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || path.join(sourceDir, 'build'));

const COLA = { id: '1001', name: '可口可乐500ml', type: '饮料' };
const SPRITE = { id: '1003', name: '雪碧500ml', type: '饮料' };
const CHECKOUT_SPACING_MS = 4500;

const steps = [];
const state = { lastCheckout: 0 };

async function admin(route, body) {
  const response = await fetch(`http://127.0.0.1:${state.demo.port}/admin/${route}`, {
    method: 'POST', body: JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${route}: ${await response.text()}`);
}

before(async () => {
  Object.assign(state, await loggedInCounter(sourceDir, binaryDir, 'tillora-counter-sale-truth-', steps));
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

// ---- the screen ----------------------------------------------------------------

async function basket(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#basketArea .basket-row')].map((row) => ({
      name: row.querySelector('.row-name').textContent,
      was: row.querySelector('.row-was')?.textContent || '',
      price: row.querySelector('.row-price').lastChild?.textContent || '',
      repriced: row.classList.contains('is-repriced'),
      gone: row.classList.contains('is-gone'),
    })),
    total: document.querySelector('#basketArea .total-sum .total-value').textContent,
    payEnabled: !document.querySelector('#basketArea .btn-pay').disabled,
    notice: document.querySelector('#basketArea .basket-notice').hidden ? ''
      : document.querySelector('#basketArea .basket-notice').textContent,
  }));
}

async function payment(page) {
  return page.evaluate(() => ({
    amount: document.getElementById('payAmount').value,
    due: document.querySelector('#paymentDialog .pay-due').textContent,
    change: document.querySelector('#paymentDialog .pay-change').textContent,
    okEnabled: !document.querySelector('#paymentDialog .pay-ok').disabled,
    notice: document.querySelector('#paymentDialog .pay-notice').hidden ? ''
      : document.querySelector('#paymentDialog .pay-notice').textContent,
    repricedRows: document.querySelectorAll('#paymentDialog tr.is-repriced').length,
    focused: document.activeElement.id,
  }));
}

async function take(page, ware, times = 1) {
  await page.click(`#typeMenu .type-btn:text-is("${ware.type}")`);
  for (let i = 0; i < times; i++) await page.click(`#wareArea .ware-btn[data-ware="${ware.id}"]`);
}

async function gridPrice(page, ware) {
  await page.click(`#typeMenu .type-btn:text-is("${ware.type}")`);
  return page.textContent(`#wareArea .ware-btn[data-ware="${ware.id}"] .ware-price`);
}

async function keypad(page, keys) {
  for (const key of keys) await page.click(`#paymentDialog .key[data-key="${key}"]`);
}

async function openPayment(page) {
  await page.keyboard.press('Control+Enter');
  await page.locator('#paymentDialog.is-open').waitFor();
}

async function spacing() {
  await waitFor('the checkout spacing', () => Date.now() - state.lastCheckout > CHECKOUT_SPACING_MS, 10000, 100);
}

// A price set on the server reaches the page with the next catalogue pass.
async function setPrice(page, ware, price) {
  await admin('ware', { goods_id: Number(ware.id), rebate: price });
  await waitFor(`the grid to show ${ware.name} at ${price}`, async () => (await gridPrice(page, ware)) === `¥${price}`,
    SLOW, 500);
}

// ---- the tests ---------------------------------------------------------------------

test('a price changed on the server re-prices the basket and the open payment dialog; the sale stores what was charged', async () => {
  const { page, workDir } = state;
  await page.evaluate(() => Sales.clear());
  await take(page, COLA, 2);
  await openPayment(page);
  await keypad(page, ['6']);
  assert.deepEqual([(await payment(page)).change, (await payment(page)).okEnabled], ['0.00', true]);

  await admin('ware', { goods_id: 1001, rebate: '3.50' });
  await waitFor('the dialog to show the new total', async () => (await payment(page)).due === '7.00', SLOW, 250);
  const dialog = await payment(page);
  assert.deepEqual([dialog.change, dialog.okEnabled, dialog.repricedRows], ['-1.00', false, 1]);
  assert.match(dialog.notice, /价格已变更/);
  const shown = await basket(page);
  assert.deepEqual(shown.rows, [{ name: COLA.name, was: '3.00', price: '3.50', repriced: true, gone: false }]);
  assert.equal(shown.total, '7.00');
  await shoot(page, 'counter-repriced-payment.png');

  // The cashier takes the new amount; the sale goes at the price shown.
  await keypad(page, ['clear', '1', '0']);
  assert.deepEqual([(await payment(page)).change, (await payment(page)).okEnabled], ['3.00', true]);
  const before = storedSales(workDir).length;
  await page.keyboard.press('Enter');
  await spacing();
  await page.keyboard.press('Enter');
  state.lastCheckout = Date.now();
  await waitForTips(page, '结账成功！');
  await page.click('#tipsOk');
  const sent = (await callsTo(page, '4/2')).at(-1);
  assert.deepEqual(attrs(sent, 'SubOrder'), [{ wareid: COLA.id, count: '2', price: '3.50' }]);
  assert.equal(attrs(sent, 'Checkout')[0].TotalPrice, '7.00');
  assert.deepEqual(storedSales(workDir).slice(before).map((line) => line.price), [3.5, 3.5]);
  assert.deepEqual((await basket(page)).rows, [], 'the marks went with the sale');
  assert.deepEqual(page.errors, []);
});

test('a ware taken off sale while in the basket is marked and blocks the payment until removed', async () => {
  const { page } = state;
  await page.evaluate(() => Sales.clear());
  await take(page, COLA);
  await take(page, SPRITE);
  await admin('ware', { goods_id: Number(SPRITE.id), is_use: 0 });
  await waitFor('the basket to mark it', async () => (await basket(page)).rows[1]?.gone, SLOW, 250);
  const marked = await basket(page);
  assert.equal(marked.payEnabled, false);
  assert.match(marked.notice, new RegExp(`已下架：${SPRITE.name}`));
  await shoot(page, 'counter-repriced-basket.png');
  await page.keyboard.press('Control+Enter');
  const refusal = await waitFor('the refusal', () => openTips(page));
  assert.match(refusal.text, new RegExp(`已下架：${SPRITE.name}`));
  assert.equal(await page.locator('#paymentDialog.is-open').count(), 0);
  await page.click('#tipsOk');

  await page.click('#basketArea .basket-row:nth-child(2)');
  await page.click('#basketArea .tool-btn[title="数量减一"]');
  const after = await basket(page);
  assert.deepEqual([after.rows.length, after.payEnabled, after.notice], [1, true, '']);
  await admin('ware', { goods_id: Number(SPRITE.id), is_use: 1 });
  await page.evaluate(() => Sales.clear());
  assert.deepEqual(page.errors, []);
});

// The page showed an old price (as between a change on the server and the
// next pass): the core refuses rather than store another figure, the page
// reads the wares again, and the dialog takes keys as soon as the message
// is closed.
test('a price the page had not yet seen: the core refuses, the dialog is re-priced and keeps the keys', async () => {
  const { page, workDir } = state;
  await page.evaluate(() => {
    Sales.clear();
    window.__rewrite = (route, reply) => (route === '1/0'
      ? reply.replace(/(<Ware id="1001" [^>]*price=")[^"]*"/, '$12.00"') : reply);
    Sales.loadWares();
    window.__rewrite = null;
  });
  await take(page, COLA);
  await openPayment(page);
  assert.equal((await payment(page)).due, '2.00');
  await keypad(page, ['2']);
  await page.keyboard.press('Enter');
  const before = storedSales(workDir).length;
  await spacing();
  await page.keyboard.press('Enter');
  state.lastCheckout = Date.now();
  const refusal = await waitFor('the refusal', async () => {
    const tips = await openTips(page);
    return tips && /tips-error/.test(tips.classes) ? tips : null;
  }, SLOW);
  assert.match(refusal.text, /价格已变更/);
  assert.equal(storedSales(workDir).length, before, 'nothing stored');
  const dialog = await payment(page);
  assert.deepEqual([dialog.due, dialog.change, dialog.okEnabled], ['3.50', '-1.50', false]);

  // Enter closes the message; the keys go to the amount again.
  await page.keyboard.press('Enter');
  await waitFor('the message to close', async () => !(await openTips(page)));
  assert.equal((await payment(page)).focused, 'payAmount');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('5');
  assert.deepEqual([(await payment(page)).amount, (await payment(page)).change], ['5', '1.50']);
  await page.keyboard.press('Escape');
  await waitFor('the dialog to close', async () => !(await page.locator('#paymentDialog.is-open').count()));
  await page.evaluate(() => Sales.clear());
  assert.deepEqual(page.errors, []);
});

test('a second sale inside the checkout spacing is held and sent by itself; the records opened at once list it', async () => {
  const { page, workDir } = state;
  await seeTips(page);
  const calls = (await callsTo(page, '4/2')).length;
  const before = storedSales(workDir).length;
  for (let sale = 0; sale < 2; sale++) {
    await page.evaluate(() => Sales.clear());
    await take(page, COLA);
    await openPayment(page);
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    if (sale === 0) await spacing();
    await page.keyboard.press('Enter');
    await waitForTips(page, '结账成功！');
    state.lastCheckout = Date.now();
    await page.click('#tipsOk');
  }
  const seen = await page.evaluate(() => window.__tipsSeen);
  assert.ok(seen.some((text) => /^正在结账\.\.\.（与上一笔结账间隔不足4秒，\d秒后自动提交）$/.test(text)), seen.join(' | '));
  assert.ok(!seen.includes('结账失败！'));
  assert.equal((await callsTo(page, '4/2')).length, calls + 2, 'no checkout was refused on the way');
  const stored = storedSales(workDir).slice(before);
  assert.equal(stored.length, 2);

  // The core's own refusal, for a caller that does not hold: why and when.
  const refused = await page.evaluate(() => {
    const param = Xml.element('Checkout', { SeatNo: '', TotalPrice: '3.50', Pay: '5', Change: '1.50', SubOrderCount: '1' },
      Xml.element('SubOrder', { wareid: '1001', count: '1', price: '3.50' }) +
      Xml.element('Taste', {}, Xml.element('item', { wareid: '1001', taste: '' })));
    const reply = Core.checkout(param);
    return { ok: Xml.ok(reply), error: Xml.errString(reply) };
  });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /4秒/);

  // At once, within the second of the sale.
  const results = await callbackCount(page, 'cb-1-6');
  await page.click('#btnSalesRecords');
  await waitFor('"cb-1-6"', async () => (await callbackCount(page, 'cb-1-6')) > results, SLOW);
  const listed = await page.evaluate(() => [...document.querySelectorAll('#recordsDialog tbody tr')]
    .map((tr) => tr.cells[0].textContent));
  assert.ok(listed.includes(stored[1].id), `${stored[1].id} among ${listed.slice(0, 5).join(', ')}`);
  await page.keyboard.press('Escape');
  await waitFor('the records closed', async () => (await page.evaluate(() => Page.openScreen)) === '');

  assert.deepEqual(page.errors, []);
});

test('a receipt that could not print: the sale is stored and the cashier is told what did not print', async () => {
  const { page, workDir } = state;
  const saved = await page.evaluate(() => {
    const config = Page.reloadSettings();
    const receipt = config.getElementsByTagName('XiaoPiaoPrint')[0];
    for (const [key, value] of Object.entries({
      Enable: '1', AutoPrint: '1', Number: '1', Printer: '无此打印机', PrinterPaperType: '58mm热敏纸',
    })) receipt.setAttribute(key, value);
    return Xml.ok(Core.setConfig(new XMLSerializer().serializeToString(config)));
  });
  assert.ok(saved);
  await page.evaluate(() => Sales.clear());
  await take(page, COLA);
  await openPayment(page);
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  const before = storedSales(workDir).length;
  await spacing();
  await page.keyboard.press('Enter');
  state.lastCheckout = Date.now();
  const told = await waitFor('the result', async () => {
    const tips = await openTips(page);
    return tips && tips.text.startsWith('结账成功！') ? tips : null;
  }, SLOW);
  assert.match(told.text, /小票/);
  assert.match(told.text, /无此打印机/);
  await shoot(page, 'counter-receipt-not-printed.png');
  await page.click('#tipsOk');
  assert.equal(storedSales(workDir).length, before + 1, 'the sale is stored');
  assert.deepEqual((await basket(page)).rows, []);
  assert.deepEqual(page.errors, []);
});

// A reload (F5, or a broken callback stream) while the keep-alive runs: the
// next pass brings no change, so the grid comes from the store at once.
test('the page loaded again mid-shift comes back to a working sales screen', async () => {
  const { page } = state;
  await page.reload();
  await page.locator('#loginDialog.is-open').waitFor({ timeout: SLOW });
  await page.fill('#loginAccount', 'cashier01');
  await page.fill('#loginPassword', '123456');
  await page.click('#btnLogin');
  await waitFor('the grid filled', () => page.locator('.ware-btn[data-ware]').count(), SLOW, 250);
  assert.equal(await callbackCount(page, 'cb-6-2'), 0, 'the wares came from the store, not from a pass');
  await page.locator('#salesScreen:not(.screen-hidden)').waitFor({ timeout: SLOW });
  await waitFor('the login dialog to close', async () => !(await page.locator('#loginDialog.is-open').count()), SLOW);
  await take(page, COLA);
  assert.equal((await basket(page)).rows.length, 1);
  await page.evaluate(() => Sales.clear());
  assert.deepEqual(page.errors, []);
});
