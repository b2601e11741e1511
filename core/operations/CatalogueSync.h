// The catalogue synchronisation (Update_Data): one pass asks the server for
// the main configuration, compares its versions with the ones kept in the
// state it is given, downloads the lists that changed into the local store and
// the settings, and reports each step to the page with the "cb-4" … "cb-8"
// codes. Runs on the keep-alive worker, the only user of the kept state.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

struct CatalogueSyncState;
struct WorkerParts;

// Receives each callback code of the pass, in order (payloads are empty).
using SyncNotify = std::function<void(std::u16string_view code)>;

// What a pass learnt of the session: the server answered that it does not
// know it (a restarted server forgets its sessions), with the server's text.
struct SyncRefusal {
  bool refused = false;
  std::u16string info;
};

// One pass. True when it got past the main configuration (and so sent
// "cb-8"). When `stop` is raised the pass ends before its next step, sending
// nothing more; so it does when the server refuses the session, which is
// then told in `refusal` (the caller reports it and logs in again).
bool Update_Data(const WorkerParts& parts, CatalogueSyncState& state, const SyncNotify& notify,
                 const std::atomic<bool>* stop = nullptr, SyncRefusal* refusal = nullptr);
