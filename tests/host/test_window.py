"""Window tests of the host program: a real `tillora --page test` on an Xvfb
display of its own, driven with xdotool (real pointer and key events through
XTEST) and watched with xwininfo and xprop. The developer test page logs each
key and mouse event it receives as a "TEST-EVENT ..." console line, which the
host copies to its output; what the page saw is read from there.

No window manager runs: GDK moves and resizes the frameless window itself, and
the window manager's close request is sent as the WM_DELETE_WINDOW client
message it would send.

Environment (set by CTest): TILLORA_BIN, the build's bin folder with
`tillora`, the core and a work directory's files; TILLORA_FAKE_CORE_DIR, the
fake cores built by window.cmake. TILLORA_WINDOW_SCREENSHOT, when set, is a
PNG file to save the window showing the test page in.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.request

BIN = os.environ.get("TILLORA_BIN", "")
TILLORA = os.path.join(BIN, "tillora")
FAKE_CORE_DIR = os.environ.get("TILLORA_FAKE_CORE_DIR", "")
SCREENSHOT = os.environ.get("TILLORA_WINDOW_SCREENSHOT", "")

TITLE_PATTERN = r"^Marrowick 2\.0$"
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1000
OLD_BROWSER_TEXT = "程序运行需要IE7或IE7以上浏览器支持, 请升级IE浏览器!"
CORE_FAILED_TEXT = "Cannot load core module!"

# Guards against a hang; no test asserts how long a step took.
PATIENCE = 60.0

# A point on the test page where a click does nothing but reach the page (the
# reply panel's text), for window coordinates of the 1024x768 window.
QUIET_POINT = (780, 250)


def wait_for(predicate, timeout=PATIENCE, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class XDisplay:
    """An Xvfb server on the first free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    def run(self, *args, check=True):
        result = subprocess.run([str(a) for a in args], env=self.env, capture_output=True, text=True,
                                timeout=PATIENCE)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def info(self, window):
        """xwininfo's answer as a dict: x, y, width, height, viewable."""
        text = self.run("xwininfo", "-id", window, check=False)

        def number(label):
            match = re.search(r"%s:\s+(-?\d+)" % label, text)
            return int(match.group(1)) if match else None

        return {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
                "width": number("Width"), "height": number("Height"),
                "viewable": "Map State: IsViewable" in text}

    def geometry(self, window):
        info = self.info(window)
        return (info["x"], info["y"], info["width"], info["height"])

    def stacking(self):
        """The root's children, top-most first (as xwininfo lists them)."""
        text = self.run("xwininfo", "-root", "-children")
        return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", text, re.M)]

    def press_and_drag(self, window, x, y, dx, dy):
        """A left press at (x, y) in window coordinates, dragged by (dx, dy)."""
        left, top, _, _ = self.geometry(window)
        sx, sy = left + x, top + y
        self.xdotool("mousemove", sx, sy, "mousedown", 1,
                     "mousemove", sx + dx // 2, sy + dy // 2,
                     "mousemove", sx + dx, sy + dy, "mouseup", 1)

    def click(self, window, x, y, button=1, repeat=1):
        left, top, _, _ = self.geometry(window)
        self.xdotool("mousemove", left + x, top + y,
                     "click", "--repeat", repeat, "--delay", 60, button)

    def send_delete_window(self, window):
        """What a window manager sends when the user closes a window."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.name.encode())
        if not display:
            raise RuntimeError("cannot open %s" % self.name)
        event = XEvent()
        message = event.xclient
        message.type = 33  # ClientMessage
        message.send_event = 1
        message.display = display
        message.window = window
        message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        message.format = 32
        message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        message.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
        xlib.XCloseDisplay(display)

    def screenshot(self, window, path):
        """Saves the window as PNG once the page is drawn in it: the view
        first paints a little after the window maps."""
        x, y, width, height = self.geometry(window)

        def drawn():
            self.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                     "+repage", path)
            return int(self.run("identify", "-format", "%k", path)) > 16

        return wait_for(drawn, step=0.2)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def proc_files(name):
    """(pid, contents) of /proc/PID/`name` for every process that can be read."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/%s" % (entry, name), "rb") as f:
                yield int(entry), f.read()
        except OSError:
            continue


def processes_with(marker):
    """The processes whose environment holds `marker` (bytes)."""
    return [pid for pid, environment in proc_files("environ") if marker in b"\0" + environment]


def children_of(parent):
    """The processes whose parent is `parent`."""
    return [pid for pid, stat in proc_files("stat") if int(stat.rsplit(b")", 1)[-1].split()[1]) == parent]


def make_workdir(folder):
    """A work directory as an installation has it (scripts/make-workdir.sh)."""
    os.makedirs(folder)
    shutil.copy(os.path.join(BIN, "ClientConfig.xml"), folder)
    shutil.copytree(os.path.join(BIN, "templates"), os.path.join(folder, "templates"))
    return folder


class Host:
    """A `tillora --page test` process; both output streams go to files, so a
    look at them after seeing something on the screen holds all the host
    wrote before it."""

    def __init__(self, display, root, name, workdir, program=TILLORA):
        self.display = display
        self.workdir = os.path.join(root, workdir)
        if not os.path.isdir(self.workdir):
            make_workdir(self.workdir)
        self.out_path = os.path.join(root, name + "-stdout.txt")
        self.err_path = os.path.join(root, name + "-stderr.txt")
        env = dict(display.env, XDG_CACHE_HOME=self.cache_home(root), XDG_DATA_HOME=os.path.join(root, "data"))
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([program, "--workdir", self.workdir, "--page", "test"],
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)

    @staticmethod
    def cache_home(root):
        return os.path.join(root, "cache")

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def output(self):
        return self.stdout() + self.stderr()

    def events(self, output=None):
        """What the page logged, in order. The browser engine may put the
        console lines on either stream, so each stream is read on its own."""
        if output is not None:
            return re.findall(r"TEST-EVENT (.+?)\s*$", output, re.M)
        return self.events(self.stdout()) + self.events(self.stderr())

    def find_window(self, visible=True):
        args = ["search", "--all", "--pid", self.process.pid, "--name", TITLE_PATTERN]
        if visible:
            args.insert(1, "--onlyvisible")
        found = self.display.run("xdotool", *args, check=False).split()
        return int(found[0]) if found else None

    def visible_windows(self):
        """Every mapped window of this process, whatever its title."""
        found = self.display.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 self.process.pid, "--name", ".*", check=False)
        return [int(w) for w in found.split()]

    def wait_shown(self):
        window = wait_for(self.find_window)
        if not window:
            raise AssertionError("the window never showed; output:\n%s" % self.output())
        return window

    def wait_event(self, text, count=1):
        if not wait_for(lambda: self.events().count(text) >= count):
            raise AssertionError("the page never logged %r; it logged %r" % (text, self.events()))

    def wait_exit(self):
        try:
            return self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            if self.wait_exit() is None:
                self.process.kill()
                self.process.wait()


class DisplayTestCase(unittest.TestCase):
    """A display and a temporary folder per test class."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tillora-window-")
        cls.display = XDisplay()
        cls.hosts = []

    @classmethod
    def tearDownClass(cls):
        for host in cls.hosts:
            host.stop()
        cls.display.stop()
        # The browser engine's helper processes outlive the host for a moment
        # and still write to their cache folder; the folder goes after them.
        marker = ("\0XDG_CACHE_HOME=%s\0" % Host.cache_home(cls.root)).encode()
        if not wait_for(lambda: not processes_with(marker)):
            for pid in processes_with(marker):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def start_host(cls, name, workdir=None, program=TILLORA):
        """A host for the work directory `workdir` (by default one of its own);
        `name` names its output files."""
        host = Host(cls.display, cls.root, name, workdir or name, program)
        cls.hosts.append(host)
        return host


class FirstShowTest(DisplayTestCase):
    """How the window first appears on a 1600x1000 screen."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = cls.start_host("first")
        # The output is read right after the window is first seen mapped, so it
        # holds everything the page had logged by then.
        def first_mapped():
            window = cls.host.find_window(visible=False)
            if window and cls.display.info(window)["viewable"]:
                return window, cls.host.output()
            return None
        seen = wait_for(first_mapped)
        if not seen:
            raise AssertionError("the window never showed; output:\n%s" % cls.host.output())
        cls.window, cls.output_when_shown = seen

    def test_not_mapped_before_the_page_has_loaded(self):
        self.assertIn("load", self.host.events(self.output_when_shown),
                      "the window was mapped before the page had loaded")

    def test_size_and_place(self):
        # Centred on the screen: (1600 - 1024) / 2, (1000 - 768) / 2.
        self.assertEqual(self.display.geometry(self.window), (288, 116, 1024, 768))

    def test_properties(self):
        cases = [
            # (property, expected pattern in xprop's answer)
            ("WM_NAME", r'= "Marrowick 2\.0"'),
            ("_NET_WM_NAME", r'= "Marrowick 2\.0"'),
            # flags: decorations given (2); decorations: none
            ("_MOTIF_WM_HINTS", r"= 0x2, 0x0,"),
            ("WM_NORMAL_HINTS", r"minimum size: 800 by 600"),
            ("_NET_WM_WINDOW_TYPE", r"= _NET_WM_WINDOW_TYPE_NORMAL$"),
        ]
        for name, pattern in cases:
            with self.subTest(property=name):
                text = self.display.run("xprop", "-id", self.window, name)
                self.assertRegex(text, re.compile(pattern, re.M))
        state = self.display.run("xprop", "-id", self.window, "_NET_WM_STATE")
        self.assertNotIn("SKIP_TASKBAR", state)

    def test_the_web_process_carries_the_calls_through_the_extension(self):
        # The window hands its engine the web extension of the page's calls:
        # the web process it started has the extension loaded.
        def extension_loaded():
            for pid in children_of(self.host.process.pid):
                try:
                    with open("/proc/%d/maps" % pid, "rb") as f:
                        if b"/webext/libtillora-bridge.so" in f.read():
                            return True
                except OSError:
                    continue
            return False
        self.assertTrue(wait_for(extension_loaded), "no web process of the window loaded the extension")

    def test_screenshot(self):
        if not SCREENSHOT:
            self.skipTest("TILLORA_WINDOW_SCREENSHOT is not set")
        self.host.wait_event("load")
        self.assertTrue(self.display.screenshot(self.window, SCREENSHOT), "the page was never drawn")


class PointerTest(DisplayTestCase):
    """Left presses on the frameless window: the title strip moves it, the
    edge bands resize it, everything else reaches the page."""

    HOME = (288, 116, 1024, 768)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = cls.start_host("pointer")
        cls.window = cls.host.wait_shown()
        cls.host.wait_event("load")

    def put_home(self):
        x, y, width, height = self.HOME
        self.display.xdotool("windowsize", self.window, width, height, "windowmove", self.window, x, y)
        self.assertEqual(wait_for(lambda: self.display.geometry(self.window) == self.HOME), True)

    def page_presses(self):
        return [e for e in self.host.events() if e.startswith("mousedown")]

    def quiet_click(self):
        """A click the page must log; once it has, every press before it has
        been delivered too."""
        before = self.page_presses().count("mousedown 0 %d %d" % QUIET_POINT)
        self.display.click(self.window, *QUIET_POINT)
        self.host.wait_event("mousedown 0 %d %d" % QUIET_POINT, before + 1)

    def test_presses(self):
        cases = [
            # (what, press x, y, drag dx, dy, change of x, y, width, height, page sees it)
            ("title strip moves", 50, 10, 40, 30, (40, 30, 0, 0), False),
            ("top band", 1000, 10, 0, -30, (0, -30, 0, 30), False),
            ("below the top band", 1000, 20, 0, 40, (0, 0, 0, 0), True),
            ("top-right corner", 1020, 5, 30, -30, (0, -30, 30, 30), False),
            ("top-left corner", 5, 5, -30, -30, (-30, -30, 30, 30), False),
            ("left band", 5, 300, -30, 0, (-30, 0, 30, 0), False),
            ("bottom band", 500, 765, 0, 30, (0, 0, 0, 30), False),
            ("right band", 1018, 300, 30, 0, (0, 0, 30, 0), False),
            ("page", 500, 400, 30, 30, (0, 0, 0, 0), True),
        ]
        for what, x, y, dx, dy, change, page_sees in cases:
            with self.subTest(what, press=(x, y)):
                self.put_home()
                presses_before = self.page_presses()
                self.display.press_and_drag(self.window, x, y, dx, dy)
                expected = tuple(h + c for h, c in zip(self.HOME, change))
                wait_for(lambda: self.display.geometry(self.window) == expected)
                self.quiet_click()
                self.assertEqual(self.display.geometry(self.window), expected)
                new = self.page_presses()[len(presses_before):]
                seen = ["mousedown 0 %d %d" % (x, y)] if page_sees else []
                self.assertEqual(new, seen + ["mousedown 0 %d %d" % QUIET_POINT])

    def test_never_smaller_than_800_by_600(self):
        # Only the right and bottom edges: without a window manager GDK drags
        # the window itself and, held at the smallest size, lets a left or top
        # edge push the window along.
        cases = [
            # (what, press x, y, drag dx, dy, expected x, y, width, height)
            ("right edge far left", 1018, 300, -700, 0, (288, 116, 800, 768)),
            ("bottom edge far up", 500, 765, 0, -500, (288, 116, 1024, 600)),
            ("bottom-right corner far in", 1020, 765, -700, -500, (288, 116, 800, 600)),
        ]
        for what, x, y, dx, dy, expected in cases:
            with self.subTest(what):
                self.put_home()
                self.display.press_and_drag(self.window, x, y, dx, dy)
                wait_for(lambda: self.display.geometry(self.window) == expected)
                self.quiet_click()
                self.assertEqual(self.display.geometry(self.window), expected)


class InputFilterTest(DisplayTestCase):
    """F5 and the right button never reach the page; other keys and the left
    button do."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = cls.start_host("filter")
        cls.window = cls.host.wait_shown()
        cls.host.wait_event("load")

    def test_enter_and_escape_keep_the_window(self):
        cases = [
            # (key, what the page logs)
            ("Return", "Enter"),
            ("KP_Enter", "Enter"),
            ("Escape", "Escape"),
        ]
        for key, logged in cases:
            with self.subTest(key):
                self.display.xdotool("windowfocus", "--sync", self.window)
                count = self.host.events().count("keydown " + logged)
                self.display.xdotool("key", key)
                # The window handles a key before the page gets it.
                self.host.wait_event("keydown " + logged, count + 1)
                self.assertIsNone(self.host.process.poll())
                self.assertEqual(self.host.find_window(), self.window)

    def test_filtered_input(self):
        cases = [
            # (what, xdotool arguments at the quiet point, a key the page must log after it)
            ("F5", ["key", "F5"], "a"),
            ("shift F5", ["key", "shift+F5"], "b"),
            ("right click", ["click", "3"], "c"),
            ("right double click", ["click", "--repeat", "2", "--delay", "60", "3"], "d"),
            ("right triple click", ["click", "--repeat", "3", "--delay", "60", "3"], "e"),
            ("right button held and moved", ["mousedown", "3", "mousemove_relative", "20", "20", "mouseup", "3"],
             "f"),
        ]
        # What the page may tell apart; "keydown Shift" of shift+F5 and a
        # "dblclick" of two quick left clicks at the quiet point are left out.
        relevant = re.compile(r"^(keydown (?!Shift$)|mousedown |contextmenu$|load$)")
        quiet = "mousedown 0 %d %d" % QUIET_POINT
        left, top, _, _ = self.display.geometry(self.window)
        for what, action, key in cases:
            with self.subTest(what):
                self.display.xdotool("windowfocus", "--sync", self.window)
                before = len(self.host.events())
                quiet_count = self.host.events().count(quiet)
                self.display.xdotool("mousemove", left + QUIET_POINT[0], top + QUIET_POINT[1], *action)
                # The key and the click come after the filtered input, so once
                # the page has logged both, it has seen all it was going to see.
                self.display.xdotool("key", key)
                self.display.click(self.window, *QUIET_POINT)
                self.host.wait_event(quiet, quiet_count + 1)
                new = [e for e in self.host.events()[before:] if relevant.match(e)]
                self.assertEqual(new, ["keydown " + key, quiet])
        self.assertEqual(self.host.events().count("load"), 1, "the page was reloaded")
        self.assertEqual(self.display.geometry(self.window), (288, 116, 1024, 768))

    def test_no_menu_from_the_keyboard(self):
        # The menu keys still reach the page, which may use its "contextmenu"
        # event; the browser engine's own menu never opens. An open menu would
        # take the keyboard, and the page would never log the key after it.
        cases = [
            # (what, the menu keys, a key the page must log after them)
            ("menu key", "Menu", "g"),
            ("shift F10", "shift+F10", "h"),
        ]
        quiet = "mousedown 0 %d %d" % QUIET_POINT
        windows = self.host.visible_windows()
        left, top, _, _ = self.display.geometry(self.window)
        for what, keys, key in cases:
            with self.subTest(what):
                self.display.xdotool("windowfocus", "--sync", self.window)
                quiet_count = self.host.events().count(quiet)
                self.display.xdotool("mousemove", left + QUIET_POINT[0], top + QUIET_POINT[1],
                                     "key", keys, "key", key)
                self.display.click(self.window, *QUIET_POINT)
                self.host.wait_event("keydown " + key)
                self.host.wait_event(quiet, quiet_count + 1)
                self.assertEqual(self.host.visible_windows(), windows)


class CloseTest(DisplayTestCase):
    """The window manager's close ends the host after the core has stopped."""

    def test_close_request_ends_the_process(self):
        host = self.start_host("close")
        window = host.wait_shown()
        host.wait_event("load")
        self.display.send_delete_window(window)
        self.assertEqual(host.wait_exit(), 0, host.stderr())
        self.assertIn("tillora: stopped", host.stderr())


class SecondStartTest(DisplayTestCase):
    """A second start for the same work directory brings the first window to
    the top, without the keyboard, and leaves."""

    def test_second_start_raises_the_first_window(self):
        first = self.start_host("counter")
        first_window = first.wait_shown()
        first.wait_event("load")
        other = self.start_host("other")
        other_window = other.wait_shown()

        def first_is_above():
            order = self.display.stacking()
            return order.index(first_window) < order.index(other_window)

        self.assertTrue(wait_for(lambda: not first_is_above()), "the other window never covered the first")
        self.display.xdotool("windowfocus", "--sync", other_window)

        second = self.start_host("second", workdir="counter")
        self.assertEqual(second.wait_exit(), 0, second.stderr())
        self.assertTrue(wait_for(first_is_above), "the first window was not raised")
        self.assertIsNone(first.process.poll())
        self.assertEqual(int(self.display.xdotool("getwindowfocus").strip()), other_window,
                         "raising took the keyboard")


class HelpTest(DisplayTestCase):
    """8/0 opens the help page in the desktop's default browser (here a stand-in
    that notes the address it was given)."""

    def test_help_opens_in_the_default_browser(self):
        applications = os.path.join(self.root, "data", "applications")
        os.makedirs(applications)
        noted = os.path.join(self.root, "opened.txt")
        browser = os.path.join(self.root, "fake-browser")
        with open(browser, "w") as f:
            f.write("#!/bin/sh\necho \"$1\" >> '%s'\n" % noted)
        os.chmod(browser, 0o755)
        with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % browser)
        with open(os.path.join(applications, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                    "x-scheme-handler/https=fake-browser.desktop\n")
        host = self.start_host("help")
        host.wait_shown()
        host.wait_event("load")
        base = wait_for(lambda: re.search(r"(http://127\.0\.0\.1:\d+/[0-9a-f]{32}/)", host.output()))
        request = urllib.request.Request(base.group(1) + "call", method="POST", data=(
            "<FUNCTION><Head><MainID>8</MainID><SubID>0</SubID><RetID></RetID></Head></FUNCTION>").encode())
        urllib.request.urlopen(request, timeout=PATIENCE).read()
        def opened():
            if not os.path.exists(noted):
                return False
            with open(noted, encoding="utf-8") as file:
                return file.read().startswith("http")

        self.assertTrue(wait_for(opened), host.stderr())
        self.assertIsNotNone(host.find_window(), "the counter's window went away")


class RestartTest(DisplayTestCase):
    """7/4 from the page: a new host takes the work directory over once the
    old one has stopped, and shows its own window."""

    def test_restart_replaces_the_host_and_its_window(self):
        host = self.start_host("restart")
        host.wait_shown()
        host.wait_event("load")
        # The test page's console lines carry the page's address.
        base = wait_for(lambda: re.search(r"(http://127\.0\.0\.1:\d+/[0-9a-f]{32}/)", host.output()))
        self.assertTrue(base, host.output())
        request = urllib.request.Request(base.group(1) + "call", method="POST", data=(
            "<FUNCTION><Head><MainID>7</MainID><SubID>4</SubID><RetID></RetID></Head></FUNCTION>").encode())
        try:
            urllib.request.urlopen(request, timeout=PATIENCE).read()
        except OSError:
            pass  # the host may stop before it answers
        self.assertEqual(host.wait_exit(), 0, host.stderr())
        marker = ("\0XDG_CACHE_HOME=%s\0" % Host.cache_home(self.root)).encode()

        def next_host():
            for pid in processes_with(marker):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        args = f.read().split(b"\0")
                except OSError:
                    continue
                if args[0].endswith(b"tillora") and host.workdir.encode() in args:
                    return pid
            return None

        pid = wait_for(next_host)
        self.assertTrue(pid, "no new host started")
        try:
            found = wait_for(lambda: self.display.run("xdotool", "search", "--onlyvisible", "--pid", pid,
                                                      "--name", TITLE_PATTERN, check=False).split())
            self.assertTrue(found, "the new host showed no window")
        finally:
            os.kill(pid, signal.SIGTERM)


class CoreFailureTest(DisplayTestCase):
    """A core that cannot run: a message instead of the window; Return closes
    it and the host ends with status 0."""

    def test_failing_core_shows_a_message(self):
        cases = [
            # (fake core, the message, what standard error says besides)
            ("old_browser", OLD_BROWSER_TEXT, OLD_BROWSER_TEXT),
            ("no_initialize", CORE_FAILED_TEXT, "the core did not start: store: work.db: disk full"),
        ]
        for core, text, reason in cases:
            with self.subTest(core):
                program_dir = os.path.join(self.root, "program-" + core)
                os.makedirs(program_dir)
                shutil.copy(TILLORA, program_dir)
                shutil.copy(os.path.join(FAKE_CORE_DIR, core, "libpexlune.so"), program_dir)
                host = self.start_host(core, program=os.path.join(program_dir, "tillora"))
                self.assertTrue(wait_for(lambda: text in host.stderr()), host.stderr())
                self.assertIn(reason, host.stderr())
                dialog = wait_for(host.visible_windows)
                self.assertTrue(dialog, "no message window")
                self.assertIsNone(host.find_window(visible=False), "the main window was created")
                self.assertIsNone(host.process.poll())
                self.display.xdotool("windowfocus", "--sync", dialog[0])
                self.display.xdotool("key", "Return")
                self.assertEqual(host.wait_exit(), 0, host.stderr())
                self.assertNotIn("TEST-EVENT", host.output())


def setUpModule():
    missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo", "xprop") if not shutil.which(tool)]
    if missing:
        raise RuntimeError("the window tests need %s (packages xvfb, xdotool, x11-utils)"
                           % ", ".join(missing))
    if not os.access(TILLORA, os.X_OK):
        raise RuntimeError("no tillora in TILLORA_BIN (%r)" % BIN)


if __name__ == "__main__":
    unittest.main()
