// A handover with the server gone, in Debian's chromium against a headless
// tillora and the demo server: the handover is stored and says it waits to
// be sent, the status bar counts it, the restarted counter logs in offline
// with its cashier everywhere and refuses a second handover, and once the
// server is back and the cashier logs in online the waiting handover is
// sent and the count goes.
//
//   node --test counter-offline-handover.test.mjs   (TILLORA_SOURCE_DIR, TILLORA_BINARY_DIR)
//
// TILLORA_SCREENSHOTS=DIR keeps the screenshots of the result and the
// status bar there.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { cleanUp, hostServing, startDemoServer, stopPid, waitFor } from './fixture.mjs';
import {
  CASHIER, SLOW, logIn, loggedInCounter, openCounter, shoot, startCounterHost,
} from './sales-fixture.mjs';
import {
  demoGet, openCashierHandover, openTips, reloadedFromNewHost, restartFromSuccess,
} from './shift-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(process.env.TILLORA_SOURCE_DIR || path.join(here, '../../..'));
const binaryDir = path.resolve(process.env.TILLORA_BINARY_DIR || path.join(sourceDir, 'build'));

const CASHIER_NAME = '张晓梅';   // the demo server's name of cashier01
const REFUSED = '本地有未提交的交班记录，暂时不能交班，请稍后再试或检查网络情况';

const steps = [];
const state = {};

before(async () => {
  Object.assign(state, await loggedInCounter(sourceDir, binaryDir, 'tillora-counter-offline-', steps));
});

after(() => cleanUp(steps));
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => cleanUp(steps).finally(() => process.exit(1)));
}

async function unsent(page) {
  return page.evaluate(() => {
    const shown = document.getElementById('statusUnsent');
    return shown.hidden ? '' : shown.textContent;
  });
}

// The handover with the figures even; the result message once it is not
// the progress message any more.
async function handOver(page) {
  await page.fill('#hoActive', '0');
  await page.fill('#hoUpload', await page.textContent('#hoOdd'));
  await page.click('#hoSubmit');
  await page.locator('#confirmDialog.is-open').waitFor();
  await page.click('#confirmYes');
  return waitFor('"cb-1-4"', async () => {
    const shown = await openTips(page);
    return shown && shown.text !== '正在提交交接班....' ? shown : null;
  }, SLOW);
}

test('with the server gone a handover is stored, says it waits to be sent, and the status bar counts it', async () => {
  const { page, demo } = state;
  assert.equal(await unsent(page), '');
  state.port = demo.port;
  await demo.stop();
  await openCashierHandover(page);
  state.pre = await page.textContent('#hoPre');
  const result = await handOver(page);
  assert.match(result.classes, /tips-succ/);
  assert.match(result.text, /^交班成功/);
  assert.match(result.text, /网络恢复后/);
  assert.equal(await unsent(page), '待上传交班：1');
  await shoot(page, 'counter-offline-handover.png');
  await restartFromSuccess(page, state.host, state.workDir, steps);
});

test('the restarted counter logs in offline: the cashier everywhere, the waiting handover counted, a second refused', async () => {
  const { page } = state;
  await reloadedFromNewHost(page);
  await page.fill('#loginAccount', CASHIER.account);
  await page.fill('#loginPassword', CASHIER.password);
  await page.click('#btnLogin');
  await page.locator('#confirmDialog.is-open').waitFor({ timeout: SLOW });
  assert.equal(await page.textContent('#confirmText'), '暂时无法连接到云平台，是否尝试本地登录？');
  await page.click('#confirmYes');
  await page.locator('#salesScreen:not(.screen-hidden)').waitFor({ timeout: SLOW });
  await waitFor('the login dialog to close', async () => !(await page.locator('#loginDialog.is-open').count()), SLOW);

  assert.match(await page.textContent('#statusText'), new RegExp(`\\| ${CASHIER_NAME}$`));
  assert.equal(await page.textContent('#lockCashier'), CASHIER_NAME);
  await waitFor('the waiting handover counted', async () => (await unsent(page)) === '待上传交班：1', SLOW);
  await shoot(page, 'counter-offline-status.png');

  await page.click('#btnMaterialHandover');
  await page.locator('#materialDialog.is-open').waitFor({ timeout: SLOW });
  assert.equal(await page.inputValue('#mtPerson'), CASHIER_NAME);
  await waitFor('the materials', () => page.locator('#mtTable tr[data-row]').count(), SLOW);
  await page.click('#mtClose');

  await openCashierHandover(page);
  assert.equal(await page.textContent('#hoCashier'), CASHIER_NAME);
  const refused = await handOver(page);
  assert.equal(refused.text, REFUSED);
  await page.click('#tipsOk');
  await page.click('#hoClose');
  assert.deepEqual(page.errors, []);
});

test('with the server back an online login sends the waiting handover and the count goes', async () => {
  const { workDir, browser } = state;
  const demo = await startDemoServer(sourceDir, state.port);
  steps.push(() => demo.stop());
  const old = hostServing(workDir);
  await stopPid(old);
  const host = await startCounterHost(binaryDir, workDir);
  steps.push(() => host.stop());
  const page = await openCounter(browser, host.url);
  await logIn(page);
  const upload = await waitFor('the waiting handover sent',
    async () => (await demoGet(demo, 'uploads')).accepted.cashier.at(-1), SLOW, 500);
  assert.equal(upload.handover.pre_shelve, state.pre);
  await waitFor('the count to go', async () => (await unsent(page)) === '', SLOW, 500);
  assert.deepEqual(page.errors, []);
});
