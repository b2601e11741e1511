/*
 * Resends the cashier and material handover sections that the store lists for upload, one record
 * at a time in the order the store returns them, and answers whether a given section is still
 * listed. Each Upload specialisation supplies what differs between the two kinds: the store query,
 * the request text, the URL, the re-store and the step after delivery. Resend and Waits are
 * written once over those pieces. Resend holds the shared upload lock for its whole run and stops
 * at the first record the server does not accept.
 */
#include "operations/HandoverResend.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "config/CClientConfig.h"
#include "operations/CSession.h"
#include "operations/WorkerParts.h"
#include "server/CHttpClientMgr.h"
#include "server/ServerMessages.h"
#include "store/CLocalDB.h"
#include "support/CLogMgr.h"
#include "support/MutexLock.h"

namespace {

using namespace std::chrono_literals;

// Passed to PostAndWait as the wait for each record's reply.
constexpr std::chrono::milliseconds kUploadPoll = 5000ms;

// What differs between the cashier and the material handover.
template <typename Record>
struct Upload;

template <>
struct Upload<WareWorkSectionInfo> {
  static constexpr std::u16string_view kLogRecord = u"http 上传 [收银交班]:";
  static bool Pending(CLocalDB& db, std::vector<WareWorkSectionInfo>& list) {
    return db.QueryUploadWareWorkSection(list);
  }
  static std::u16string Request(const WareWorkSectionInfo& section, std::u16string_view session) {
    return BuildFinishWorkSectionRequest(section, session);
  }
  static std::u16string Url(const CClientConfig& config) {
    return config.GetFinishWorkSectionURL();
  }
  static bool Store(CLocalDB& db, const WareWorkSectionInfo& section) {
    return db.InserWareWorkSection(section);
  }
  // The café login's opening amount is what the server held before it took
  // this till's shift: a shift it has taken now (a handover stored while the
  // server was away) makes that amount stale, and the next shift opens with
  // what the till's own sections say.
  static void Delivered(CSession& session) {
    session.Update([](SessionState& state) { state.openingAmount.clear(); });
  }
};

template <>
struct Upload<MaterialWorkSectionInfo> {
  static constexpr std::u16string_view kLogRecord = u"http 上传 [物料交班]:";
  static bool Pending(CLocalDB& db, std::vector<MaterialWorkSectionInfo>& list) {
    return db.QueryUploadMaterialWorkSection(list);
  }
  static std::u16string Request(const MaterialWorkSectionInfo& section,
                                std::u16string_view session) {
    return BuildFinishMetarialWorkSectionRequest(section, session);
  }
  static std::u16string Url(const CClientConfig& config) {
    return config.GetFinishMetarialWorkSectionURL();
  }
  static bool Store(CLocalDB& db, const MaterialWorkSectionInfo& section) {
    return db.InserMaterialWorkSection(section);
  }
  static void Delivered(CSession&) {}
};

template <typename Record>
bool Resend(const WorkerParts& parts, const std::atomic<bool>* stop) {
  using Kind = Upload<Record>;
  // The lock is held across the whole series, so two runs taking it cannot interleave their posts
  // and let a later record overtake an earlier one.
  MutexLock lock(*parts.uploadLock);
  CLocalDB* db = parts.store;
  const CClientConfig* config = parts.config;
  CHttpClientMgr* http = parts.http;
  std::vector<Record> pending;
  // A missing part or a failed read returns false with nothing posted. An empty list also returns
  // false, because result starts false and the loop never runs.
  if (!db || !config || !http || !Kind::Pending(*db, pending)) return false;
  const std::u16string url = Kind::Url(*config);
  // The session id is read once, so every record in this run is posted under the same session.
  const std::u16string session = parts.session->Read().sessionId;
  bool result = false;
  for (Record& record : pending) {
    // A stop ends the run only between records. The result is then that of the last record posted:
    // for example, true after two of three records were delivered.
    if (stop && *stop) break;
    const std::u16string request = Kind::Request(record, session);
    parts.log->Post(std::u16string(Kind::kLogRecord) + request);
    std::u16string reply;
    result = http->PostAndWait(url, request, reply, kUploadPoll) && ReadUploadReply(reply);
    // A later record must not reach the server before an earlier one.
    if (!result) break;
    // A record is marked as saved to the server and stored again only after the server's reply was
    // read as accepted.
    record.bSaveToServer = true;
    Kind::Store(*db, record);
    Kind::Delivered(*parts.session);
  }
  return result;
}

template <typename Record>
bool Waits(CLocalDB& db, int sectionId) {
  std::vector<Record> pending;
  if (!Upload<Record>::Pending(db, pending)) return false;
  for (const Record& section : pending) {
    if (section.id == sectionId) return true;
  }
  return false;
}

}  // namespace

bool WareSectionWaits(CLocalDB& db, int sectionId) {
  return Waits<WareWorkSectionInfo>(db, sectionId);
}

bool MaterialSectionWaits(CLocalDB& db, int sectionId) {
  return Waits<MaterialWorkSectionInfo>(db, sectionId);
}

bool ResendWareWorkSections(const WorkerParts& parts, const std::atomic<bool>* stop) {
  return Resend<WareWorkSectionInfo>(parts, stop);
}

bool ResendMaterialWorkSections(const WorkerParts& parts, const std::atomic<bool>* stop) {
  return Resend<MaterialWorkSectionInfo>(parts, stop);
}
