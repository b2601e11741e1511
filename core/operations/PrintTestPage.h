// The test page of function 2/10 ("cb-1-12"): a short receipt, or an order
// label, on a printer the owner picks in the settings, so paper and printer
// can be checked before the counter opens. It runs on a worker of its own:
// printing waits for the host thread, which is the thread that called.
#pragma once

#include <string_view>

#include "envelope/TaskArgs.h"
#include "operations/WorkerParts.h"

// The request element: `printer` (a name as 2/2 lists it) and `kind`.
inline constexpr std::u16string_view kPrintTestPage = u"PrintTestPage";
inline constexpr std::u16string_view kTestPageReceipt = u"receipt";
inline constexpr std::u16string_view kTestPageLabel = u"label";

// The words every test page carries, on the receipt as its title and on the
// label in place of a ware.
inline constexpr std::u16string_view kTestPageTitle = u"打印测试页";

// Prints one test page and answers "cb-1-12": OPRet 1 once the printer took
// the job; otherwise 0 with the reason in ErrString. A printer that is not
// named or not installed, or a kind other than the two, prints nothing.
void print_test_page_thread(const WorkerParts& parts, TaskArgs& args);
