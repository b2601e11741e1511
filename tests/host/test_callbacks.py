"""Results a page did not take: a real `tillora --headless` against the demo
server. A callback that was never acknowledged must not hold back the ones
after it (the acknowledgement deadline is shortened), and the core writes it
down in the event log; a checkout's result that found the page gone
(reloading) reaches the next page that opens its stream."""

import datetime
import glob
import os
import unittest

from hostfixture import DemoHostTestCase, PATIENCE, envelope, wait_for

LOGIN = envelope(2, 4, "login", '<LoginUser id="cashier01" pw="123456" local="0"/>')
CAFE_LOGIN = envelope(2, 6, "cafe", '<LoginNetbar id="10001" pw="666666"/>')
BIND = envelope(2, 3, "bind", '<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" '
                              'barname="一楼吧台" barid="101" cashier="张晓梅" currentworksection="早班"/>')
# A ware the store does not have: the checkout's result is a refusal, which
# is as much a result the cashier must see as a sale.
CHECKOUT = envelope(4, 2, "sale", '<Checkout SeatNo="1" TotalPrice="3.00" Pay="3.00" Change="0.00" '
                                  'SubOrderCount="1"><SubOrder wareid="987654" count="1" price="3.00"/>'
                                  '<Taste><item wareid="987654" taste=""/></Taste></Checkout>')
ACK_WAIT_MS = 1000


def event_log(workdir):
    """Today's event log of the work directory, as text (code page 936)."""
    name = datetime.date.today().strftime("%Y%m%d.log")
    paths = glob.glob(os.path.join(workdir, "LOG", name))
    if not paths:
        return ""
    with open(paths[0], "rb") as log:
        return log.read().decode("gbk", errors="replace")


class LostAcknowledgementTest(DemoHostTestCase):

    host_env = {"TILLORA_ACK_WAIT_MS": str(ACK_WAIT_MS)}

    def setUp(self):
        super().setUp()
        self.stream = self.open_page(ack=False)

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



class ResultForTheNextPageTest(DemoHostTestCase):

    def test_a_checkout_result_the_reloading_page_missed_reaches_the_next_page(self):
        first = self.open_page()
        self.host.call(LOGIN)
        first.until("cb-1-2")
        self.host.call(CAFE_LOGIN)
        first.until("cb-1-3")
        self.assertIn("<OPRet>1</OPRet>", self.host.call(BIND))
        first.auto_ack = False
        self.assertIn("<OPRet>1</OPRet>", self.host.call(CHECKOUT))
        sent = first.until("cb-1-1")[-1]
        first.close()  # the page reloads before it could acknowledge
        second = self.open_page(ack=False)
        replayed = second.until("cb-1-1")[-1]
        self.assertEqual(replayed["payload"], sent["payload"])
        self.assertIn("<RetID>sale</RetID>", replayed["payload"])
        second.ack(replayed["id"])
        # Once it was taken: a third page gets nothing of it.
        third = self.open_page()
        self.assertIsNone(third.next(timeout=1.0))


if __name__ == "__main__":
    unittest.main()
