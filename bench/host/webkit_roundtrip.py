#!/usr/bin/python3
"""CallFunction round trips from the page in WebKitGTK, the engine of the
counter's window, as roundtrip.mjs measures them in chromium: a headless
tillora on a work directory that the demo server's cashier and café logged
into (with one catalogue pass), its test page in a GTK web view on a private
Xvfb, the test reply (0/0) and a ware search (1/5) timed in the page. Twice:
with the counter's web extension handed the gateway's address as the window
hands it (the window's path), and without it (the engine's own requests).

WebKit reports page time in whole milliseconds, so each run also gives the
mean over all its calls from one clock reading before and one after.

    webkit_roundtrip.py BUILD_DIR [CALLS]
"""
import json
import os
import subprocess
import sys
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1])
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
os.environ["TILLORA_BIN"] = os.path.join(BUILD, "bin")
os.environ["TILLORA_SOURCE_DIR"] = ROOT
sys.path.insert(0, os.path.join(ROOT, "tests", "host"))

from hostfixture import DemoServer, Host, envelope, make_workdir  # noqa: E402
from test_bridge import Page  # noqa: E402
from test_window import XDisplay  # noqa: E402

SESSION = [
    (2, 4, '<LoginUser id="cashier01" pw="123456" local="0"/>', "cb-1-2"),
    (2, 6, '<LoginNetbar id="10001" pw="666666"/>', "cb-1-3"),
    (2, 3, '<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" barname="一楼吧台" barid="101" '
           'cashier="张晓梅" currentworksection="早班"/>', None),
    (2, 7, None, "cb-8"),
]
TIMED = [
    ("0/0 test reply", envelope(0, 0), "<TestNumber>777</TestNumber>"),
    ('1/5 search "kk" (demo catalogue after a sync)', envelope(1, 5, param='<QueryWare byfirstchar="kk" bybarcode=""/>'),
     "<Ware "),
]

LISTEN = """
window.benchCallbacks = [];
RealTimeObj.SetJSCallBack(function (code) { window.benchCallbacks.push(code); });
return true;"""
WAIT_FOR = """
for (let i = 0; i < 1200; i++) {
  if (window.benchCallbacks.includes(%s)) return true;
  await new Promise((resolve) => setTimeout(resolve, 100));
}
return false;"""
TIME_CALLS = """
const xml = %s, n = %d, times = [];
const began = performance.now();
for (let i = 0; i < n; i++) {
  const started = performance.now();
  if (!RealTimeObj.CallFunction(xml)) throw new Error('empty reply');
  times.push(performance.now() - started);
}
return { times: times, total: performance.now() - began, native: typeof TilloraNativeCall === 'function' };"""


def log_in(page):
    page.run(LISTEN)
    for main, sub, param, code in SESSION:
        page.call(envelope(main, sub, param=param))
        if code and not page.run(WAIT_FOR % json.dumps(code)):
            raise RuntimeError("no %s after %d/%d" % (code, main, sub))


def percentile(ordered, p):
    return ordered[min(len(ordered) - 1, max(0, -(-p * len(ordered) // 100) - 1))]


def measure(page, path, native):
    for name, text, expected in TIMED:
        reply = page.call(text)
        if expected not in reply:
            raise RuntimeError("%s: unexpected reply %r" % (name, reply[:200]))
        page.run(TIME_CALLS % (json.dumps(text), 100))  # warm-up
        result = page.run(TIME_CALLS % (json.dumps(text), CALLS))
        if result["native"] != native:
            raise RuntimeError("%s: the page %s the web extension's call (is tillora_bridge built?)"
                               % (path, "lacks" if native else "has"))
        times = sorted(result["times"])
        print("WebKitGTK, %s: %s: %d calls, mean %.3f ms, p50 %.0f ms, p99 %.0f ms (whole ms), max %.0f ms"
              % (path, name, CALLS, result["total"] / CALLS, percentile(times, 50), percentile(times, 99), times[-1]))
        sys.stdout.flush()


def main():
    display = XDisplay()
    demo = DemoServer()
    workdir = make_workdir(demo.port)
    host = Host(workdir, "--page", "test")
    base = "http://127.0.0.1:%d%s" % (host.port, host.base)
    try:
        for path, extensions in [("window's web extension", os.path.join(BUILD, "bin", "webext")),
                                 ("engine's own requests", "-")]:
            page = Page(display, host.address, base, extensions)
            try:
                if path == "window's web extension":
                    log_in(page)
                measure(page, path, extensions != "-")
            finally:
                page.close()
    finally:
        host.stop()
        demo.stop()
        display.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
