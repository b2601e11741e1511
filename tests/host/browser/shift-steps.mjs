// What the shift tests do and read on the counter page beyond the sales
// screen: the message dialog, the handover screens' cells and money texts,
// the parameters the page sent, the demo server's record of uploads and the
// sheets a private CUPS queue finished. Builds on fixture.mjs and
// sales-fixture.mjs.
import assert from 'node:assert/strict';
import { finishedPdfs, hostServing, pdfText, stopPid, waitFor } from './fixture.mjs';
import { SLOW } from './sales-fixture.mjs';

// The open message dialog's text and classes, or null.
export async function openTips(page) {
  if (!(await page.locator('#tipsDialog.is-open').count())) return null;
  return { text: await page.textContent('#tipsText'), classes: await page.getAttribute('#tipsDialog', 'class') };
}

export async function waitForTips(page, text) {
  return waitFor(`the message "${text}"`, async () => {
    const tips = await openTips(page);
    return tips && tips.text === text ? tips : null;
  }, SLOW);
}

// Records the texts of every message from now on (a quick result may
// replace "正在打印..." before a test could look): window.__tipsSeen.
export async function seeTips(page) {
  await page.evaluate(() => {
    window.__tipsSeen = [];
    if (window.__tipsWrapped) return;
    window.__tipsWrapped = true;
    const show = Page.tips;
    Page.tips = function (kind, text, ...rest) {
      window.__tipsSeen.push(String(text));
      return show.call(this, kind, text, ...rest);
    };
  });
}

// The stock-take and handover sheets on `queue`, on A4 with the ware table,
// saved through the page's own settings document and 2/0.
export async function printSheetsOn(page, queue) {
  const saved = await page.evaluate((printer) => {
    const config = Page.reloadSettings();
    for (const [name, values] of [
      ['PanDianPrint', { Printer: printer, PrinterPaperType: 'A4纸' }],
      ['JiaoJieBanPrint', { Enable: '1', PrintWareList: '1', Printer: printer, PrinterPaperType: 'A4纸' }],
    ]) {
      const element = config.getElementsByTagName(name)[0];
      for (const [key, value] of Object.entries(values)) element.setAttribute(key, value);
    }
    return Xml.ok(Core.setConfig(new XMLSerializer().serializeToString(config)));
  }, queue);
  assert.ok(saved, 'settings saved');
}

// The PDFs the queue's cups-pdf has finished so far.
export function sheets(cups) {
  return new Set(finishedPdfs(cups.outDir));
}

// The text of a PDF finished since `known` that holds `text`.
export async function printedSheet(cups, known, text) {
  return waitFor(`a printed sheet with ${text}`, () => [...sheets(cups)].filter((file) => !known.has(file))
    .map((file) => pdfText(file)).find((content) => content.includes(text)), SLOW, 200);
}

// What the demo server keeps under /admin/ROUTE, as JSON.
export async function demoGet(demo, route) {
  const response = await fetch(`http://127.0.0.1:${demo.port}/admin/${route}`);
  assert.equal(response.status, 200);
  return response.json();
}

// The attributes of every `tag` element in an XML text, in order.
export function attrs(xml, tag) {
  const found = [];
  const pattern = new RegExp(`<${tag}\\s([^>]*?)/?>`, 'g');
  for (let match; (match = pattern.exec(xml));) {
    const entry = {};
    for (const pair of match[1].matchAll(/(\w+)="([^"]*)"/g)) entry[pair[1]] = pair[2];
    found.push(entry);
  }
  return found;
}

// "12.50" → 1250; anything but a two-decimal money text fails the test.
export function cents(text) {
  const match = /^(-?)(\d+)\.(\d\d)$/.exec(String(text).trim());
  assert.ok(match, `money text ${text}`);
  return (match[1] ? -1 : 1) * (Number(match[2]) * 100 + Number(match[3]));
}

export function money(value) {
  const sign = value < 0 ? '-' : '';
  const abs = Math.abs(value);
  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`;
}

export async function cellTexts(page, selector) {
  return page.locator(selector).evaluateAll((cells) => cells.map((c) => c.textContent));
}

export async function openCashierHandover(page) {
  await page.click('#btnCashierHandover');
  await page.locator('#handoverDialog.is-open').waitFor({ timeout: SLOW });
  await waitFor('the section\'s wares', () => page.locator('#hoNormal tr[data-ware]').count(), SLOW);
}

// Enters a counted remainder and waits until 5/3 took it: the row's sales
// column then reads `sales`.
export async function countRemainder(page, ware, odd, sales) {
  const field = `#hoNormal tr[data-ware="${ware}"] input`;
  await page.fill(field, String(odd));
  await page.press(field, 'Enter');
  await waitFor(`the remainder of ${ware} taken`, async () =>
    (await cellTexts(page, `#hoNormal tr[data-ware="${ware}"] td`))[3] === String(sales));
}

// OK on the handover's success message restarts the host (7/4): a new
// process serves the work directory and the old one ends. The new one's
// stop goes onto `steps`.
export async function restartFromSuccess(page, host, workDir, steps) {
  await page.click('#tipsOk');
  const newPid = await waitFor('a new host serving the work directory',
    () => hostServing(workDir, host.process.pid), SLOW);
  steps.push(() => stopPid(newPid));
  await waitFor('the old host to end', () => host.exited, SLOW);
}

// The page the restart reloaded from the new host, at its login. The old
// host ended under the page's open requests, so what the page reported
// then is forgotten.
export async function reloadedFromNewHost(page) {
  await waitFor('the page reloaded from the new host', async () => {
    try {
      return (await page.locator('#loginDialog.is-open').count()) > 0 &&
        (await page.evaluate(() => window.__calls.length)) > 0;
    } catch {
      return false;
    }
  }, SLOW, 200);
  page.errors.length = 0;
}
