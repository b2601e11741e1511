"""A smoke test of the counter page in the real window: a real `tillora` on
an Xvfb display of its own, the demo inventory server and a private CUPS
queue that prints to PDF. The cashier logs in and sells one ware with the
keyboard alone (xdotool); the receipt must reach the queue and the sale line
the café bar's store file.

Before the window starts, pexlunectl does what a first start's login, café
verification and choice of bar leave behind (the work directory bound to the
café's first bar) and switches the receipt printer on in the settings.

The page says nothing on its output, so what it shows is read from the
screen: while a dialog is open the page behind it is dimmed, so the status
bar at the bottom of the window is light only when no dialog is open.

Environment (set by CTest): TILLORA_BIN and TILLORA_SOURCE_DIR as for the
other host tests. TILLORA_WINDOW_SCREENSHOT_DIR, when set, is a folder to keep
screenshots of the sale in (counter-window-*.png).
"""

import glob
import json
import os
import queue
import re
import shutil
import sqlite3
import subprocess
import tempfile
import threading
import unittest

from hostfixture import PEXLUNECTL, SOURCE, DemoServer, envelope
from test_window import TILLORA, DisplayTestCase, Host, make_workdir, wait_for

SCREENSHOT_DIR = os.environ.get("TILLORA_WINDOW_SCREENSHOT_DIR", "")
CUPS_FIXTURE = os.path.join(SOURCE, "tests", "grid", "cups_fixture.sh")

# A login with a whole catalogue pass, a print job: guards against a hang,
# no step is timed.
SLOW = 180.0

QUEUE = "TilloraWindow"
CASHIER = ("cashier01", "123456")
CAFE = ("10001", "666666")
BAR = ("101", "一楼吧台")
RECEIPT = {"Enable": "1", "AutoPrint": "1", "Number": "1", "title": "星河网咖欢迎您", "tail": "谢谢惠顾",
           "FontSize": "9", "Printer": QUEUE, "PrinterPaperType": "58mm热敏纸"}

# The ware sold, found by its first letters (its only hit), and the amount paid.
LETTERS = "kkkl"
SALE_LINE = (1001, "可口可乐500ml", 1, 3.0)
PAID = "50"

# How much lighter the status bar is with no dialog over it: the main
# layer darkens it by about half.
UNCOVERED = 0.2


class Cups:
    """A private scheduler with one cups-pdf queue (tests/grid/cups_fixture.sh),
    in a folder of its own that the filters, running as another user, can
    reach."""

    def __init__(self, queue_name):
        self.dir = tempfile.mkdtemp(prefix="tillora-cups-")
        started = subprocess.run([CUPS_FIXTURE, "start", self.dir, queue_name],
                                 capture_output=True, text=True, timeout=SLOW)
        if started.returncode != 0:
            self.stop()
            raise RuntimeError("cups_fixture.sh start failed: %s" % started.stderr)
        self.socket = started.stdout.strip().splitlines()[-1]

    def finished_pdfs(self):
        """The PDFs cups-pdf has written to their end."""
        done = []
        for path in sorted(glob.glob(os.path.join(self.dir, "out", "*.pdf"))):
            with open(path, "rb") as f:
                if f.read().rstrip().endswith(b"%%EOF"):
                    done.append(path)
        return done

    def submitted(self):
        """The documents the scheduler accepted, as they were sent."""
        return sorted(glob.glob(os.path.join(self.dir, "spool", "d*-001")))

    def stop(self):
        subprocess.run([CUPS_FIXTURE, "stop", self.dir], capture_output=True, timeout=SLOW)


class Pexlunectl:
    """pexlunectl on a work directory, given one envelope at a time; the
    callbacks that come meanwhile are kept for `callback`."""

    def __init__(self, workdir):
        self.process = subprocess.Popen([PEXLUNECTL, "--workdir", workdir], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.records = queue.Queue()
        self.callbacks = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.records.put(json.loads(line))

    def _next(self):
        try:
            return self.records.get(timeout=SLOW)
        except queue.Empty:
            raise AssertionError("pexlunectl went quiet") from None

    def call(self, main, sub, param=None):
        """The reply; it must report success."""
        self.process.stdin.write(envelope(main, sub, param=param) + "\n")
        self.process.stdin.flush()
        while True:
            record = self._next()
            if record["type"] != "reply":
                self.callbacks.append(record)
            elif "<OPRet>1</OPRet>" not in record["text"]:
                raise AssertionError("%d/%d failed: %s" % (main, sub, record["text"]))
            else:
                return record["text"]

    def callback(self, code):
        """The payload of the next callback `code`; its `ret` must be 1."""
        while True:
            for record in self.callbacks:
                if record["type"] == "callback" and record["code"] == code:
                    self.callbacks.remove(record)
                    if attribute(record["payload"], "ret") != "1":
                        raise AssertionError("%s failed: %s" % (code, record["payload"]))
                    return record["payload"]
            self.callbacks.append(self._next())

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(SLOW)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def attribute(xml, name):
    """The value of the first attribute `name` in `xml`, as it is written."""
    match = re.search(r'\s%s="([^"]*)"' % name, xml)
    return match.group(1) if match else None


def set_attributes(xml, element, values):
    """`xml` with these attributes set on its first `element`."""
    tag = re.search(r"<%s(?=[\s/>])[^>]*>" % element, xml)
    if not tag:
        raise AssertionError("the settings have no %s" % element)
    text = tag.group(0)
    for name, value in values.items():
        pair = ' %s="%s"' % (name, value.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;"))
        existing = re.compile(r'\s%s="[^"]*"' % name)
        if existing.search(text):
            text = existing.sub(lambda _: pair, text, count=1)
        else:
            text = re.sub(r"\s*(/?)>$", lambda m: pair + m.group(1) + ">", text)
    return xml[:tag.start()] + text + xml[tag.end():]


def bind_and_enable_receipts(workdir):
    """The café bar bound as the page's bar dialog saves it, then the
    receipt printer switched on, as the settings screen saves it."""
    ctl = Pexlunectl(workdir)
    try:
        ctl.call(2, 4, '<LoginUser id="%s" pw="%s" local="0"/>' % CASHIER)
        ctl.callback("cb-1-2")
        ctl.call(2, 6, '<LoginNetbar id="%s" pw="%s"/>' % CAFE)
        cafe = ctl.callback("cb-1-3")
        ctl.call(2, 3, '<SaveNetbarLogin id="%s" pw="%s" netbarname="%s" barname="%s" barid="%s" cashier="%s" '
                 'currentworksection="%s"/>'
                 % (CAFE[0], CAFE[1], attribute(cafe, "netbarname"), BAR[1], BAR[0], attribute(cafe, "cashier"),
                    attribute(cafe, "currentworksection")))
        settings = re.search(r"<Config[\s>].*</Config>", ctl.call(2, 1), re.S).group(0)
        # One envelope a line: the document's own line breaks go.
        ctl.call(2, 0, set_attributes(settings.replace("\r\n", ""), "XiaoPiaoPrint", RECEIPT))
    finally:
        ctl.close()


def stored_sales(workdir):
    """The sale lines of the café bar's store file, oldest first."""
    path = os.path.join(workdir, "%s-%s.dat" % (CAFE[0], BAR[0]))
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=SLOW)
    try:
        return db.execute("select wareId, wareName, count, price from tbSalesWare order by rowid").fetchall()
    finally:
        db.close()


class CounterHost(Host):
    """`tillora` on the counter page, the window's own page, with more
    environment (the test helper's Host shows the developer test page)."""

    def __init__(self, display, root, name, workdir, env):
        self.display = display
        self.workdir = workdir
        self.out_path = os.path.join(root, name + "-stdout.txt")
        self.err_path = os.path.join(root, name + "-stderr.txt")
        env = dict(display.env, XDG_CACHE_HOME=self.cache_home(root), XDG_DATA_HOME=os.path.join(root, "data"),
                   **env)
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([TILLORA, "--workdir", workdir], stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, env=env)


class CounterSaleTest(DisplayTestCase):
    """Login, one sale and its receipt, through the window."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Class cleanups run, newest first, even when a later step of this
        # set-up fails: the host stops before the servers it talks to, the
        # display and the temporary folder go last.
        cls.addClassCleanup(super().tearDownClass)
        cls.demo = DemoServer()
        cls.addClassCleanup(cls.demo.stop)
        cls.cups = Cups(QUEUE)
        cls.addClassCleanup(cls.cups.stop)
        cls.addClassCleanup(cls.stop_hosts)
        cls.workdir = make_workdir(os.path.join(cls.root, "work"))
        config = os.path.join(cls.workdir, "ClientConfig.xml")
        with open(config, encoding="utf-8") as f:
            text = f.read()
        with open(config, "w", encoding="utf-8") as f:
            f.write(text.replace("127.0.0.1:18080", "127.0.0.1:%d" % cls.demo.port))
        bind_and_enable_receipts(cls.workdir)

    @classmethod
    def tearDownClass(cls):
        pass  # done by the class cleanups

    @classmethod
    def stop_hosts(cls):
        for host in cls.hosts:
            host.stop()

    # ---- the screen

    def frame(self):
        """The window's pixels (raw RGB) as the screen shows them now."""
        x, y, width, height = self.display.geometry(self.window)
        return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                               "+repage", "-depth", "8", "rgb:-"], env=self.display.env, capture_output=True,
                              check=True, timeout=SLOW).stdout

    def status_bar_lightness(self):
        """How light (0 to 1) the status bar's bottom left corner is."""
        x, y, width, height = self.display.geometry(self.window)
        pixel = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x + 4, y + height - 4),
                                "-depth", "8", "rgb:-"], env=self.display.env, capture_output=True, check=True,
                               timeout=SLOW).stdout
        return sum(pixel[:3]) / (3 * 255.0)

    def keep_screenshot(self, name, before):
        """Saves the window once the page has changed from `before` and the
        picture has settled (a blinking caret takes turns between two)."""
        if not SCREENSHOT_DIR:
            return
        seen = [before]

        def settled():
            seen.append(self.frame())
            return seen[-1] != before and seen[-1] in seen[-3:-1]

        wait_for(settled, timeout=30, step=0.25)
        _, _, width, height = self.display.geometry(self.window)
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgb:-",
                        os.path.join(SCREENSHOT_DIR, name)], input=seen[-1], check=True, timeout=SLOW)

    def frame_if_kept(self):
        return self.frame() if SCREENSHOT_DIR else None

    def wait_lightness(self, predicate, what, host):
        if not wait_for(lambda: predicate(self.status_bar_lightness()), timeout=SLOW, step=0.2):
            raise AssertionError("%s; host output:\n%s" % (what, host.output()))

    # ---- the test

    def test_login_and_one_sale_print_the_receipt_and_store_the_sale(self):
        host = CounterHost(self.display, self.root, "counter", self.workdir, {"CUPS_SERVER": self.cups.socket})
        self.hosts.append(host)
        self.window = host.wait_shown()
        # The login dialog is open from the first picture on.
        self.assertTrue(self.display.screenshot(self.window, os.path.join(self.root, "login.png")),
                        "the page was never drawn")
        covered = self.status_bar_lightness()

        self.display.xdotool("windowfocus", "--sync", self.window)
        # The account field has the focus; its list button is out of the
        # tab order, so Tab goes on to the password.
        before = self.frame_if_kept()
        self.display.xdotool("type", "--delay", 30, CASHIER[0])
        self.display.xdotool("key", "Tab")
        self.display.xdotool("type", "--delay", 30, CASHIER[1])
        self.keep_screenshot("counter-window-login.png", before)
        self.display.xdotool("key", "Return")
        # The café login and the catalogue pass follow by themselves; the
        # login dialog closes on the sales screen at the end.
        self.wait_lightness(lambda now: now > covered + UNCOVERED, "the sales screen never came free", host)
        sales_screen = self.status_bar_lightness()
        self.assertEqual(stored_sales(self.workdir), [])

        # With no dialog open every key goes to the search box; Return takes
        # the selected (first) hit into the basket.
        before = self.frame_if_kept()
        self.display.xdotool("type", "--delay", 60, LETTERS)
        self.display.xdotool("key", "Return")
        self.keep_screenshot("counter-window-basket.png", before)

        self.display.xdotool("key", "ctrl+Return")
        self.wait_lightness(lambda now: now < sales_screen - UNCOVERED, "the payment dialog never opened", host)
        before = self.frame_if_kept()
        self.display.xdotool("type", "--delay", 60, PAID)
        self.keep_screenshot("counter-window-payment.png", before)
        # The first Return moves on to the seat, the second pays.
        before = self.frame_if_kept()
        self.display.xdotool("key", "--delay", 100, "Return", "Return")

        self.assertTrue(wait_for(lambda: stored_sales(self.workdir), timeout=SLOW),
                        "no sale was stored; host output:\n%s" % host.output())
        self.assertEqual(stored_sales(self.workdir), [SALE_LINE])
        self.assertTrue(wait_for(self.cups.finished_pdfs, timeout=SLOW), "no receipt reached the PDF queue")
        self.keep_screenshot("counter-window-sold.png", before)
        # cups-pdf's rendering may lose the character map of some digits; the
        # document the queue accepted keeps every character.
        sent = subprocess.run(["pdftotext", "-layout", self.cups.submitted()[0], "-"], capture_output=True,
                              text=True, timeout=SLOW).stdout
        self.assertIn(RECEIPT["title"], sent)
        self.assertRegex(sent, r"%s\s+1\s+3\.00" % re.escape(SALE_LINE[1]))
        self.assertIsNone(host.process.poll(), "the host ended")


def setUpModule():
    path = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin"
    missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert", "cupsd", "pdftotext")
               if not shutil.which(tool, path=path)]
    if missing:
        raise RuntimeError("the counter window test needs %s (packages xvfb, xdotool, x11-utils, imagemagick, "
                           "cups, printer-driver-cups-pdf, poppler-utils)" % ", ".join(missing))
    for program in (TILLORA, PEXLUNECTL, CUPS_FIXTURE):
        if not os.access(program, os.X_OK):
            raise RuntimeError("%s is missing (TILLORA_BIN, TILLORA_SOURCE_DIR)" % program)


if __name__ == "__main__":
    unittest.main()
