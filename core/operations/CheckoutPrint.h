// The checkout's paper: an order label for every made-to-order unit and the
// receipt, each as the settings ask, handed to the device manager's host
// thread. Called on the checkout worker, after the sale is stored; a failed
// or refused print is traced and reported, and never changes whether the
// checkout succeeded.
#pragma once

#include <string>

#include "operations/CheckoutOrder.h"

class CClientConfig;
class CDevMgr;
class CGlobalConfig;

// What the printing reads besides the order.
struct CheckoutPrinting {
  CDevMgr& devices;
  const CClientConfig& templates;
  const CGlobalConfig& settings;
  CLocalDB& db;
};

// How one series of jobs ended.
struct PrintSeries {
  // Why the series' first job that did not print failed ("未找到打印机：NAME"
  // when the named printer is not installed, else "打印功能异常"); empty
  // when every job printed or none was asked for.
  std::u16string missed;
  // The host did not take a job, so no later job was handed over.
  bool hostGone = false;
};

// What of a checkout's paper did not print: the `missed` of each series.
struct CheckoutPaperMissed {
  std::u16string labels;
  std::u16string receipts;
};

// Both series below go on past a job that failed, and stop at the first job
// the host did not take within the hand-over bound: a host that is gone
// would make every remaining job wait out the whole bound.

// Label jobs: one per unit whose ware is made to order (properties 2), when
// the label settings are enabled and the café identity can be read. The
// labels of one order are numbered N(j/m) among those units.
PrintSeries PrintCheckoutLabels(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                const CheckoutOrder& order);

// Receipt jobs: `Number` copies (one when 0) on 58 or 80 mm paper, when the
// receipt settings have printing and automatic printing on; other paper
// types print nothing. `now` is the checkout's time. With `hostGone` no job
// is handed over, and a receipt the settings ask for is missed.
PrintSeries PrintCheckoutReceipts(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                  const CheckoutOrder& order, std::int64_t now, bool hostGone);

// Both, in that order; no receipt is handed over once the host did not take
// a label.
CheckoutPaperMissed PrintCheckout(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                  const CheckoutOrder& order, std::int64_t now);

// The page's text for a stored sale whose paper did not all print, e.g.
// "销售已保存，但小票未打印：未找到打印机：XP-58", or with both series
// "销售已保存，但订单标签未打印：打印功能异常；小票未打印：打印功能异常";
// empty when nothing was missed.
std::u16string MissedPaperText(const CheckoutPaperMissed& missed);
