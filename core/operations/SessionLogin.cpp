/*
 * Runs the user and café logins of a shift and turns each server reply into the page's LoginUser
 * or LoginNetbar document. The user login posts the credentials to the server, or offline compares
 * them with remembered ones and reads a fixed reply the same way; a success writes session fields
 * and remembers the credentials. The café login needs the session id that a successful online user
 * login stored, and it finds its café record through the activeNetbarUser that login set, so it
 * only works after it. RenewSession repeats both exchanges with the credentials kept in the
 * session and changes only the session id.
 */
#include "operations/SessionLogin.h"

#include <chrono>
#include <set>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "operations/CSession.h"
#include "operations/WorkerParts.h"
#include "server/CHttpClientMgr.h"
#include "server/ServerMessages.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kLoginPoll = 500ms;

// What the offline login answers in place of the server.
constexpr std::u16string_view kOfflineAccepted =
    u"<jxcapi><status>1</status><info>ok</info></jxcapi>";
// MakeLoginUserReply reads these two with ReadReplyHead, as it would a server reply; offline, only
// their head is read, because ReadUserLoginReply is skipped.
constexpr std::u16string_view kOfflineRefused =
    u"<jxcapi><status>0</status><info>账号或密码错误</info></jxcapi>";
// The server's refusal, which the page shows as its own text.
constexpr std::u16string_view kServerWrongPassword = u"账号或者密码错误";
// An online reply with this identity binds the login to the machine's active café record instead
// of the account's own entry.
constexpr std::u16string_view kCashierIdentity = u"user";

// Elements and attributes of the page replies.
constexpr std::u16string_view kLoginUser = u"LoginUser";
constexpr std::u16string_view kLoginNetbar = u"LoginNetbar";
constexpr std::u16string_view kBarList = u"BarList";
constexpr std::u16string_view kItem = u"Item";

// The fragment's `element`, current in `doc`; false without one.
bool FindParam(CXmlDoc& doc, std::u16string_view param, std::u16string_view element) {
  doc.Parse(param);
  return doc.Find(element);
}

// Remembered credentials and a café record of the account's own.
bool OfflineCredentialsMatch(const WorkerParts& parts, std::u16string_view account,
                             std::u16string_view password) {
  CGlobalConfig* settings = parts.settings;
  std::u16string remembered;
  ActiveNetbarInfo record;
  // The checks run in order and stop at the first failure: no settings, no remembered password, a
  // different password, no café entry, or an entry whose userid is another account each give
  // false.
  return settings && settings->GetLocalUserInfo(account, remembered) && remembered == password &&
         settings->GetNetbarInfoByUser(account, record) && record.userid == account;
}

std::u16string FailureMessage(std::u16string_view serverReply, const ReplyHead& head) {
  // An empty reply comes from a failed exchange or from a login that posted nothing (no address or
  // client), so both show as a timeout.
  if (serverReply.empty()) return std::u16string(kLoginTimeout);
  if (head.hasRoot && head.hasInfo) {
    // Only the server's exact wrong-password text is replaced by the page's own; any other info is
    // shown as the server wrote it.
    return head.info == kServerWrongPassword ? std::u16string(kWrongPassword) : head.info;
  }
  return std::u16string(kUnknownError);
}

// A settings file that cannot be read fails every login, online or offline:
// the cashier is told that, not the server's "成功" or a wrong password.
std::u16string LoginFailureMessage(const WorkerParts& parts, std::u16string_view serverReply,
                                   const ReplyHead& head) {
  // Without a settings component there is no fault text, and the message comes from the reply
  // alone.
  const std::u16string fault = parts.settings ? parts.settings->ReadFault() : u"";
  return fault.empty() ? FailureMessage(serverReply, head) : fault;
}

// The café record the login binds to: a cashier account takes the machine's
// own; any other account, and every offline login, the account's entry.
bool ChooseCafeRecord(const WorkerParts& parts, std::u16string_view account, bool cashier,
                      ActiveNetbarInfo& record) {
  CGlobalConfig* settings = parts.settings;
  if (!settings) return false;
  return cashier ? settings->GetActiveNetbar(record)
                 : settings->GetNetbarInfoByUser(account, record);
}

void SetBarList(CXmlDoc& page, const std::vector<MarketItem>& markets) {
  page.Enter();
  page.Append(kBarList);
  page.Enter();
  for (const MarketItem& market : markets) {
    page.Append(kItem);
    // A market without an id still gets an item, with an empty id; CheckBar leaves such markets
    // out when matching.
    page.SetAttr(u"id", market.id.value_or(u""));
    page.SetAttr(u"name", market.name);
  }
  page.Leave();
  page.Leave();
}

// The remembered bar against the café's bars: kept when it is one of them,
// forgotten otherwise. Sets `barid`, `barname`, `ret` and `message`.
void CheckBar(const WorkerParts& parts, CXmlDoc& page, ActiveNetbarInfo& record,
              const std::vector<MarketItem>& markets) {
  std::set<std::u16string> ids;
  for (const MarketItem& market : markets) {
    if (market.id) ids.insert(*market.id);
  }
  // An empty remembered bar counts as known. Example: barid "7" against market ids {"3","5"} is
  // unknown, so the page gets an empty barid and barname, ret 0 and kBarIdTimeout.
  const bool known = record.barid.empty() || ids.contains(record.barid);
  page.SetAttr(u"barid", known ? record.barid : u"");
  page.SetAttr(u"barname", known ? record.barname : u"");
  page.SetAttr(u"ret", known ? 1 : 0);
  page.SetAttr(u"message", known ? u"" : kBarIdTimeout);
  if (known) return;
  record.barid.clear();
  record.barname.clear();
  // The cleared record is written back as the machine's active café record; without settings it is
  // cleared in memory only.
  if (CGlobalConfig* settings = parts.settings) settings->SetActiveNetbar(record);
}

}  // namespace

LoginOutcome MakeLoginUserReply(const WorkerParts& parts, std::u16string_view account,
                                std::u16string_view password, std::u16string_view serverReply,
                                bool local) {
  CXmlDoc page;
  page.Parse(u"");
  page.Append(kLoginUser);
  const ReplyHead head = ReadReplyHead(serverReply);
  bool ok = head.Succeeded();
  UserLoginReply online;
  if (ok && !local) {
    online = ReadUserLoginReply(serverReply);
    ok = online.hasFields;
  }
  ActiveNetbarInfo record;
  // Offline, online stays default-constructed, so cashier is false and ChooseCafeRecord uses the
  // account's own entry.
  const bool cashier = !local && online.identity == kCashierIdentity;
  ok = ok && ChooseCafeRecord(parts, account, cashier, record);
  if (ok) {
    // Online, the account and password go into the session for RenewSession; offline, only the
    // active café user changes and the session id is left as it was.
    parts.session->Update([&](SessionState& session) {
      if (!local) {
        session.sessionId = online.sessionId;
        session.account = account;
        session.password = password;
      }
      session.activeNetbarUser = record.userid;
    });
    page.SetAttr(u"ret", 1);
    page.SetAttr(u"netbarid", record.id);
    page.SetAttr(u"netbarpw", record.pw);
    page.SetAttr(u"bindbar", record.db.empty() ? 0 : 1);
    page.SetAttr(u"barid", record.barid);
    page.SetAttr(u"barname", record.barname);
    // settings cannot be null here, because ChooseCafeRecord fails without it; this pair is what
    // OfflineCredentialsMatch compares on later offline logins.
    parts.settings->SetLocalUserInfo(account, password);
  } else {
    page.SetAttr(u"ret", 0);
    page.SetAttr(u"message", LoginFailureMessage(parts, serverReply, head));
  }
  page.SetAttr(u"local", local ? 1 : 0);
  return {ok, page.GetText()};
}

LoginOutcome MakeLoginNetbarReply(const WorkerParts& parts, std::u16string_view serverReply) {
  const NetbarLoginReply reply = ReadNetbarLoginReply(serverReply);
  CXmlDoc page;
  page.Parse(u"");
  page.Append(kLoginNetbar);
  // A failed reply still shows what was read before the missing field.
  const int read = reply.fieldsRead;
  // Fields are read in a fixed order, so the count gives a prefix: fieldsRead 3 shows netbarid and
  // netbarname, but no bar list and no cashier.
  if (read >= 2) page.SetAttr(u"netbarid", reply.netbarId);
  if (read >= 3) page.SetAttr(u"netbarname", reply.netbarName);
  if (read >= 4) SetBarList(page, reply.markets);
  if (read >= 5) page.SetAttr(u"cashier", reply.cashier);

  ActiveNetbarInfo record;
  bool ok = reply.Complete();
  if (ok) {
    std::u16string activeNetbarUser;
    // The session id and the opening amount are stored before the record lookup, so they stay even
    // when that lookup fails.
    parts.session->Update([&](SessionState& session) {
      session.sessionId = reply.sessionId;
      session.openingAmount = reply.preShelve;
      activeNetbarUser = session.activeNetbarUser;
    });
    CGlobalConfig* settings = parts.settings;
    ok = settings && settings->GetNetbarInfoByUser(activeNetbarUser, record);
  }
  if (!ok) {
    page.SetAttr(u"ret", 0);
    page.SetAttr(u"message", reply.head.hasInfo ? reply.head.info : u"");
    return {false, page.GetText()};
  }
  // The record's fixed section is used only when it occurs somewhere in the server's job list; an
  // empty one, or one not found there, gives the server's jobOrder.
  const bool fixed = !record.fixedworksection.empty() &&
                     reply.jobList.find(record.fixedworksection) != std::u16string::npos;
  page.SetAttr(u"currentworksection", fixed ? record.fixedworksection : reply.jobOrder);
  CheckBar(parts, page, record, reply.markets);
  return {true, page.GetText()};
}

LoginOutcome RunUserLogin(const WorkerParts& parts, std::u16string_view param) {
  CXmlDoc request;
  if (!FindParam(request, param, kLoginUser)) {
    Trace::Write("%s to login_user_thread", "failed");
    // The page still gets a reply, with an empty account and the previous login's mode; if it
    // fails, the empty server reply shows as a timeout unless the settings report a fault.
    return MakeLoginUserReply(parts, u"", u"", u"", parts.session->Read().localMode);
  }
  const std::u16string account = request.GetAttr(u"id");
  const std::u16string password = request.GetAttr(u"pw");
  const bool local = Helpers::ParseInt(request.GetAttr(u"local")) != 0;
  // The mode is written before the exchange, so it changes even when the login then fails.
  parts.session->Update([&](SessionState& session) {
    session.localMode = local;
    if (local) session.currentAccount = account;
  });
  std::u16string serverReply;
  bool exchanged = false;
  if (local) {
    exchanged = OfflineCredentialsMatch(parts, account, password);
    serverReply = exchanged ? kOfflineAccepted : kOfflineRefused;
  } else {
    // Only the online login needs the server's address.
    const CClientConfig* config = parts.config;
    CHttpClientMgr* http = parts.http;
    const std::u16string url = config ? config->GetLoginURL() : u"";
    if (url.empty() || !http) {
      Trace::Write("login addr is empty: [%s]", url);
    } else {
      exchanged = http->PostAndWait(url, BuildUserLoginRequest(account, password), serverReply,
                                    kLoginPoll);
    }
  }
  // exchanged only reports the exchange or the offline check; MakeLoginUserReply decides the
  // login's outcome.
  Trace::Write("%s to login_user_thread", exchanged ? "success" : "failed");
  return MakeLoginUserReply(parts, account, password, serverReply, local);
}

LoginOutcome RunNetbarLogin(const WorkerParts& parts, std::u16string_view param) {
  const CClientConfig* config = parts.config;
  CHttpClientMgr* http = parts.http;
  const std::u16string url = config ? config->GetNetbarLoginURL() : u"";
  const std::u16string sessionId = parts.session->Read().sessionId;
  std::u16string serverReply;
  CXmlDoc request;
  // Without an earlier online user login there is no session id, and nothing is posted.
  if (sessionId.empty() || url.empty() || !http) {
    Trace::Write("Session id or login addr is empty: [%s][%s]", url, sessionId);
  } else if (FindParam(request, param, kLoginNetbar)) {
    http->PostAndWait(url,
                      BuildNetbarLoginRequest(sessionId, request.GetAttr(u"pw"),
                                              request.GetAttr(u"id")),
                      serverReply, kLoginPoll);
  }
  LoginOutcome outcome;
  // With no reply the outcome stays default: result false and an empty body, so the page gets no
  // reply document.
  if (!serverReply.empty()) outcome = MakeLoginNetbarReply(parts, serverReply);
  if (outcome.result) {
    // Kept only after a complete café login, for RenewSession; request is still on LoginNetbar
    // from FindParam.
    parts.session->Update([&](SessionState& session) {
      session.netbarNumber = request.GetAttr(u"id");
      session.netbarPassword = request.GetAttr(u"pw");
    });
  }
  Trace::Write("%s to login_netbar_thread", outcome.result ? "success" : "failed");
  return outcome;
}

bool RenewSession(const WorkerParts& parts) {
  const SessionState kept = parts.session->Read();
  const CClientConfig* config = parts.config;
  CHttpClientMgr* http = parts.http;
  const std::u16string loginUrl = config ? config->GetLoginURL() : u"";
  const std::u16string netbarUrl = config ? config->GetNetbarLoginURL() : u"";
  // The account and the café number are set only by successful online logins, so a shift that only
  // logged in offline cannot be renewed.
  if (kept.account.empty() || kept.netbarNumber.empty() || loginUrl.empty() ||
      netbarUrl.empty() || !http) {
    Trace::Write("nothing to log in again with: [%s][%s]", loginUrl, netbarUrl);
    return false;
  }
  std::u16string reply;
  http->PostAndWait(loginUrl, BuildUserLoginRequest(kept.account, kept.password), reply,
                    kLoginPoll);
  // The user login's session id serves only the café exchange and is never stored.
  const UserLoginReply user = ReadUserLoginReply(reply);
  if (!user.head.Succeeded() || !user.hasFields) {
    Trace::Write("%s to log in again", "failed");
    return false;
  }
  // Cleared so that, if the second post writes nothing, the café reply is read from an empty
  // string and not from the user reply.
  reply.clear();
  http->PostAndWait(netbarUrl,
                    BuildNetbarLoginRequest(user.sessionId, kept.netbarPassword, kept.netbarNumber),
                    reply, kLoginPoll);
  const NetbarLoginReply netbar = ReadNetbarLoginReply(reply);
  if (!netbar.Complete()) {
    Trace::Write("%s to log in again", "failed");
    return false;
  }
  parts.session->Update([&](SessionState& session) { session.sessionId = netbar.sessionId; });
  Trace::Write("%s to log in again", "success");
  return true;
}
