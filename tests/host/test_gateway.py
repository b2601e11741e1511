"""The loopback gateway of a real `tillora --headless`, spoken to with a plain
HTTP client: who may use it, what the core answers through it, and how the
core's callbacks reach the page and are acknowledged.

Run from this folder (CTest does):  python3 -m unittest -v test_gateway
"""

import http.client
import os
import resource
import shutil
import signal
import socket
import subprocess
import unittest

from hostfixture import (DemoHostTestCase, DemoServer, EventStream, Host, PATIENCE, envelope,
                         make_workdir, pexlunectl_replies, wait_for)

TEST_REPLY = envelope(0, 0)
LOGIN = envelope(2, 4, "login", '<LoginUser id="cashier01" pw="123456" local="0"/>')
CAFE_LOGIN = envelope(2, 6, "cafe", '<LoginNetbar id="10001" pw="666666"/>')
BIND = envelope(2, 3, "bind", '<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" '
                              'barname="一楼吧台" barid="101" cashier="张晓梅" currentworksection="早班"/>')
SYNC = envelope(2, 7, "sync")
# Every code a catalogue pass may send, in the order it sends them; the
# unconditional ones are always there.
SYNC_ORDER = ["cb-4", "cb-3-1", "cb-3-2", "cb-3-3", "cb-5-1", "cb-5-2", "cb-5-3", "cb-6-1", "cb-6-2",
              "cb-6-3", "cb-6-5", "cb-6-4", "cb-7-1", "cb-7-2", "cb-7-3", "cb-6-6", "cb-8"]
SYNC_ALWAYS = ["cb-4", "cb-5-1", "cb-5-3", "cb-6-1", "cb-6-3", "cb-7-1", "cb-7-3", "cb-8"]


class GatewayTest(unittest.TestCase):
    """One host on an empty work directory, without a server."""

    def setUp(self):
        self.workdir = make_workdir()
        self.host = Host(self.workdir)

    def tearDown(self):
        self.host.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_refuses_strangers_before_the_core_sees_anything(self):
        port = self.host.port
        foreign = "http://127.0.0.1:%d" % (port + 1 if port < 65535 else port - 1)
        generate = envelope(0, 1)  # would fill the store with test wares
        cases = [
            ("no token", "POST", "/call", generate, {}, None, 403),
            ("wrong token", "POST", "/%s/call" % ("0" * 32), generate, {}, None, 403),
            ("token of another length", "POST", "/%s0/call" % self.host.token, generate, {}, None, 403),
            ("rebinding host name", "POST", "call", generate, {}, "attacker.example:%d" % port, 403),
            ("localhost by name", "POST", "call", generate, {}, "localhost:%d" % port, 403),
            ("other port in Host", "POST", "call", generate, {}, "127.0.0.1:1", 403),
            ("empty Host", "POST", "call", generate, {}, "", 403),
            ("foreign origin", "POST", "call", generate, {"Origin": foreign}, None, 403),
            ("foreign origin on the stream", "GET", "events?page=1", None, {"Origin": foreign}, None, 403),
            ("opaque origin", "POST", "call", generate, {"Origin": "null"}, None, 403),
            ("page by a stranger", "GET", "/res/HTML/104", None, {}, None, 403),
            ("too large", "POST", "call", "<a>" + "x" * (8 * 1024 * 1024) + "</a>", {}, None, 413),
            ("not UTF-8", "POST", "call", "<a>\xb5\xc7</a>".encode("latin-1"), {}, None, 400),
            ("wrong method for a call", "GET", "call", None, {}, None, 405),
            ("wrong method for a page", "POST", "res/HTML/104", "", {}, None, 405),
            ("unknown route", "GET", "admin", None, {}, None, 404),
            ("unknown resource", "GET", "res/HTML/9999", None, {}, None, 404),
            ("dot segments are resolved first", "GET", "res/../call", None, {}, None, 405),
        ]
        for name, method, path, body, headers, host, status in cases:
            with self.subTest(name):
                got, _, _ = self.host.request(method, path, body, headers, host)
                self.assertEqual(got, status)
        types = self.host.call(envelope(1, 1))
        self.assertNotIn("类型(", types, "a refused request reached the core")

    def test_a_declared_oversized_body_is_refused_unread(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=PATIENCE)
        conn.putrequest("POST", self.host.base + "call", skip_host=True)
        conn.putheader("Host", "127.0.0.1:%d" % self.host.port)
        conn.putheader("Content-Length", str(64 * 1024 * 1024))
        conn.endheaders()
        conn.send(b"<FUNCTION>")
        self.assertEqual(conn.getresponse().status, 413)
        conn.close()

    def test_serves_the_page_with_its_own_origin_only(self):
        status, headers, body = self.host.request("GET", "res/HTML/104")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        policy = headers["Content-Security-Policy"]
        self.assertIn("script-src 'self'", policy)
        self.assertIn("connect-src 'self'", policy)
        self.assertIn("frame-ancestors 'none'", policy)
        self.assertNotIn("unsafe", policy)
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertIn(b"JS/224", body)
        for path, content_type in [("res/JS/224", "text/javascript; charset=utf-8"),
                                   ("res/JS/134", "text/javascript; charset=utf-8")]:
            with self.subTest(path):
                status, headers, _ = self.host.request("GET", path)
                self.assertEqual((status, headers["Content-Type"]), (200, content_type))
        status, headers, _ = self.host.request("GET", "")
        self.assertEqual(status, 303)
        # The counter page is the start page; --page test makes it the test page.
        self.assertTrue(headers["Location"].endswith("/%s/res/HTML/130" % self.host.token), headers["Location"])

    def test_replies_are_byte_identical_to_the_drivers(self):
        envelopes = [
            TEST_REPLY,
            envelope(0, 0, "收银-1"),
            envelope(1, 1, "types"),
            envelope(1, 5, "q", '<QueryWare byfirstchar="kk" bybarcode=""/>'),
            envelope(1, 7),
            envelope(2, 1, "cfg"),
            envelope(3, 4, "m", '<Material id="1" count="2"/>'),
            envelope(7, 9),
            envelope(9, 9),
            "<FUNCTION><Head><MainID>x</MainID></Head></FUNCTION>",
            "not an envelope",
            "",
        ]
        other = make_workdir()
        try:
            expected = pexlunectl_replies(envelopes, other)
        finally:
            shutil.rmtree(other, ignore_errors=True)
        self.assertEqual(len(expected), len(envelopes))
        for text, reply in zip(envelopes, expected):
            with self.subTest(text[:60]):
                self.assertEqual(self.host.call(text), reply)

    def test_a_callback_without_a_page_fails_at_once_and_later_pages_get_theirs(self):
        # No page registered: the cashier login's worker drops its result.
        self.assertIn("<OPRet>1</OPRet>", self.host.call(LOGIN))
        page = self.host.register()
        stream = EventStream(self.host, page)
        try:
            self.host.call(LOGIN)
            record = stream.until("cb-1-2")[-1]
            self.assertIn("<RetID>login</RetID>", record["payload"])
        finally:
            stream.close()

    def test_shutting_down_while_a_worker_waits_for_the_page_does_not_hang(self):
        page = self.host.register()
        stream = EventStream(self.host, page, ack=False)
        self.host.call(LOGIN)
        self.assertEqual(stream.next()["code"], "cb-1-2")
        self.assertEqual(self.host.stop(), 0)
        self.assertIn("tillora: stopped", self.host.stderr())
        stream.close()

    def test_close_from_the_page_ends_the_process(self):
        self.host.register()
        try:
            self.host.call(envelope(7, 0))
        except OSError:
            pass  # the host may end before it answers
        self.assertEqual(self.host.process.wait(PATIENCE), 0)
        self.assertIn("tillora: stopped", self.host.stderr())

    def test_window_functions_answer_without_a_window(self):
        for sub in (1, 2, 3):
            with self.subTest(sub=sub):
                self.assertIn("<OPRet>1</OPRet>", self.host.call(envelope(7, sub)))
        self.assertIsNone(self.host.process.poll())

    def test_a_second_start_on_the_same_work_directory_leaves(self):
        result = subprocess.run([self.host.process.args[0], "--headless", "--workdir", self.workdir],
                                capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")
        self.assertIn("already running", result.stderr)
        self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))


class ConnectionTest(unittest.TestCase):
    """How connections come and go: every one the client closes is released,
    and the gateway keeps serving when connections or descriptors run short."""

    def setUp(self):
        self.workdir = make_workdir()
        self.host = Host(self.workdir)
        self.pid = self.host.process.pid
        resource.prlimit(self.pid, resource.RLIMIT_NOFILE, (1024, 1024))
        self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))
        self.baseline = self.descriptors()

    def tearDown(self):
        self.assertEqual(self.host.stop(), 0)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def settled(self):
        """True once the host holds no more descriptors than before and no
        connection its client closed."""
        return self.descriptors() <= self.baseline and _closing_connections(self.host.port) == 0

    def exchange(self, token, keep_alive):
        conn = http.client.HTTPConnection("127.0.0.1", self.host.port, timeout=PATIENCE)
        path = self.host.base if token else "/%s/" % ("0" * 32)
        conn.putrequest("POST", path + "call", skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", "127.0.0.1:%d" % self.host.port)
        if not keep_alive:
            conn.putheader("Connection", "close")
        conn.putheader("Content-Length", str(len(TEST_REPLY)))
        conn.endheaders(TEST_REPLY.encode())
        response = conn.getresponse()
        response.read()
        conn.close()
        return response.status

    def test_connections_the_client_closes_are_released(self):
        kinds = [(True, True, 200), (True, False, 200), (False, True, 403), (False, False, 403)]
        for round_ in range(750):  # 3,000 exchanges, three times the descriptor limit
            for token, keep_alive, status in kinds:
                self.assertEqual(self.exchange(token, keep_alive), status, (round_, token, keep_alive))
        for _ in range(200):  # connected, and closed without a word
            socket.create_connection(("127.0.0.1", self.host.port), timeout=PATIENCE).close()
        self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))
        self.assertTrue(wait_for(self.settled),
                        "%d descriptors (%d before), %d closing connections"
                        % (self.descriptors(), self.baseline, _closing_connections(self.host.port)))

    def test_a_crowd_of_idle_connections_makes_way_for_the_page(self):
        page = self.host.register()
        stream = EventStream(self.host, page)
        crowd = []
        try:
            for _ in range(600):  # beyond the connection limit, all at once
                crowd.append(socket.create_connection(("127.0.0.1", self.host.port), timeout=PATIENCE))
            # The oldest idle ones are let go; the page's stream and calls go on.
            self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))
            self.host.call(LOGIN)
            self.assertIn("<RetID>login</RetID>", stream.until("cb-1-2")[-1]["payload"])
            self.assertLess(self.descriptors(), self.baseline + 300)
        finally:
            for conn in crowd:
                conn.close()
            stream.close()
        self.assertTrue(wait_for(self.settled), "%d descriptors, %d before" % (self.descriptors(), self.baseline))

    def test_the_listener_outlives_a_moment_without_descriptors(self):
        page = self.host.register()
        stream = EventStream(self.host, page)
        resource.prlimit(self.pid, resource.RLIMIT_NOFILE, (self.descriptors() + 8, 1024))
        crowd = []
        try:
            for _ in range(40):
                crowd.append(socket.create_connection(("127.0.0.1", self.host.port), timeout=PATIENCE))
            self.assertTrue(wait_for(lambda: _call_quietly(self.host, TEST_REPLY)))
        finally:
            for conn in crowd:
                conn.close()
        resource.prlimit(self.pid, resource.RLIMIT_NOFILE, (1024, 1024))
        self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))
        self.host.call(LOGIN)
        try:
            self.assertIn("<RetID>login</RetID>", stream.until("cb-1-2")[-1]["payload"])
        finally:
            stream.close()
        self.assertTrue(wait_for(self.settled), "%d descriptors, %d before" % (self.descriptors(), self.baseline))

    def test_waiting_connects_are_queued_not_reset(self):
        listening = subprocess.run(["ss", "-Hltn", "sport = :%d" % self.host.port],
                                   capture_output=True, text=True, check=True).stdout.split()
        self.assertGreaterEqual(int(listening[2]), 500, listening)  # the queue's length

    def test_requests_naming_another_server_are_refused(self):
        own = "127.0.0.1:%d" % self.host.port
        call = "%scall" % self.host.base
        cases = [
            ("a second Host, the valid one last", "POST %s" % call, ["Host: attacker.example", "Host: " + own], 403),
            ("a second Host, the valid one first", "POST %s" % call, ["Host: " + own, "Host: attacker.example"], 403),
            ("the valid Host twice", "POST %s" % call, ["Host: " + own, "Host: " + own], 403),
            ("two Origins", "POST %s" % call,
             ["Host: " + own, "Origin: http://" + own, "Origin: http://attacker.example"], 403),
            ("a foreign server in the request line", "POST http://attacker.example%s" % call, ["Host: " + own], 403),
            ("another port in the request line", "POST http://127.0.0.1:1%s" % call, ["Host: " + own], 403),
            ("its own address in the request line", "POST http://%s%s" % (own, call), ["Host: " + own], 200),
        ]
        for name, line, headers, status in cases:
            with self.subTest(name):
                got, _ = _raw_exchange(self.host.port, line, headers, TEST_REPLY)
                self.assertEqual(got, status)

    def test_an_acknowledgement_says_it_closes_the_connection(self):
        page = self.host.register()
        own = "127.0.0.1:%d" % self.host.port
        for version in ("HTTP/1.1", "HTTP/1.0"):
            with self.subTest(version):
                status, headers = _raw_exchange(self.host.port, "POST %sack?page=%d&n=1" % (self.host.base, page),
                                                 ["Host: " + own], "", version)
                self.assertEqual(status, 204)
                self.assertEqual(headers.get("connection"), "close")


class CallbackTest(DemoHostTestCase):
    """A host against the demo server: logins and a catalogue pass."""

    def log_in(self, stream):
        self.host.call(LOGIN)
        login = stream.until("cb-1-2")[-1]
        self.assertIn('ret="1"', login["payload"])
        self.host.call(CAFE_LOGIN)
        self.assertIn('ret="1"', stream.until("cb-1-3")[-1]["payload"])
        self.assertIn("<OPRet>1</OPRet>", self.host.call(BIND))

    def test_a_catalogue_pass_arrives_in_order_one_callback_at_a_time(self):
        stream = self.open_page(ack=False)
        self.host.call(LOGIN)
        first = stream.next()
        self.assertEqual(first["code"], "cb-1-2")
        stream.ack(first["id"])
        self.host.call(CAFE_LOGIN)
        cafe = stream.next()
        self.assertEqual(cafe["code"], "cb-1-3")
        stream.ack(cafe["id"])
        self.host.call(BIND)
        self.host.call(SYNC)
        codes = []
        while not codes or codes[-1] != "cb-8":
            record = stream.next()
            self.assertIsNotNone(record, "the pass stopped after %s" % codes)
            codes.append(record["code"])
            # Nothing more comes while this one is unacknowledged, and the page
            # may call the core meanwhile, as a page function does.
            self.assertIsNone(stream.next(timeout=0.3))
            self.assertIn("<TestNumber>777</TestNumber>", self.host.call(TEST_REPLY))
            stream.ack(record["id"])
        self.assertEqual(codes, [code for code in SYNC_ORDER if code in codes])
        for code in SYNC_ALWAYS:
            self.assertIn(code, codes)
        self.assertIn("cb-6-2", codes, "the first pass brings the wares")

    def test_a_worker_is_released_when_the_page_goes_and_the_next_page_is_served(self):
        first = self.open_page(ack=False)
        self.host.call(LOGIN)
        self.assertEqual(first.next()["code"], "cb-1-2")
        first.close()  # the page reloads without acknowledging
        second = self.open_page()
        # The login worker was let go: a new login's result reaches the new page.
        self.host.call(LOGIN)
        self.assertIn("<RetID>login</RetID>", second.until("cb-1-2")[-1]["payload"])

    def test_a_new_page_replaces_the_old_one(self):
        first = self.open_page(ack=False)
        self.host.call(LOGIN)
        self.assertEqual(first.next()["code"], "cb-1-2")
        second = self.open_page()
        self.assertEqual(first.next()["event"], "replaced")
        self.assertTrue(first.closed.wait(PATIENCE))
        # The first page's stream is gone; its page id is stale from now on.
        stale = EventStream(self.host, first.page)
        self.streams.append(stale)
        self.assertEqual(stale.next()["event"], "stale")
        self.host.call(LOGIN)
        self.assertEqual(second.until("cb-1-2")[-1]["code"], "cb-1-2")

    def test_acknowledgements_of_other_pages_or_callbacks_change_nothing(self):
        stream = self.open_page(ack=False)
        self.host.call(LOGIN)
        record = stream.next()
        for page, n in [(stream.page + 1, record["id"]), (stream.page, int(record["id"]) + 1)]:
            status, _, _ = self.host.request("POST", "ack?page=%d&n=%s" % (page, n), "")
            self.assertEqual(status, 204)
        self.host.call(CAFE_LOGIN)
        self.assertIsNone(stream.next(timeout=0.5), "a callback overtook an unacknowledged one")
        stream.ack(record["id"])
        self.assertEqual(stream.next()["code"], "cb-1-3")
        for query in ["ack", "ack?page=x&n=1", "ack?page=1"]:
            with self.subTest(query):
                self.assertEqual(self.host.request("POST", query, "")[0], 400)

    def test_a_restart_keeps_the_address_and_the_page_finds_it_stale(self):
        stream = self.open_page()
        self.log_in(stream)
        try:
            self.host.call(envelope(7, 4))
        except OSError:
            pass
        self.assertEqual(self.host.process.wait(PATIENCE), 0)
        self.assertTrue(stream.closed.wait(PATIENCE))
        # The next process prints the same address on the same output.
        self.assertEqual(self.host.next_line(), self.host.address)
        pid = wait_for(lambda: _pid_serving(self.workdir))
        self.assertTrue(pid)
        try:
            reply = wait_for(lambda: _call_quietly(self.host, TEST_REPLY))
            self.assertIn("<TestNumber>777</TestNumber>", reply)
            stale = EventStream(self.host, stream.page)
            self.streams.append(stale)
            self.assertEqual(stale.next()["event"], "stale")
        finally:
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not os.path.exists("/proc/%d" % pid) or _zombie(pid))


def _raw_exchange(port, request_line, headers, body, version="HTTP/1.1"):
    """(status, lower-cased headers) of one request written as given, read
    until the gateway closes the connection or has sent the whole answer."""
    data = body.encode("utf-8")
    head = "%s %s\r\n%s\r\nContent-Length: %d\r\n\r\n" % (request_line, version, "\r\n".join(headers), len(data))
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as conn:
        conn.sendall(head.encode("utf-8") + data)
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = conn.recv(65536)
            if not chunk:
                break
            answer += chunk
    lines = answer.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    fields = dict((name.strip().lower(), value.strip()) for name, _, value in (line.partition(":") for line in lines[1:]))
    return int(lines[0].split()[1]), fields


def _closing_connections(port):
    """Connections to the port that the client closed and the host has not."""
    count = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "08":  # CLOSE_WAIT
                count += 1
    return count


def _call_quietly(host, text):
    try:
        return host.call(text)
    except (OSError, AssertionError):
        return None


def _pid_serving(workdir):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and args[0].endswith(b"tillora") and workdir.encode() in args and not _zombie(int(entry)):
            return int(entry)
    return None


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except OSError:
        return True


if __name__ == "__main__":
    unittest.main()
