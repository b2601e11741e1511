"""The Debian package: built with CPack from this build folder, unpacked with
`dpkg -x` into a scratch root, checked for its layout and control data, and
its host program run headless from there against the demo inventory server.

CTest sets TILLORA_BUILD_DIR, TILLORA_SOURCE_DIR, TILLORA_CPACK and
TILLORA_VERSION. Run from this folder:  python3 -m unittest -v test_package
"""

import configparser
import filecmp
import http.client
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("TILLORA_BUILD_DIR", "")
SOURCE = os.environ.get("TILLORA_SOURCE_DIR", "")
CPACK = os.environ.get("TILLORA_CPACK", "cpack")
VERSION = os.environ.get("TILLORA_VERSION", "")
DEMO_SERVER = os.path.join(SOURCE, "tools", "tillora-demo-server", "tillora-demo-server")

FOLDER = "opt/tillora"
MENU_ENTRY = "usr/share/applications/tillora.desktop"
PROGRAMS = ["tillora", "pexlunectl"]
BRIDGE = os.path.join("webext", "libtillora-bridge.so")
# Guards against a hang; nothing here measures how long a step took.
PATIENCE = 60.0

scratch = None  # the test's own folder: package output, root, work directory
deb = None      # the package file
root = None     # where the package was unpacked


def setUpModule():
    global scratch, deb, root
    scratch = tempfile.mkdtemp(prefix="tillora-package-")
    output = os.path.join(scratch, "out")
    run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", output],
        cwd=BUILD, timeout=300)
    debs = [name for name in os.listdir(output) if name.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError("expected one package, got %s" % debs)
    deb = os.path.join(output, debs[0])
    root = os.path.join(scratch, "root")
    run(["dpkg", "-x", deb, root])


def tearDownModule():
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout,
                                                       result.stderr))
    return result.stdout


def installed(*parts):
    return os.path.join(root, FOLDER, *parts)


def control_field(name):
    return run(["dpkg-deb", "-f", deb, name]).strip()


def dependency_names(field):
    """The package names of a Depends-style field, alternatives flattened."""
    return {re.split(r"[\s(:]", item.strip())[0]
            for item in re.split(r"[,|]", field) if item.strip()}


class PackageContentsTest(unittest.TestCase):
    def test_holds_exactly_the_folder_and_the_menu_entry(self):
        templates = sorted(os.listdir(os.path.join(SOURCE, "templates")))
        expected = {os.path.join(FOLDER, name) for name in
                    PROGRAMS + ["libpexlune.so", "ClientConfig.xml", "tillora.desktop", "tillora.svg"]}
        expected |= {os.path.join(FOLDER, "templates", name) for name in templates}
        expected.add(os.path.join(FOLDER, BRIDGE))
        expected.add(MENU_ENTRY)
        found = set()
        for folder, _, files in os.walk(root):
            found |= {os.path.relpath(os.path.join(folder, name), root) for name in files}
        self.assertEqual(found, expected)

    def test_shipped_data_is_the_source_trees(self):
        self.assertTrue(filecmp.cmp(installed("ClientConfig.xml"),
                                    os.path.join(SOURCE, "config", "ClientConfig.xml"), shallow=False))
        comparison = filecmp.dircmp(installed("templates"), os.path.join(SOURCE, "templates"))
        self.assertEqual((comparison.left_only, comparison.right_only, comparison.diff_files), ([], [], []))
        self.assertEqual(ElementTree.parse(installed("tillora.svg")).getroot().tag,
                         "{http://www.w3.org/2000/svg}svg")

    def test_modes(self):
        for name, mode in [("tillora", 0o755), ("pexlunectl", 0o755), ("libpexlune.so", 0o644), (BRIDGE, 0o644),
                           ("ClientConfig.xml", 0o644), ("tillora.desktop", 0o644)]:
            with self.subTest(name):
                self.assertEqual(os.stat(installed(name)).st_mode & 0o7777, mode)

    def test_programs_need_only_system_libraries_and_no_rpath(self):
        for name in PROGRAMS + ["libpexlune.so", BRIDGE]:
            with self.subTest(name):
                ldd = run(["ldd", installed(name)])
                self.assertNotIn("not found", ldd)
                # The core is loaded with dlopen from the program's own folder.
                self.assertNotIn("libpexlune", ldd)
                dynamic = run(["readelf", "-d", installed(name)])
                self.assertNotIn("RPATH", dynamic)
                self.assertNotIn("RUNPATH", dynamic)

    def test_no_path_of_the_build_machine(self):
        control = os.path.join(scratch, "control")
        run(["dpkg-deb", "-e", deb, control])
        leaks = [path.encode() for path in {os.path.realpath(SOURCE), os.path.realpath(BUILD),
                                            SOURCE, BUILD, scratch} if path]
        for folder in (root, control):
            for parent, _, files in os.walk(folder):
                for name in files:
                    path = os.path.join(parent, name)
                    with open(path, "rb") as f:
                        data = f.read()
                    for leak in leaks:
                        with self.subTest(file=os.path.relpath(path, scratch), path=leak):
                            self.assertNotIn(leak, data)

    def test_desktop_entry(self):
        entries = []
        for path in (installed("tillora.desktop"), os.path.join(root, MENU_ENTRY)):
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(path, encoding="utf-8")
            entries.append(dict(parser["Desktop Entry"]))
        self.assertEqual(entries[0], entries[1])
        for key, value in [("Type", "Application"), ("Name", "Tillora"),
                           ("Exec", "/opt/tillora/tillora"), ("Icon", "/opt/tillora/tillora.svg"),
                           ("Categories", "Office;Finance;"), ("Terminal", "false")]:
            with self.subTest(key):
                self.assertEqual(entries[0].get(key), value)
        if shutil.which("desktop-file-validate"):
            run(["desktop-file-validate", os.path.join(root, MENU_ENTRY)])


class PackageControlTest(unittest.TestCase):
    def test_fields(self):
        for field, expected in [("Package", "tillora"), ("Version", VERSION),
                                ("Architecture", run(["dpkg", "--print-architecture"]).strip()),
                                ("Recommends", "cups-client")]:
            with self.subTest(field):
                self.assertEqual(control_field(field), expected)
        self.assertRegex(control_field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertTrue(control_field("Description"))

    def test_depends_on_what_the_programs_link_and_the_font(self):
        depends = dependency_names(control_field("Depends"))
        for package in ["fonts-noto-cjk", "libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0",
                        "libsoup-3.0-0", "libsqlite3-0", "libcurl4", "libcups2", "libuuid1",
                        "libcairo2", "libpango-1.0-0"]:
            with self.subTest(package):
                self.assertIn(package, depends)
        self.assertFalse([name for name in depends if "pexlune" in name])

    def test_maintainer_script_makes_the_folder_writable_for_the_group(self):
        control = os.path.join(scratch, "control-scripts")
        run(["dpkg-deb", "-e", deb, control])
        postinst = os.path.join(control, "postinst")
        run(["sh", "-n", postinst])
        with open(postinst, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('chgrp tillora "/opt/tillora"', text)
        # Others may not list the folder (it holds the passwords), and what an
        # earlier version left readable by everyone becomes the group's.
        self.assertIn('chmod 3770 "/opt/tillora"', text)
        self.assertIn('chmod g+rw,o-rwx "$file"', text)


class DemoServer:
    """The demo inventory server on a free port."""

    def __init__(self):
        self.process = subprocess.Popen([DEMO_SERVER, "--port", "0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True,
                                        env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        line = self.process.stdout.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.stop()
            raise AssertionError("the demo server did not start: %r" % line)
        self.port = int(match.group(1))

    def requests(self, endpoint):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        conn.request("GET", "/admin/requests?endpoint=" + endpoint)
        body = json.loads(conn.getresponse().read())
        conn.close()
        return body["requests"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


class Gateway:
    """HTTP to the host's loopback gateway, below its token."""

    def __init__(self, address):
        parts = urllib.parse.urlsplit(address)
        self.port = parts.port
        self.base = "/" + parts.path.split("/")[1] + "/"

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)

    def request(self, method, path, body=None):
        """(status, content type, body text)"""
        conn = self.connect()
        conn.request(method, self.base + path, body=body.encode("utf-8") if body is not None else None)
        response = conn.getresponse()
        text = response.read().decode("utf-8")
        conn.close()
        return response.status, response.getheader("Content-Type", ""), text


class EventStream:
    """A page's callback stream, read on a thread of its own."""

    def __init__(self, gateway, page):
        self.events = queue.Queue()
        self.conn = gateway.connect()
        self.conn.request("GET", "%sevents?page=%d" % (gateway.base, page))
        self.response = self.conn.getresponse()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        event = {}
        try:
            for raw in iter(self.response.readline, b""):
                line = raw.decode("utf-8").rstrip("\r\n")
                if line:
                    name, _, value = line.partition(":")
                    event[name] = value[1:] if value.startswith(" ") else value
                elif event:
                    self.events.put(event)
                    event = {}
        except (OSError, ValueError, AttributeError):
            pass  # the stream was closed under the reader (AttributeError: by close())

    def next_callback(self):
        while True:
            try:
                event = self.events.get(timeout=PATIENCE)
            except queue.Empty:
                raise AssertionError("no callback arrived") from None
            if event.get("event") == "callback":
                return event

    def close(self):
        if self.conn.sock is not None:
            try:
                self.conn.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.conn.close()


def read_lines(stream, lines):
    try:
        for line in stream:
            lines.put(line)
    except ValueError:
        pass  # closed by the test's clean-up


def envelope(main, sub, ret="", param=None):
    body = "<Param>%s</Param>" % param if param is not None else ""
    return ("<FUNCTION><Head><MainID>%d</MainID><SubID>%d</SubID><RetID>%s</RetID></Head>%s</FUNCTION>"
            % (main, sub, ret, body))


class InstalledHostTest(unittest.TestCase):
    """The unpacked `tillora --headless`, on a work directory made from the
    installed files, against a demo server of its own."""

    def setUp(self):
        self.server = DemoServer()
        self.addCleanup(self.server.stop)
        self.workdir = tempfile.mkdtemp(prefix="work-", dir=scratch)
        shutil.copytree(installed("templates"), os.path.join(self.workdir, "templates"))
        with open(installed("ClientConfig.xml"), encoding="utf-8") as f:
            config = f.read()
        self.assertIn("127.0.0.1:18080", config)
        with open(os.path.join(self.workdir, "ClientConfig.xml"), "w", encoding="utf-8") as f:
            f.write(config.replace("127.0.0.1:18080", "127.0.0.1:%d" % self.server.port))

    def start_host(self):
        # No display: the installed program must serve its page without one.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.stderr = open(os.path.join(self.workdir, "host-stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        self.host = subprocess.Popen([installed("tillora"), "--headless", "--workdir", self.workdir],
                                     stdout=subprocess.PIPE, stderr=self.stderr, text=True, env=env)
        self.addCleanup(self.kill_host)
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(self.host.stdout, lines), daemon=True).start()
        try:
            return lines.get(timeout=PATIENCE).strip()
        except queue.Empty:
            self.fail("tillora printed no address; stderr:\n" + self.host_stderr())

    def host_stderr(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def kill_host(self):
        if self.host.poll() is None:
            self.host.kill()
            self.host.wait()
        self.host.stdout.close()

    def test_serves_the_page_and_the_core_and_logs_a_cashier_in(self):
        address = self.start_host()
        self.assertRegex(address, r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32}/res/HTML/(130|104)$")
        gateway = Gateway(address)

        status, content_type, _ = gateway.request("GET", address.split("/", 4)[4])
        self.assertEqual(status, 200)
        self.assertTrue(content_type.startswith("text/html"), content_type)

        status, _, reply = gateway.request("POST", "call", envelope(0, 0))
        self.assertEqual(status, 200)
        self.assertIn("<TestNumber>777</TestNumber>", reply)

        status, _, page = gateway.request("POST", "register", "")
        self.assertEqual(status, 200)
        stream = EventStream(gateway, int(page))
        self.addCleanup(stream.close)
        self.assertEqual(stream.response.status, 200)
        status, _, _ = gateway.request(
            "POST", "call", envelope(2, 4, "login", '<LoginUser id="cashier01" pw="123456" local="0"/>'))
        self.assertEqual(status, 200)
        while True:
            event = stream.next_callback()
            callback = json.loads(event["data"])
            status, _, _ = gateway.request("POST", "ack?page=%s&n=%s" % (page, event["id"]), "")
            self.assertEqual(status, 204)
            if callback["code"] == "cb-1-2":
                break
        self.assertIn('ret="1"', callback["payload"])
        self.assertEqual([r["fields"].get("account") for r in self.server.requests("ilogin")], ["cashier01"])

        stream.close()
        self.host.send_signal(signal.SIGTERM)
        self.assertEqual(self.host.wait(PATIENCE), 0, self.host_stderr())


if __name__ == "__main__":
    unittest.main()
