// Checkout: the worker behind function 4/2. It turns
// the page's order into sale lines (one per unit, all under one checkout
// number), stores them in one transaction, then prints the order labels and
// receipts the settings ask for, and answers with callback "cb-1-1".
//
// The sale is stored before anything is printed: a printer that fails,
// hangs until the hand-over gives up, or a crash while printing can cost a
// piece of paper but never a stored sale, and no receipt is ever handed out
// for a sale the store refused.
//
// Threads: checkout_thread on its own worker thread, several of which may
// run at once; the handler starts it (StartCheckout in functions/).
#pragma once

#include <string>
#include <string_view>

#include "envelope/TaskArgs.h"
#include "operations/WorkerParts.h"

// The worker: result 1 in "cb-1-1" when the sale lines were stored, with
// an empty `ErrString` unless a label or receipt that was asked for did not
// print (then MissedPaperText says so; the sale stays stored). A request
// whose money figures or counts FigureBounds refuses, or whose basket
// CheckoutWares refuses (a ware gone, unusable or re-priced since the page
// showed it), stores and prints nothing, uses up no checkout number, and
// answers 0 with the refusal's text as `ErrString`; any other failure
// answers 0 with an empty one.
void checkout_thread(const WorkerParts& parts, TaskArgs& args);

inline constexpr std::u16string_view kCheckoutMoneyRefused = u"金额无效或超出范围, 结账失败";
inline constexpr std::u16string_view kCheckoutCountRefused = u"数量无效或超出范围, 结账失败";
