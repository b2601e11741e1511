// Family 2: settings, devices and logins. The café identity's save and load
// live here, the two places that open the local store of a café and bar; the
// family's other handlers are in ConfigDeviceFunctions.cpp and
// ConfigLoginFunctions.cpp.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "service/CServiceManager.h"
#include "support/CLogMgr.h"
#include "support/CXmlDoc.h"
#include "support/TextCodec.h"

namespace {

struct NetbarIdentity {
  NetbarInfo store;  // the row the local store keeps
  std::u16string cashier;
};

std::optional<NetbarIdentity> ReadSaveNetbarLogin(const std::u16string& param) {
  CXmlDoc request;
  if (!FindParamElement(request, param, u"SaveNetbarLogin")) return std::nullopt;
  NetbarIdentity identity;
  NetbarInfo& info = identity.store;
  info.netbarid = request.GetAttr(u"id");
  info.netbarpw = request.GetAttr(u"pw");
  info.netbarname = request.GetAttr(u"netbarname");
  info.barName = request.GetAttr(u"barname");
  info.barID = request.GetAttr(u"barid");
  info.cashier = request.GetAttr(u"cashier");
  info.currentworksection = request.GetAttr(u"currentworksection");
  identity.cashier = info.cashier;
  return identity;
}

// The café number and bar id name the store's file in the work directory:
// an empty one would open a store of no café, and a slash would reach
// outside the work directory.
bool NamesAStoreFile(const std::u16string& part) {
  return !part.empty() && part.find_first_of(std::u16string(u"/\0", 2)) == std::u16string::npos;
}

// Whatever went wrong with the store's file reaches the cashier (in the
// reply's ErrString), the event log and standard error: a damaged or
// unwritable store must never pass as a slow start.
void TellAboutStore(const std::u16string& text) {
  if (CLogMgr* log = CServiceManager::GetInstance().GetLogMgr()) log->Post(text);
  std::fprintf(stderr, "pexlune: %s\n", TextCodec::Utf16ToUtf8(text).c_str());
  std::fflush(stderr);
}

// `notice` receives the text the cashier must see: a damaged file that was
// set aside, or why the file could not be opened.
bool OpenStoreFile(CLocalDB& db, const std::u16string& netbarId, const std::u16string& barId,
                   std::u16string& notice) {
  CGlobalConfig* settings = CServiceManager::GetInstance().GetGlobalConfig();
  if (!settings || !NamesAStoreFile(netbarId) || !NamesAStoreFile(barId)) return false;
  const std::u16string path = settings->GetDBFilePath(netbarId, barId);
  const bool opened = db.InitDB(path);
  if (opened) {
    notice = db.DamageReport();
  } else if (const std::u16string problem = db.LastProblem(); !problem.empty()) {
    notice = u"无法打开本地数据库 " + path + u": " + problem;
  }
  if (!notice.empty()) TellAboutStore(notice);
  return opened;
}

// Opens the store of a café already set up.
bool OpenStore(CLocalDB& db, const std::u16string& netbarId, const std::u16string& barId,
               std::u16string& notice) {
  if (!OpenStoreFile(db, netbarId, barId, notice)) return false;
  // A run that ended between closing a shift and opening the next one left
  // no open section: open its successor before anyone sells into nothing.
  // A new store has no sections at all; the café set-up opens its first ones.
  bool wareOk = db.GetCurWareWorkSectionID() <= 0 || db.EnsureOpenWareWorkSection();
  bool materialOk = db.GetCurMaterialWorkSectionID() <= 0 || db.EnsureOpenMaterialWorkSection();
  return wareOk && materialOk;
}

// A new store starts with an open cashier section and an open material
// section, and remembers the café it belongs to. A store whose last sections
// are finished gets its next ones here too, from the set-up's cashier and
// section rather than from the finished ones, so nothing may open successors
// before this runs.
bool PrepareNewStore(CLocalDB& db, const NetbarInfo& info) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (db.NeedNewWareWorkSection()) {
    WareWorkSectionInfo section;
    section.id = db.GetCurWareWorkSectionID() + 1;
    section.beginTime = now;
    section.cashier = info.cashier;
    section.sectionType = info.currentworksection;
    if (!db.InserWareWorkSection(section)) return false;
  }
  if (db.NeedNewMaterialWorkSection()) {
    MaterialWorkSectionInfo section;
    section.id = db.GetCurMaterialWorkSectionID() + 1;
    section.beginTime = now;
    if (!db.InserMaterialWorkSection(section)) return false;
  }
  return db.InserNetbarInfo(info);
}

bool SaveNetbarInfo(const std::u16string& param, std::u16string& notice) {
  const std::optional<NetbarIdentity> identity = ReadSaveNetbarLogin(param);
  if (!identity) return false;
  const NetbarInfo& info = identity->store;
  CGlobalConfig* settings = CServiceManager::GetInstance().GetGlobalConfig();
  if (!settings) return false;
  // With the store open only the settings record changes, so the names need
  // not name a store file then.
  CLocalDB& db = LocalStore();
  if (!db.IsOpen()) {
    if (!OpenStoreFile(db, info.netbarid, info.barID, notice) || !PrepareNewStore(db, info)) {
      return false;
    }
  }
  UserInfo user;
  settings->GetUserInfo(user);
  ActiveNetbarInfo record;
  record.userid = user.id;
  record.id = info.netbarid;
  record.pw = info.netbarpw;
  record.barid = info.barID;
  record.barname = info.barName;
  record.cashier = identity->cashier;
  record.db = settings->GetDBFilePath(info.netbarid, info.barID);
  return settings->SetActiveNetbar(record);
}

// A store made fresh in place of a damaged one knows nothing of its café:
// it gets the identity the settings keep and its first open sections, as a
// café set-up would give it; the catalogue comes with the next download.
bool RefillReplacedStore(CLocalDB& db, const ActiveNetbarInfo& record) {
  if (db.DamageReport().empty()) return true;
  NetbarInfo info;
  info.netbarid = record.id;
  info.netbarpw = record.pw;
  info.barID = record.barid;
  info.barName = record.barname;
  info.cashier = record.cashier;
  info.currentworksection = record.fixedworksection.empty() ? u"1" : record.fixedworksection;
  return PrepareNewStore(db, info);
}

std::optional<std::u16string> LoadNetbarInfo(const std::u16string& param,
                                             std::u16string& notice) {
  CGlobalConfig* settings = CServiceManager::GetInstance().GetGlobalConfig();
  CXmlDoc request;
  const std::u16string userId =
      FindParamElement(request, param, u"LoadNetbarLogin") ? request.GetAttr(u"userid") : u"";
  ActiveNetbarInfo record;
  if (!settings || !settings->GetNetbarInfoByUser(userId, record)) return std::nullopt;
  CLocalDB& db = LocalStore();
  if (!db.IsOpen() &&
      (!OpenStore(db, record.id, record.barid, notice) || !RefillReplacedStore(db, record))) {
    return std::nullopt;
  }
  NetbarInfo info;
  if (!db.QueryNetbarInfo(info)) return std::nullopt;
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"LoadNetbarLogin");
  body.SetAttr(u"id", info.netbarid);
  body.SetAttr(u"pw", info.netbarpw);
  body.SetAttr(u"netbarname", info.netbarname);
  body.SetAttr(u"barname", info.barName);
  body.SetAttr(u"barid", info.barID);
  body.SetAttr(u"cashier", record.cashier);
  body.SetAttr(u"currentworksection", info.currentworksection);
  return body.GetText();
}

}  // namespace

void SaveNetbarInfoFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  std::u16string notice;
  const bool saved = SaveNetbarInfo(ParamText(request), notice);
  reply = BuildReply(request, head, saved, std::nullopt, notice);
}

void QueryNetbarInfoFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  std::u16string notice;
  const std::optional<std::u16string> body = LoadNetbarInfo(ParamText(request), notice);
  reply = BuildReply(request, head, body.has_value(), body, notice);
}
