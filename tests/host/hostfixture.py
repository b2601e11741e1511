"""Fixtures of the host tests: a work directory, the demo inventory server on a
free port, a real `tillora --headless` process, and a small client of its
gateway that reads the callback stream on a thread of its own.

The build's bin folder comes from TILLORA_BIN, the source tree from
TILLORA_SOURCE_DIR (both set by CTest).
"""

import http.client
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest
import time
import urllib.parse

BIN = os.environ.get("TILLORA_BIN", "")
SOURCE = os.environ.get("TILLORA_SOURCE_DIR", "")
TILLORA = os.path.join(BIN, "tillora")
PEXLUNECTL = os.path.join(BIN, "pexlunectl")
DEMO_SERVER = os.path.join(SOURCE, "tools", "tillora-demo-server", "tillora-demo-server")

# Guards against a hang; no test asserts how long a step took.
PATIENCE = 60.0


def envelope(main, sub, ret="", param=None):
    body = "<Param>%s</Param>" % param if param is not None else ""
    return ("<FUNCTION><Head><MainID>%d</MainID><SubID>%d</SubID><RetID>%s</RetID></Head>%s</FUNCTION>"
            % (main, sub, ret, body))


def wait_for(predicate, timeout=PATIENCE, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class DemoServer:
    """The demo inventory server as a child process on a free port."""

    def __init__(self):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        self.process = subprocess.Popen([DEMO_SERVER, "--port", "0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env)
        line = self.process.stdout.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.stop()
            raise RuntimeError("the demo server did not start: %r" % line)
        self.port = int(match.group(1))
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        if self.process.stdout:
            self.process.stdout.close()


def make_workdir(server_port=None):
    """A work directory as an installation has it; its configuration points at
    the demo server when a port is given."""
    folder = tempfile.mkdtemp(prefix="tillora-host-")
    shutil.copy(os.path.join(BIN, "ClientConfig.xml"), folder)
    shutil.copytree(os.path.join(BIN, "templates"), os.path.join(folder, "templates"))
    if server_port is not None:
        path = os.path.join(folder, "ClientConfig.xml")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("127.0.0.1:18080", "127.0.0.1:%d" % server_port))
    return folder


class Host:
    """A `tillora --headless` process and the address it printed."""

    def __init__(self, workdir, *extra):
        self.workdir = workdir
        self.stderr_path = os.path.join(workdir, "host-stderr.txt")
        self._stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([TILLORA, "--headless", "--workdir", workdir] + list(extra),
                                        stdout=subprocess.PIPE, stderr=self._stderr, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read_stdout, daemon=True).start()
        self.address = self.next_line()
        if not self.address:
            raise RuntimeError("tillora printed no address; stderr: %s" % self.stderr())
        parts = urllib.parse.urlsplit(self.address)
        self.port = parts.port
        self.token = parts.path.split("/")[1]
        self.base = "/%s/" % self.token

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def next_line(self, timeout=PATIENCE):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def stderr(self):
        if not self._stderr.closed:
            self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Stops the host; its exit status (None if it had to be killed)."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            if not self._stderr.closed:
                self._stderr.close()

    # ---- HTTP

    def request(self, method, path, body=None, headers=None, host=None):
        """(status, headers, body bytes) of one request; `path` is below the token
        unless it starts with "/"."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        target = path if path.startswith("/") else self.base + path
        conn.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host if host is not None else "127.0.0.1:%d" % self.port)
        data = body.encode("utf-8") if isinstance(body, str) else body
        for name, value in (headers or {}).items():
            conn.putheader(name, value)
        if data is not None:
            conn.putheader("Content-Length", str(len(data)))
        conn.endheaders(data)
        response = conn.getresponse()
        payload = response.read()
        conn.close()
        return response.status, dict(response.getheaders()), payload

    def call(self, text):
        status, _, body = self.request("POST", "call", text)
        assert status == 200, status
        return body.decode("utf-8")

    def register(self):
        status, _, body = self.request("POST", "register", "")
        assert status == 200, status
        return int(body)


class EventStream:
    """The callback stream of one page, read on a thread of its own."""

    def __init__(self, host, page, ack=True):
        self.host = host
        self.page = page
        self.auto_ack = ack
        self.events = queue.Queue()
        self.conn = http.client.HTTPConnection("127.0.0.1", host.port, timeout=PATIENCE)
        self.conn.request("GET", "%sevents?page=%d" % (host.base, page),
                          headers={"Host": "127.0.0.1:%d" % host.port, "Accept": "text/event-stream"})
        self.response = self.conn.getresponse()
        self.closed = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        event = {}
        try:
            while True:
                line = self.response.readline()
                if not line:
                    break
                line = line.decode("utf-8").rstrip("\n")
                if line == "":
                    if "event" in event:
                        self._dispatch(event)
                    event = {}
                elif ":" in line and not line.startswith(":"):
                    name, _, value = line.partition(":")
                    event[name] = value[1:] if value.startswith(" ") else value
        except (OSError, ValueError, AttributeError):
            pass  # the connection went away under the reader
        self.closed.set()

    def _dispatch(self, event):
        record = {"event": event["event"], "id": event.get("id", "")}
        if event["event"] == "callback":
            record.update(json.loads(event["data"]))
        self.events.put(record)
        if self.auto_ack and event["event"] == "callback":
            self.ack(record["id"])

    def ack(self, n):
        status, _, _ = self.host.request("POST", "ack?page=%d&n=%s" % (self.page, n), "")
        assert status == 204, status

    def next(self, timeout=PATIENCE):
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return None

    def until(self, code, timeout=PATIENCE):
        """The callbacks received up to and including `code`."""
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            record = self.next(max(0.0, deadline - time.monotonic()))
            if record is None:
                break
            seen.append(record)
            if record.get("code") == code:
                return seen
        raise AssertionError("no %s; got %s" % (code, [r.get("code", r["event"]) for r in seen]))

    def close(self):
        sock = self.conn.sock
        try:
            if sock is not None:
                sock.shutdown(2)
        except OSError:
            pass
        self.conn.close()


def pexlunectl_replies(envelopes, workdir):
    """The replies pexlunectl gives for the envelopes, in order."""
    result = subprocess.run([PEXLUNECTL, "--workdir", workdir], input="\n".join(envelopes) + "\n",
                            capture_output=True, text=True, timeout=PATIENCE)
    replies = []
    for line in result.stdout.splitlines():
        record = json.loads(line)
        if record["type"] == "reply":
            replies.append(record["text"])
    return replies


class DemoHostTestCase(unittest.TestCase):
    """A host against one demo server for the class, on a fresh work directory
    per test; `host_env` reaches the host's process; `open_page` registers a
    page and reads its callback stream."""

    host_env = {}

    @classmethod
    def setUpClass(cls):
        cls.server = DemoServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.workdir = make_workdir(self.server.port)
        saved = {name: os.environ.get(name) for name in self.host_env}
        os.environ.update(self.host_env)
        try:
            self.host = Host(self.workdir)
        finally:
            for name, value in saved.items():
                if value is None:
                    del os.environ[name]
                else:
                    os.environ[name] = value
        self.streams = []

    def tearDown(self):
        for stream in self.streams:
            stream.close()
        self.assertEqual(self.host.stop(), 0)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def open_page(self, ack=True):
        stream = EventStream(self.host, self.host.register(), ack)
        self.streams.append(stream)
        return stream
