"""A page that lost an acknowledgement: a real `tillora --headless` against the
demo server, its acknowledgement deadline shortened. The callback that was
never acknowledged must not hold back the ones after it, and the core writes
it down in the event log."""

import datetime
import glob
import os
import shutil
import unittest

from hostfixture import DemoServer, EventStream, Host, PATIENCE, envelope, make_workdir, wait_for

LOGIN = envelope(2, 4, "login", '<LoginUser id="cashier01" pw="123456" local="0"/>')
CAFE_LOGIN = envelope(2, 6, "cafe", '<LoginNetbar id="10001" pw="666666"/>')
ACK_WAIT_MS = 1000


def event_log(workdir):
    """Today's event log of the work directory, as text (code page 936)."""
    name = datetime.date.today().strftime("%Y%m%d.log")
    paths = glob.glob(os.path.join(workdir, "LOG", name))
    if not paths:
        return ""
    with open(paths[0], "rb") as log:
        return log.read().decode("gbk", errors="replace")


class LostAcknowledgementTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = DemoServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.workdir = make_workdir(self.server.port)
        os.environ["TILLORA_ACK_WAIT_MS"] = str(ACK_WAIT_MS)
        try:
            self.host = Host(self.workdir)
        finally:
            del os.environ["TILLORA_ACK_WAIT_MS"]
        self.stream = EventStream(self.host, self.host.register(), ack=False)

    def tearDown(self):
        self.stream.close()
        self.assertEqual(self.host.stop(), 0)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_a_lost_acknowledgement_holds_back_nothing_and_is_written_down(self):
        self.host.call(LOGIN)
        login = self.stream.next()
        self.assertEqual(login["code"], "cb-1-2")
        # Never acknowledged: after the deadline the next result comes anyway.
        self.host.call(CAFE_LOGIN)
        cafe = self.stream.next(timeout=PATIENCE)
        self.assertIsNotNone(cafe, "the café login's result waits behind the lost acknowledgement")
        self.assertEqual(cafe["code"], "cb-1-3")
        # The late acknowledgement of the first one changes nothing; the second
        # one's, in time, is taken.
        self.stream.ack(login["id"])
        self.stream.ack(cafe["id"])
        self.assertTrue(wait_for(lambda: "页面未确认回调: cb-1-2" in event_log(self.workdir)),
                        event_log(self.workdir))
        self.assertNotIn("页面未确认回调: cb-1-3", event_log(self.workdir))


if __name__ == "__main__":
    unittest.main()
