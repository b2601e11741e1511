// The two workers that fill the handover forms: the figures of the current
// cashier work section (function 5/0, callback "cb-1-7") and the material
// list of the current material section (function 3/0, callback "cb-1-9").
// Each runs on its own worker thread, started by its family handler.
// Also the count of handovers still waiting for the server (function 5/4),
// answered at once on the page's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "envelope/TaskArgs.h"
#include "operations/WorkerParts.h"

class CLocalDB;

void query_salesworksection_thread(const WorkerParts& parts, TaskArgs& args);
void query_metarialworksection_thread(const WorkerParts& parts, TaskArgs& args);

inline constexpr std::u16string_view kUnsentWorkSections = u"UnsentWorkSections";

// `<UnsentWorkSections ware="N" material="M"/>`: the finished cashier and
// material sections the server has not accepted yet. None when the store
// cannot be read.
std::optional<std::u16string> UnsentWorkSectionsBody(CLocalDB& db);
