// Family 1: the counter's catalogue, answered from the local store, and the
// display order edit, which a worker stores.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "functions/OrderWareListText.h"
#include "functions/WareListText.h"
#include "operations/WareOrder.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

// The ware buttons have room for nine types.
constexpr int kTypeLimit = 9;
// Fewer letters would match most of the catalogue.
constexpr size_t kMinFirstLetters = 2;

struct Answer {
  bool result = false;
  std::optional<std::u16string> body;
};

CXmlDoc NewBody(std::u16string_view root) {
  CXmlDoc body;
  body.Parse(u"");
  body.Append(root);
  return body;
}

void AppendType(CXmlDoc& body, const WareTypeInfo& type) {
  body.Append(u"type");
  body.SetAttr(u"id", type.id);
  body.SetAttr(u"name", type.name);
}

// Only usable wares reach the counter, so their count flag is always "1".
void AppendUsableWares(CXmlDoc& body, const std::vector<WareInfo>& wares) {
  for (const WareInfo& ware : wares) {
    if (!ware.usable) continue;
    body.Append(u"Ware");
    body.SetAttr(u"id", ware.id);
    body.SetAttr(u"typeid", ware.typeId);
    body.SetAttr(u"name", ware.name);
    body.SetAttr(u"count", 1);
    body.SetAttr(u"price", Helpers::MoneyText(ware.price));
  }
}

// A failed ware query lists the types with the wares read until then, as
// when each type's wares were read alone and the reads began to fail.
Answer WareList() {
  std::vector<WareTypeInfo> types;
  if (!LocalStore().QueryWareType(types, kTypeLimit)) return {false, WareListText::WithoutTypes()};
  WareListText text(types);
  LocalStore().VisitWares([&](const WareListRow& ware) { text.Add(ware); });
  return {true, text.Text()};
}

Answer WareTypeList() {
  CXmlDoc body = NewBody(u"WareTypeList");
  body.Enter();
  std::vector<WareTypeInfo> types;
  const bool found = LocalStore().QueryWareType(types, kTypeLimit);
  for (const WareTypeInfo& type : types) AppendType(body, type);
  return {found, body.GetText()};
}

Answer WareCount(const std::u16string& param) {
  CXmlDoc request;
  const std::u16string name =
      FindParamElement(request, param, u"QueryWareCount") ? request.GetAttr(u"name") : u"";
  CXmlDoc body = NewBody(u"QueryWareCount");
  body.Enter();
  std::vector<WareInfo> wares;
  const bool found = LocalStore().QueryWareByName(wares, name);
  AppendUsableWares(body, wares);
  return {found, body.GetText()};
}

Answer SetWareStock(const std::u16string& param) {
  CXmlDoc request;
  int id = 0;
  int count = 0;
  if (FindParamElement(request, param, u"SetWareCount")) {
    id = Helpers::ParseInt(request.GetAttr(u"id"));
    count = Helpers::ParseInt(request.GetAttr(u"count"));
  }
  return {LocalStore().SetWareCount(id, count), std::nullopt};
}

// A typed barcode is searched as first letters too, so the scanner and the
// keyboard share one search box; a ware matching both is listed twice.
Answer QueryWare(const std::u16string& param) {
  CXmlDoc request;
  std::u16string firstLetters;
  std::u16string barcode;
  if (FindParamElement(request, param, u"QueryWare")) {
    firstLetters = request.GetAttr(u"byfirstchar");
    barcode = request.GetAttr(u"bybarcode");
  }
  std::vector<WareInfo> wares;
  if (firstLetters.size() >= kMinFirstLetters) {
    LocalStore().QueryWareByFirstLetter(wares, firstLetters);
    LocalStore().QueryWareByBarCode(wares, firstLetters);
  } else if (!barcode.empty()) {
    LocalStore().QueryWareByBarCode(wares, barcode);
  }
  CXmlDoc body = NewBody(u"QueryWare");
  body.Enter();
  AppendUsableWares(body, wares);
  return {true, body.GetText()};
}

// Each type's name is looked up once, when its first listed ware comes by.
Answer OrderWareList() {
  OrderWareListText text;
  std::map<int, std::u16string> typeNames;
  const bool found = LocalStore().VisitWaresByOrder([&](const WareOrderRow& ware) {
    if (!OrderWareListText::Listed(ware)) return;
    auto [typeName, fresh] = typeNames.try_emplace(ware.typeId);
    if (fresh) LocalStore().QueryWareTypeNameById(ware.typeId, typeName->second);
    text.Add(ware, typeName->second);
  });
  return {found, text.Text()};
}

Answer Tastes() {
  CXmlDoc body = NewBody(u"QueryTaste");
  std::u16string taste;
  const bool found = LocalStore().QueryTaste(taste);
  if (found) body.SetAttr(u"taste", taste);
  return {found, body.GetText()};
}

void Reply(CXmlDoc& request, const CallHead& head, std::u16string& reply, const Answer& answer) {
  reply = BuildReply(request, head, answer.result, answer.body);
}

}  // namespace

// The largest reply of all, asked for on the window's main loop.
void WareListFunction(CXmlDoc&, const CallHead& head, std::u16string& reply) {
  const Answer answer = WareList();
  reply = BuildReplyAround(head, answer.result, *answer.body);
}

void WareTypeListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  Reply(request, head, reply, WareTypeList());
}

void WareCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  Reply(request, head, reply, WareCount(ParamText(request)));
}

void SetWareOrderFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, save_ware_order_thread, ParamText(request));
}

void SetWareStockFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  Reply(request, head, reply, SetWareStock(ParamText(request)));
}

void QueryWareFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  Reply(request, head, reply, QueryWare(ParamText(request)));
}

// Asked for with every reload of the counter's ware grid, on the main loop.
void OrderWareListFunction(CXmlDoc&, const CallHead& head, std::u16string& reply) {
  const Answer answer = OrderWareList();
  reply = BuildReplyAround(head, answer.result, *answer.body);
}

void WareTasteFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  Reply(request, head, reply, Tastes());
}
