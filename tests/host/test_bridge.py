"""The counter window's web extension, in WebKitGTK on an Xvfb display of its
own, against a real `tillora --headless`: the gateway's page gets
TilloraNativeCall and its calls answer what the gateway answers any client;
no other page gets it; a refused call, a restarted host and a stopped host
answer "" as the engine's own request would, never a hang.

Environment (set by CTest): TILLORA_BIN and TILLORA_SOURCE_DIR as for the
other host tests.
"""

import http.server
import json
import os
import shutil
import signal
import subprocess
import threading
import unittest

from hostfixture import BIN, PATIENCE, Host, envelope, make_workdir, wait_for
from test_gateway import _pid_serving, _zombie
from test_window import XDisplay

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "counter_view.py")
EXTENSIONS = os.path.join(BIN, "webext")

CALL = "return RealTimeObj.CallFunction(%s);"
HAS_NATIVE = "return typeof TilloraNativeCall;"


class Page:
    """One web view in its own process, opened on `url`."""

    def __init__(self, display, url, base, extensions=EXTENSIONS):
        self.process = subprocess.Popen(["/usr/bin/python3", PAGE, url, extensions, base], env=display.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.changed = threading.Condition()
        self.next_answer = 0
        loaded = self._next(lambda m: "loaded" in m)
        if loaded is None:
            self.close()
            raise RuntimeError("the page did not load")

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(json.loads(line))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def _next(self, wanted):
        with self.changed:
            while True:
                for index in range(self.next_answer, len(self.lines)):
                    message = self.lines[index]
                    if message is None:
                        return None
                    if wanted(message):
                        self.next_answer = index + 1
                        return message
                if not self.changed.wait(PATIENCE):
                    return None

    def run(self, body):
        """The value of an async function with this body, run in the page."""
        self.process.stdin.write(json.dumps({"js": body}) + "\n")
        self.process.stdin.flush()
        message = self._next(lambda m: "value" in m or "error" in m)
        if message is None or "error" in message:
            raise AssertionError("the page failed: %r" % message)
        return message["value"]

    def call(self, text):
        return self.run(CALL % json.dumps(text))

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(PATIENCE)
        self.process.stdout.close()


class BridgeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.display = XDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.workdir = make_workdir()
        self.host = Host(self.workdir, "--page", "test")
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            page.close()
        self.host.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def open(self, url=None, base=None, extensions=EXTENSIONS):
        page = Page(self.display, url or self.host.address, base or self.gateway_base(), extensions)
        self.pages.append(page)
        return page

    def gateway_base(self):
        return "http://127.0.0.1:%d%s" % (self.host.port, self.host.base)

    def test_the_gateway_page_calls_natively_and_gets_what_any_client_gets(self):
        page = self.open()
        self.assertEqual(page.run(HAS_NATIVE), "function")
        envelopes = [
            envelope(0, 0),
            envelope(0, 0, "r1", "<TestNumber>777</TestNumber><Text>收银台 &lt;一号&gt;</Text>"),
            envelope(1, 5, "", '<Search key="kk" limit="7"/>'),
            envelope(9, 9),                       # no such route
            "<FUNCTION><Head><MainID>0",          # not an envelope
            envelope(0, 0, "x" * 200000),         # a large request
        ]
        for text in envelopes:
            with self.subTest(text[:60]):
                self.assertEqual(page.call(text), self.host.call(text))

    def test_no_other_page_and_no_other_gateway_gets_the_native_call(self):
        other = _OtherOrigin()
        self.addCleanup(other.stop)
        wrong_token = "http://127.0.0.1:%d/%s/" % (self.host.port, "0" * 32)
        cases = [
            ("a page of another origin", other.url, self.gateway_base(), EXTENSIONS),
            ("another gateway's address handed over", self.host.address, wrong_token, EXTENSIONS),
            ("not a gateway address", self.host.address, "http://example.com/", EXTENSIONS),
            ("no extension", self.host.address, self.gateway_base(), "-"),
        ]
        for name, url, base, extensions in cases:
            with self.subTest(name):
                page = self.open(url, base, extensions)
                self.assertEqual(page.run(HAS_NATIVE), "undefined")
                if url == self.host.address:  # the engine's own request still carries the call
                    self.assertIn("<TestNumber>777</TestNumber>", page.call(envelope(0, 0)))

    def test_a_refused_call_answers_empty_and_the_next_one_is_served(self):
        page = self.open()
        oversized = "return RealTimeObj.CallFunction('<FUNCTION>' + 'x'.repeat(9 * 1024 * 1024));"
        self.assertEqual(page.run(oversized), "")
        self.assertIn("<TestNumber>777</TestNumber>", page.call(envelope(0, 0)))

    def test_a_restarted_host_is_reached_on_a_new_connection_and_a_stopped_one_answers_empty(self):
        page = self.open()
        self.assertIn("<TestNumber>777</TestNumber>", page.call(envelope(0, 0)))
        page.call(envelope(7, 4))
        self.assertEqual(self.host.process.wait(PATIENCE), 0)
        pid = wait_for(lambda: _pid_serving(self.workdir))
        self.assertTrue(pid)
        try:
            # The kept-alive connection went with the old process; the page's
            # next call is answered by the new one.
            self.assertIn("<TestNumber>777</TestNumber>", page.call(envelope(0, 0)))
        finally:
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not os.path.exists("/proc/%d" % pid) or _zombie(pid))
        self.assertEqual(page.call(envelope(0, 0)), "")


class _OtherOrigin:
    """A page on another local origin, served by a server of its own."""

    def __init__(self):
        handler = type("Handler", (http.server.BaseHTTPRequestHandler,), {
            "do_GET": _serve_blank, "log_message": lambda *a: None})
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def _serve_blank(handler):
    body = b"<!DOCTYPE html><html><body>another page</body></html>"
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


if __name__ == "__main__":
    unittest.main()
