/*
 * Runs one catalogue synchronisation pass against the server. A main-config exchange gives each
 * catalogue list's version and the system modes; each list whose version moved, or whose retry
 * flag is set, is downloaded and written to the local store or the settings. Update_Data builds a
 * SyncPass over the worker's parts and the caller's CatalogueSyncState, which keeps versions,
 * changed and retry flags and the full-download switch between passes. The steps run in a fixed
 * order (work sections, bars, ware types, goods, goods stock, materials), each bracketed by page
 * notifications. The pass stops between steps once the stop flag rises or the server refuses the
 * session, and only a pass that reaches the end clears the full-download switch and returns true.
 */
#include "operations/CatalogueSync.h"

#include <chrono>
#include <map>
#include <vector>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "envelope/CallbackCodes.h"
#include "operations/CSession.h"
#include "operations/WorkerParts.h"
#include "server/CHttpClientMgr.h"
#include "server/CatalogueState.h"
#include "server/ServerMessages.h"
#include "store/CLocalDB.h"
#include "support/Trace.h"

namespace {

using namespace std::chrono_literals;
namespace Code = CallbackCode;

// Both waits are handed to PostAndWait; only the goods list, the long reply, uses the longer one.
constexpr std::chrono::milliseconds kListPoll = 500ms;
constexpr std::chrono::milliseconds kGoodsPoll = 5000ms;
// Only the first nine usable types are retired before a new type list lands.
constexpr int kRetiredTypes = 9;
// The server's answer to a session it does not know, as after its restart.
constexpr std::u16string_view kUnknownSession = u"会话无效，请重新登录";

// Values as the relief mode (finishworksectionmode) stores them; any other value syncs no goods
// stock.
enum class HandoverMode { Normal = 1, Quick = 2 };

class SyncPass {
public:
  // The session id is copied once here, so every exchange of the pass uses the same id even if a
  // login changes the session meanwhile; parts.session must not be null.
  SyncPass(const WorkerParts& parts, CatalogueSyncState& state, const SyncNotify& notify,
           const std::atomic<bool>* stop, SyncRefusal& refusal)
      : m_sessionState(*parts.session),
        m_state(state),
        m_db(parts.store),
        m_settings(parts.settings),
        m_config(parts.config),
        m_http(parts.http),
        m_notify(notify),
        m_stop(stop),
        m_refusal(refusal),
        m_session(parts.session->Read().sessionId) {}

  bool Run();

private:
  // A null stop flag never stops the pass.
  bool Stopped() const { return m_stop && m_stop->load(); }
  // A refused session makes every later exchange of the pass pointless.
  bool Halted() const { return Stopped() || m_refusal.refused; }
  void NoteRefusal(std::u16string_view reply);
  void Notify(std::u16string_view code) const {
    if (m_notify) m_notify(code);
  }
  bool Exchange(const std::u16string& url, const std::u16string& request, std::u16string& reply,
                std::chrono::milliseconds poll, const char* missingTrace);
  // A full download asks for everything with timestamp 0; otherwise the request carries the list's
  // last known version.
  std::int32_t Timestamp(CatalogueList list) const {
    return m_state.fullDownload ? 0 : m_state.Version(list);
  }

  void ApplyMainConfig(std::u16string_view reply);
  void SyncWorkSections();
  void SyncBars();
  void ApplyBars(const std::vector<MarketItem>& bars);
  void SyncWareTypes();
  bool ApplyWareTypes(std::u16string_view reply);
  void SyncGoods();
  bool ApplyGoods(std::u16string_view reply);
  void SyncGoodsStock(int mode);
  bool ApplyGoodsStock(HandoverMode mode, std::u16string_view reply);
  void SyncMaterials();
  bool ApplyMaterials(std::u16string_view reply);

  const CSession& m_sessionState;
  CatalogueSyncState& m_state;
  CLocalDB* m_db;
  CGlobalConfig* m_settings;
  const CClientConfig* m_config;
  CHttpClientMgr* m_http;
  const SyncNotify& m_notify;
  const std::atomic<bool>* m_stop;
  SyncRefusal& m_refusal;
  const std::u16string m_session;
  // Filled by Run from the store; while it is missing, Exchange sends nothing.
  NetbarInfo m_netbar;
  bool m_haveNetbar = false;
};

// The reply is cleared first, so every early return leaves it empty, which Run reads as no answer.
// A missing session, address or HTTP client is traced; a missing store identity fails without a
// trace. Only an answered exchange is checked for a session refusal.
bool SyncPass::Exchange(const std::u16string& url, const std::u16string& request,
                        std::u16string& reply, std::chrono::milliseconds poll,
                        const char* missingTrace) {
  reply.clear();
  if (m_session.empty() || url.empty() || !m_http) {
    Trace::Write(missingTrace, url, m_session);
    return false;
  }
  if (!m_haveNetbar) return false;
  const bool answered = m_http->PostAndWait(url, request, reply, poll);
  if (answered) NoteRefusal(reply);
  return answered;
}

// The text is looked for first, so an ordinary reply (the goods list may be
// long) is not parsed a second time.
void SyncPass::NoteRefusal(std::u16string_view reply) {
  if (reply.find(kUnknownSession) == std::u16string_view::npos) return;
  const ReplyHead head = ReadReplyHead(reply);
  // Only a reply with a root, status 0 and info exactly equal to the refusal text counts; the text
  // found anywhere else in a reply does not.
  if (!head.hasRoot || !head.hasStatus || head.status != 0 || head.info != kUnknownSession)
    return;
  Trace::Write("session refused by the server");
  m_refusal.refused = true;
  m_refusal.info = head.info;
}

bool SyncPass::Run() {
  Trace::Write("begin Update_Data");
  Notify(Code::kSyncBegin);
  // Needs both store and config. Without them the first exchange gets no reply and the pass ends
  // at the first check, so every later step may dereference m_db and m_config.
  m_haveNetbar = m_db && m_config && m_db->QueryNetbarInfo(m_netbar);
  std::u16string reply;
  Exchange(m_config ? m_config->GetMainConfigURL() : u"",
           BuildMainConfigRequest(m_session, m_netbar.netbarid, m_netbar.barID), reply, kListPoll,
           "Session id or config addr is empty: [%s][%s]");
  // Any answer at all lets the pass go on; without one nothing is touched.
  if (reply.empty() || Halted()) return false;
  ApplyMainConfig(reply);
  SystemModeInfo modes;
  // Read after ApplyMainConfig, so the goods-stock step uses the relief mode the server just sent.
  if (!m_settings || !m_settings->GetSystemMode(modes)) return false;
  if (m_state.modesChanged) Notify(Code::kSyncSettings);
  if (Halted()) return false;
  // Goods follow ware types so that a type change can reload the ware list in the same pass.
  SyncWorkSections();
  if (Halted()) return false;
  SyncBars();
  if (Halted()) return false;
  SyncWareTypes();
  if (Halted()) return false;
  SyncGoods();
  if (Halted()) return false;
  SyncGoodsStock(modes.finishworksectionmode);
  // Announced once the goods steps are done and cleared here, so one taste change is notified in
  // one pass only.
  if (m_state.tasteChanged) {
    Notify(Code::kSyncTastesChanged);
    m_state.tasteChanged = false;
  }
  if (Halted()) return false;
  SyncMaterials();
  // Only a refusal ends the pass here; a stop raised during the materials step still lets the end
  // be notified.
  if (m_refusal.refused) return false;
  if (m_state.Changed(CatalogueList::MaterialStock)) {
    Trace::Write("update_material_stock");
    Notify(Code::kSyncMaterialStockChanged);
  }
  Notify(Code::kSyncEnd);
  // Cleared only on a complete pass: any early return leaves the switch as it was, so a pending
  // full download is tried again next pass.
  m_state.fullDownload = false;
  Trace::Write("end Update_Data");
  return true;
}

void SyncPass::ApplyMainConfig(std::u16string_view reply) {
  const MainConfigReply config = ReadMainConfigReply(reply);
  if (!config.read) return;  // every flag keeps its value
  // Example: stored version 5, reply 5 and retry off leave the list unchanged; retry on, or a
  // reply of 6, marks it changed. A list the reply leaves out keeps its flags.
  for (std::size_t i = 0; i < kCatalogueListCount; ++i) {
    if (!config.versions[i]) continue;
    m_state.changed[i] = *config.versions[i] != m_state.versions[i] || m_state.retry[i];
    m_state.versions[i] = *config.versions[i];
  }
  SystemModeInfo kept;
  if (m_settings) m_settings->GetSystemMode(kept);
  // A mode the reply leaves out counts as 0 and, when that differs from the stored mode, is
  // written as 0.
  const int manage = config.manageMode.value_or(0);
  const int relief = config.reliefMode.value_or(0);
  m_state.modesChanged = manage != kept.barmode || relief != kept.finishworksectionmode;
  if (m_state.modesChanged && m_settings) m_settings->SetSystemMode(manage, relief);
  // Remembered only once stored, so a failed write is retried next pass.
  if (config.tasteSetting && *config.tasteSetting != m_state.taste && m_db &&
      m_db->InserTaste(*config.tasteSetting)) {
    m_state.taste = *config.tasteSetting;
    m_state.tasteChanged = true;
  }
}

void SyncPass::SyncWorkSections() {
  if (!m_state.Changed(CatalogueList::WorkSections)) return;
  Trace::Write("update_worksection");
  std::u16string reply;
  std::u16string jobs;
  const bool stored =
      Exchange(m_config->GetWorkSectionURL(), BuildWorkSectionRequest(m_netbar.netbarid, m_session),
               reply, kListPoll, "Session id or work section addr is empty: [%s][%s]") &&
      ReadWorkSectionReply(reply, jobs) && m_settings && m_settings->SetWorkSectionList(jobs);
  if (stored) {
    m_state.Done(CatalogueList::WorkSections);
  } else {
    m_state.Failed(CatalogueList::WorkSections);
  }
  // Sent whether or not the list was stored.
  Notify(Code::kSyncWorkSectionList);
}

void SyncPass::SyncBars() {
  if (!m_state.Changed(CatalogueList::Bars)) return;
  Trace::Write("update_bar");
  std::u16string reply;
  std::vector<MarketItem> bars;
  if (Exchange(m_config->GetBarURL(), BuildBarListRequest(m_netbar.netbarid, m_session), reply,
               kListPoll, "Session id or bar addr is empty: [%s][%s]") &&
      ReadBarListReply(reply, bars)) {
    ApplyBars(bars);
    m_state.Done(CatalogueList::Bars);
  } else {
    m_state.Failed(CatalogueList::Bars);
  }
  // Sent whether or not the bars were read.
  Notify(Code::kSyncBarName);
}

// Renames the bar of the café record and of the store's identity; the list
// is read no further once the identity's bar was seen.
void SyncPass::ApplyBars(const std::vector<MarketItem>& bars) {
  ActiveNetbarInfo record;
  // Without the café record of the session's user nothing is renamed, not even the store's
  // identity.
  if (!m_settings || !m_settings->GetNetbarInfoByUser(m_sessionState.Read().activeNetbarUser, record))
    return;
  for (const MarketItem& bar : bars) {
    if (!bar.id) continue;
    // Each entry matching the record's bar renames and saves the record again; a record without a
    // bar id is never renamed.
    if (!record.barid.empty() && *bar.id == record.barid) {
      record.barname = bar.name;
      m_settings->SetActiveNetbar(record);
    }
    if (*bar.id == m_netbar.barID) {
      m_netbar.barName = bar.name;
      m_db->InserNetbarInfo(m_netbar);
      break;
    }
  }
}

void SyncPass::SyncWareTypes() {
  Notify(Code::kSyncWareTypesBegin);
  if (m_state.Changed(CatalogueList::WareTypes)) {
    Trace::Write("update_ware_type");
    std::u16string reply;
    const bool stored =
        Exchange(m_config->GetWareTypeURL(), BuildWareTypeRequest(m_session, m_netbar.netbarid),
                 reply, kListPoll, "Session id or ware type addr is empty: [%s][%s]") &&
        ApplyWareTypes(reply);
    if (stored) {
      m_state.Done(CatalogueList::WareTypes);
      Notify(Code::kSyncWareTypesChanged);
    } else {
      m_state.Failed(CatalogueList::WareTypes);
    }
  }
  Notify(Code::kSyncWareTypesEnd);
}

bool SyncPass::ApplyWareTypes(std::u16string_view reply) {
  std::vector<WareTypeInfo> received;
  if (!ReadWareTypeReply(reply, received)) return false;
  std::vector<WareTypeInfo> retired;
  // Up to kRetiredTypes stored types are marked unusable and written back first; only the write of
  // the received list decides the step's result.
  m_db->QueryWareType(retired, kRetiredTypes);
  for (WareTypeInfo& type : retired) type.usable = false;
  m_db->InserWareType(retired);
  return m_db->InserWareType(received);
}

void SyncPass::SyncGoods() {
  Notify(Code::kSyncWaresBegin);
  if (m_state.Changed(CatalogueList::Goods)) {
    Trace::Write("update_ware");
    std::u16string reply;
    const bool stored =
        Exchange(m_config->GetWareURL(),
                 BuildWareRequest(m_session, m_netbar.netbarid, Timestamp(CatalogueList::Goods),
                                  m_netbar.barID),
                 reply, kGoodsPoll, "Session id or ware addr is empty: [%s][%s]") &&
        ApplyGoods(reply);
    if (stored) {
      m_state.Done(CatalogueList::Goods);
      Notify(Code::kSyncWaresChanged);
    } else {
      m_state.Failed(CatalogueList::Goods);
    }
  } else if (m_state.Changed(CatalogueList::WareTypes)) {
    // The ware list shows type names: it is reloaded after a type change.
    Notify(Code::kSyncWaresChanged);
  }
  Notify(Code::kSyncWaresEnd);
}

bool SyncPass::ApplyGoods(std::u16string_view reply) {
  std::vector<WareInfo> wares;
  if (!ReadWareReply(reply, wares)) return false;
  // The display order is the counter's own; the server does not know it.
  // One query finds it for the wares on sale, the usual case; the others
  // are looked up one by one.
  std::vector<WareInfo> onSale;
  m_db->QueryWareByOrder(onSale);
  std::map<int, int> orders;
  // emplace keeps the first order seen for a repeated id.
  for (const WareInfo& ware : onSale) orders.emplace(ware.id, ware.orderId);
  for (WareInfo& ware : wares) {
    if (auto known = orders.find(ware.id); known != orders.end()) {
      ware.orderId = known->second;
      continue;
    }
    std::vector<WareInfo> existing;
    if (m_db->QueryWareByID(existing, ware.id) && !existing.empty())
      ware.orderId = existing.front().orderId;
  }
  // An empty list writes nothing. On a full download the step still counts as stored, even when
  // the list is empty or the write fails.
  const bool written = !wares.empty() && m_db->InsertWare(wares);
  return written || m_state.fullDownload;
}

void SyncPass::SyncGoodsStock(int mode) {
  if (!m_state.Changed(CatalogueList::GoodsStock)) return;
  Trace::Write("update_ware_stock");
  // Any mode other than 1 or 2 sends nothing and leaves the list's flags as they are, yet the
  // stock change is still notified.
  const auto handover = static_cast<HandoverMode>(mode);
  if (handover == HandoverMode::Normal || handover == HandoverMode::Quick) {
    const std::u16string url = handover == HandoverMode::Normal
                                   ? m_config->GetWareStockNormalURL()
                                   : m_config->GetWareStockQuickURL();
    std::u16string reply;
    // The request carries the goods list's timestamp.
    const bool stored =
        Exchange(url,
                 BuildWareStockRequest(m_session, m_netbar.netbarid, m_netbar.barID,
                                       Timestamp(CatalogueList::Goods)),
                 reply, kListPoll, "Session id or ware stock addr is empty: [%s][%s]") &&
        ApplyGoodsStock(handover, reply);
    if (stored) {
      m_state.Done(CatalogueList::GoodsStock);
    } else {
      m_state.Failed(CatalogueList::GoodsStock);
    }
  }
  Notify(Code::kSyncStockChanged);
}

bool SyncPass::ApplyGoodsStock(HandoverMode mode, std::u16string_view reply) {
  if (mode == HandoverMode::Normal) {
    std::map<int, int> stocks;
    return ReadWareStockNormalReply(reply, stocks) && m_db->SetWareCount(stocks);
  }
  std::vector<CombinStockInfo> rows;
  if (!ReadWareStockQuickReply(reply, rows)) return false;
  // The quick reply replaces the whole combined stock: the old rows are cleared before the new
  // ones are written.
  m_db->ClearCombinStock();
  return m_db->InserCombinStock(rows);
}

void SyncPass::SyncMaterials() {
  Notify(Code::kSyncMaterialsBegin);
  const bool listChanged = m_state.Changed(CatalogueList::Materials);
  if (listChanged || m_state.Changed(CatalogueList::MaterialStock)) {
    Trace::Write("update_metarial");
    // Example: not a full download, materials version 7 and stock version 9. If only the stock
    // changed, the request asks from 9; if the materials list changed too, it asks from 7.
    const std::int32_t timestamp = m_state.fullDownload ? 0
                                   : listChanged ? m_state.Version(CatalogueList::Materials)
                                                 : m_state.Version(CatalogueList::MaterialStock);
    std::u16string reply;
    const bool stored =
        Exchange(m_config->GetMaterialURL(),
                 BuildMaterialRequest(m_session, m_netbar.netbarid, m_netbar.barID, timestamp),
                 reply, kListPoll, "Session id or material addr is empty: [%s][%s]") &&
        ApplyMaterials(reply);
    // One reply serves both lists, so they are marked done or failed together.
    if (stored) {
      m_state.Done(CatalogueList::Materials);
      m_state.Done(CatalogueList::MaterialStock);
      Notify(Code::kSyncMaterialsChanged);
    } else {
      m_state.Failed(CatalogueList::Materials);
      m_state.Failed(CatalogueList::MaterialStock);
    }
  }
  Notify(Code::kSyncMaterialsEnd);
}

bool SyncPass::ApplyMaterials(std::u16string_view reply) {
  MaterialReply received;
  if (!ReadMaterialReply(reply, received)) return false;
  // The cups are counted per material section: their stock goes to the
  // open one. A reply without a cup record leaves it alone.
  MaterialWorkSectionInfo section;
  if (received.cup && m_db->QueryCurrentMaterialWorkSection(section))
    m_db->InserCup(received.cup, section.id);
  const bool written = m_db->InserMaterial(received.materials);
  // As with goods, a full download counts as stored whatever the material write returns.
  return written || m_state.fullDownload;
}

}  // namespace

bool Update_Data(const WorkerParts& parts, CatalogueSyncState& state, const SyncNotify& notify,
                 const std::atomic<bool>* stop, SyncRefusal* refusal) {
  // A caller that passes no refusal still has the pass halted by one, through this local.
  SyncRefusal unused;
  SyncRefusal& told = refusal ? *refusal : unused;
  // Reset on every call, so an earlier refusal does not halt this pass.
  told = SyncRefusal{};
  return SyncPass(parts, state, notify, stop, told).Run();
}
