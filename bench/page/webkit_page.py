#!/usr/bin/python3
# The sales screen's measurements in WebKitGTK, the engine of the counter's
# window: a GTK window with one web view (as tillora's) opens the counter
# page of a headless tillora whose bar is bound, logs the cashier in, waits
# for the catalogue, then times in the page, as page_bench.mjs does in
# chromium, a key release in the search box to the result list drawn and a
# ware button click to the basket drawn, each event first as it comes (the
# wait for the 60 Hz clock included), then dispatched at the start of a
# frame (the work until that frame is drawn). The events are dispatched by
# the page's own script (WebKitGTK has no remote input here); the clock
# starts at the first listener either way. Prints one JSON line with the
# samples.
#
#   webkit_page.py URL RUNS PACE_MS EXT_DIR   (under an X display; PACE_MS:
#                                             the pause between events; EXT_DIR:
#                                             the window's web extension folder)
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
from counter_view import counter_view  # noqa: E402

LOGIN = {"account": "cashier01", "password": "123456"}
PATIENCE_S = 600

# Runs in the page; resolves to the samples as JSON text.
MEASURE = r"""
// The end of the frame: a task queued from the frame's animation callback
// runs once that frame's rendering update (layout and paint) is done. Not a
// MessageChannel as in chromium: WebKit passes every port message through
// its network process, and ports left open make each later one slower, so
// the figures crept up run after run (12 to 39 ms over 5,600 samples).
const frameEnd = (resolve) => setTimeout(() => resolve(performance.now()), 0);
const frame = () => new Promise((resolve) => requestAnimationFrame(() => frameEnd(resolve)));
// The same event dispatched at the start of a frame (from its animation
// callback), so that frame draws it: what the page, the gateway and the core
// cost until the change is drawn, without the wait for the 60 Hz clock;
// chromium's unthrottled frames measure the same.
const inFrame = (dispatch) => new Promise((resolve) => requestAnimationFrame(() => {
  dispatch();
  frameEnd(resolve);
}));
// The end of the frame that draws what `dispatch` did, dispatched as it comes
// ('clock') or at the start of a frame ('inFrame').
const drawnAfter = (timing, dispatch) => {
  if (timing === 'inFrame') return inFrame(dispatch);
  dispatch();
  return frame();
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const probe = (type, selector) => {
  const state = { began: 0, script: 0 };
  window.addEventListener(type, (e) => {
    if (e.target.closest && e.target.closest(selector)) state.began = performance.now();
  }, true);
  window.addEventListener(type, (e) => {
    if (e.target.closest && e.target.closest(selector)) state.script = performance.now() - state.began;
  });
  return state;
};
const out = { search: [], ware: [], searchInFrame: [], wareInFrame: [] };
const box = document.getElementById('searchBox');
box.focus();
const texts = [['c', 's'], ['cs', 's'], ['css', 'p'], ['cssp', '0'], ['k', 'k'], ['k', 's'], ['z', 'q'],
  ['692000001001', '1']];
const keys = probe('keyup', '#searchBox');
for (const timing of ['clock', 'inFrame']) {
  for (let i = 0; i < runs + 20; i++) {
    const [start, key] = texts[i % texts.length];
    box.value = start + key;
    const code = /\d/.test(key) ? 'Digit' + key : 'Key' + key.toUpperCase();
    const press = () => {
      box.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true }));
      box.dispatchEvent(new KeyboardEvent('keyup', { key, code, bubbles: true }));
    };
    const drawn = await drawnAfter(timing, press);
    if (start + key !== 'zq' && !document.querySelectorAll('#searchList .search-hit').length) {
      throw new Error('no hits drawn for ' + start + key);
    }
    const sample = { script: keys.script, drawn: drawn - keys.began };
    if (i >= 20) (timing === 'clock' ? out.search : out.searchInFrame).push(sample);
    await pause(pace);
  }
}
box.value = '';
Search.close();
Sales.clear();
Sales.showType('0');
const buttons = [...document.querySelectorAll('#wareArea .ware-btn[data-ware]')].slice(0, 12);
const clicks = probe('click', '#wareArea .ware-btn');
for (const timing of ['clock', 'inFrame']) {
  for (let i = 0; i < runs + 20; i++) {
    const click = () => buttons[i % buttons.length].dispatchEvent(
      new MouseEvent('click', { bubbles: true, cancelable: true }));
    const drawn = await drawnAfter(timing, click);
    const sample = { script: clicks.script, drawn: drawn - clicks.began };
    if (i >= 20) (timing === 'clock' ? out.ware : out.wareInFrame).push(sample);
    if ((i + 1) % 25 === 0) Sales.clear();
    await pause(pace);
  }
}
Sales.clear();
return JSON.stringify(out);
"""

LOGGED_IN = """
return !!document.querySelector('#salesScreen:not(.screen-hidden)') &&
  document.querySelectorAll('.ware-btn[data-ware]').length > 0;
"""


class Bench:
    def __init__(self, url, runs, pace, extensions):
        self.runs = runs
        self.pace = pace
        self.result = None
        self.error = None
        self.window = Gtk.Window(title="Marrowick 2.0")
        self.window.set_default_size(1024, 768)
        self.view = counter_view(extensions, url[:url.index("/res/") + 1])
        self.window.add(self.view)
        self.window.show_all()
        self.view.connect("load-changed", self.on_load)
        self.view.load_uri(url)
        GLib.timeout_add_seconds(PATIENCE_S, self.give_up)
        self.loaded = False

    def call(self, body, arguments, done):
        def finished(view, result):
            try:
                value = view.call_async_javascript_function_finish(result)
                done(value.to_string() if value.is_string() else value.to_boolean())
            except GLib.Error as error:
                self.fail(error.message)

        self.view.call_async_javascript_function(
            body, -1, GLib.Variant("a{sv}", arguments), None, None, None, finished)

    def on_load(self, view, event):
        if event != WebKit2.LoadEvent.FINISHED or self.loaded:
            return
        self.loaded = True
        GLib.timeout_add(200, self.log_in)

    def log_in(self):
        def shown(open_):
            if not open_:
                GLib.timeout_add(200, self.log_in)
                return
            self.call("""
                document.getElementById('loginAccount').value = account;
                document.getElementById('loginPassword').value = password;
                document.getElementById('btnLogin').click();
                return true;
            """, {"account": GLib.Variant("s", LOGIN["account"]),
                  "password": GLib.Variant("s", LOGIN["password"])}, lambda _: self.wait_for_wares())

        self.call("return !!document.querySelector('#loginDialog.is-open');", {}, shown)
        return False

    def wait_for_wares(self):
        def checked(ready):
            if ready:
                # The catalogue pass ends with materials after the screen shows.
                GLib.timeout_add_seconds(3, self.measure)
            else:
                GLib.timeout_add(250, self.wait_for_wares)

        self.call(LOGGED_IN, {}, checked)
        return False

    def measure(self):
        def measured(text):
            self.result = text
            Gtk.main_quit()

        self.call(MEASURE, {"runs": GLib.Variant("i", self.runs), "pace": GLib.Variant("i", self.pace)}, measured)
        return False

    def fail(self, message):
        self.error = message
        Gtk.main_quit()

    def give_up(self):
        self.fail("timed out")
        return False


def main():
    url, runs, pace, extensions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    bench = Bench(url, runs, pace, extensions)
    Gtk.main()
    if bench.error:
        print(f"webkit_page: {bench.error}", file=sys.stderr)
        return 1
    print(bench.result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
