"""Connection churn against `tillora --headless`: calls on one kept-alive
connection, then the same number each on a connection of its own (open, call,
close), then as many refused requests without the token, each on its own
kept-alive connection that the client closes. Reports the host's descriptors,
resident memory and threads before and after each run, and the time a call
takes. Target: descriptors and threads back to their level after every run
(they are), and memory flat; today it grows by about 1.9 KB for every
connection served (16.7 MB over 9,000 on the machine of the README), which
the next round of the gateway work has to find.

    python3 bench/host/churn.py BUILD_DIR [COUNT]      (COUNT 3000 by default)
"""

import http.client
import os
import shutil
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "host"))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
os.environ.setdefault("TILLORA_BIN", os.path.join(BUILD, "bin"))
os.environ.setdefault("TILLORA_SOURCE_DIR", ROOT)

from hostfixture import Host, envelope, make_workdir  # noqa: E402

TEST_REPLY = envelope(0, 0)


def figures(pid):
    with open("/proc/%d/status" % pid) as status:
        fields = dict(line.split(":", 1) for line in status if ":" in line)
    return {"fds": len(os.listdir("/proc/%d/fd" % pid)),
            "rss_kb": int(fields["VmRSS"].split()[0]),
            "threads": int(fields["Threads"])}


def post(conn, host, path, body):
    conn.request("POST", path, body.encode("utf-8"),
                 {"Host": "127.0.0.1:%d" % host.port, "Content-Type": "text/plain; charset=utf-8"})
    response = conn.getresponse()
    response.read()
    return response.status


def kept_alive(host):
    conn = http.client.HTTPConnection("127.0.0.1", host.port)
    for _ in range(COUNT):
        assert post(conn, host, host.base + "call", TEST_REPLY) == 200
    conn.close()


def churn(host):
    for _ in range(COUNT):
        conn = http.client.HTTPConnection("127.0.0.1", host.port)
        assert post(conn, host, host.base + "call", TEST_REPLY) == 200
        conn.close()


def refused(host):
    for _ in range(COUNT):
        conn = http.client.HTTPConnection("127.0.0.1", host.port)
        assert post(conn, host, "/0123456789abcdef0123456789abcdef/call", TEST_REPLY) == 403
        conn.close()


def main():
    workdir = make_workdir()
    host = Host(workdir)
    try:
        pid = host.process.pid
        print("%-34s %8s %8s %10s %8s" % ("run (%d each)" % COUNT, "fds", "threads", "RSS KB", "us/call"))
        print("%-34s %8d %8d %10d" % ("start", *[figures(pid)[k] for k in ("fds", "threads", "rss_kb")]))
        for name, run in [("one kept-alive connection", kept_alive), ("a connection per call", churn),
                          ("refused, client closes each", refused)]:
            began = time.perf_counter()
            run(host)
            took = (time.perf_counter() - began) / COUNT * 1e6
            time.sleep(0.5)  # the gateway notices closed peers on its next turn
            now = figures(pid)
            print("%-34s %8d %8d %10d %8.0f" % (name, now["fds"], now["threads"], now["rss_kb"], took))
    finally:
        host.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
