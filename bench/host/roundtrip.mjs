// CallFunction round trips from the page through the gateway to the core and
// back, in Debian's chromium against a headless tillora: the test reply (0/0)
// and a ware search (1/5) on the demo catalogue, after the cashier login, the
// café login, the bind and one catalogue pass. Reports p50 and p99.
//
//   node roundtrip.mjs SOURCE_DIR BINARY_DIR [CALLS]
//
// Uses the browser test's fixture (tests/host/browser) and its playwright-core.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [sourceDir, binaryDir] = process.argv.slice(2, 4).map((dir) => path.resolve(dir));
const calls = Number(process.argv[4] || 2000);
const fixture = await import(pathToFileURL(path.join(sourceDir, 'tests/host/browser/fixture.mjs')).href);
const { cleanUp, launchBrowser, makeTempDir, prepareWorkDir, startDemoServer, startHost, waitFor } = fixture;

function envelope(main, sub, param = '') {
  return `<FUNCTION><Head><MainID>${main}</MainID><SubID>${sub}</SubID><RetID></RetID></Head>` +
    (param ? `<Param>${param}</Param>` : '') + '</FUNCTION>';
}

const SESSION = [
  [[2, 4, '<LoginUser id="cashier01" pw="123456" local="0"/>'], 'cb-1-2'],
  [[2, 6, '<LoginNetbar id="10001" pw="666666"/>'], 'cb-1-3'],
  [[2, 3, '<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" barname="一楼吧台" ' +
    'barid="101" cashier="张晓梅" currentworksection="早班"/>'], null],
  [[2, 7], 'cb-8'],
];

// The calls run in the page, back to back; only their times come out.
async function timeCalls(page, request, count) {
  return page.evaluate(([xml, n]) => {
    const times = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const started = performance.now();
      if (!window.RealTimeObj.CallFunction(xml)) throw new Error('empty reply');
      times[i] = performance.now() - started;
    }
    return Array.from(times);
  }, [request, count]);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function measure(page, name, request, expected) {
  const reply = await page.evaluate((xml) => window.RealTimeObj.CallFunction(xml), request);
  if (!expected.test(reply)) throw new Error(`${name}: unexpected reply ${reply}`);
  await timeCalls(page, request, 100);  // warm-up, not counted
  const times = (await timeCalls(page, request, calls)).sort((a, b) => a - b);
  console.log(`${name}: ${calls} calls, p50 ${percentile(times, 50).toFixed(3)} ms, ` +
    `p99 ${percentile(times, 99).toFixed(3)} ms, reply ${reply.length} characters`);
}

const steps = [];
try {
  const dir = makeTempDir('tillora-roundtrip-');
  steps.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const demo = await startDemoServer(sourceDir);
  steps.push(() => demo.stop());
  const workDir = path.join(dir, 'work');
  prepareWorkDir(sourceDir, binaryDir, workDir, demo.port);
  const host = await startHost(binaryDir, workDir, { CUPS_SERVER: path.join(dir, 'no-cupsd.sock') });
  steps.push(() => host.stop());
  const browser = await launchBrowser(path.join(dir, 'profile'));
  steps.push(() => browser.close());
  const page = await browser.newPage();
  await page.goto(host.url);
  await page.locator('[data-fn="0/0"]').waitFor();
  for (const [[main, sub, param], code] of SESSION) {
    await page.evaluate((xml) => window.RealTimeObj.CallFunction(xml), envelope(main, sub, param));
    if (code) {
      await waitFor(code, () => page.locator(`#callbacks li[data-code="${code}"]`).count(), 60000);
    }
  }
  await measure(page, '0/0 test reply', envelope(0, 0), /<TestNumber>777<\/TestNumber>/);
  await measure(page, '1/5 search "kk" (demo catalogue after a sync)',
    envelope(1, 5, '<QueryWare byfirstchar="kk" bybarcode=""/>'), /<Ware /);
} finally {
  await cleanUp(steps);
}
