// The cashier handover tests' shared steps: the page's FinshWorkSection
// parameter, the lines of the 5/0 form as the page turns them into handover
// lines, the flattened upload fields of the demo server, and the fixture
// with the form, the stored sections and 5/4.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "handover/HandoverFixture.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace CashierHandoverSteps {

struct Figures {
  std::string pre = "50";
  std::string sales;
  std::string active = "0";
  std::string odd;
  std::string upload;
  std::string save = "100";
  std::string error;
  std::string remark;
  std::string next = "中班";
};

struct Item {
  std::string id;
  int type = 1;
  std::string price;
  int count = 0;
  int sales = 0;
  int odd = 0;
};

inline std::string Param(const Figures& f, const std::vector<Item>& items) {
  std::string text = "<FinshWorkSection pre=\"" + f.pre + "\" sales=\"" + f.sales +
                     "\" active=\"" + f.active + "\" odd=\"" + f.odd + "\" upload=\"" + f.upload +
                     "\" save=\"" + f.save + "\" error=\"" + f.error + "\" remark=\"" + f.remark +
                     "\" nextsectiontype=\"" + f.next + "\"><Ware>";
  for (const Item& i : items) {
    text += "<Item id=\"" + i.id + "\" type=\"" + std::to_string(i.type) + "\" price=\"" +
            i.price + "\" count=\"" + std::to_string(i.count) + "\" sales=\"" +
            std::to_string(i.sales) + "\" odd=\"" + std::to_string(i.odd) + "\"/>";
  }
  return text + "</Ware></FinshWorkSection>";
}

// The lines of the 5/0 form, as the page turns them into handover lines:
// each remainder is what was there minus what was sold, less `missing`.
inline std::vector<Item> LinesFromForm(const std::u16string& payload,
                                const std::map<std::string, int>& missing = {}) {
  std::vector<Item> items;
  CXmlDoc doc(payload);
  if (!doc.Find(u"/FUNCTION/ReturnValue/WorkSection") || !doc.Enter()) return items;
  while (doc.Find(u"Ware")) {
    Item item;
    item.id = U8(doc.GetAttr(u"name"));
    item.type = Helpers::ParseInt(doc.GetAttr(u"prop"));
    item.price = U8(doc.GetAttr(u"price"));
    item.count = Helpers::ParseInt(doc.GetAttr(u"beforecount"));
    item.sales = Helpers::ParseInt(doc.GetAttr(u"sales"));
    auto gone = missing.find(item.id);
    item.odd = item.count - item.sales - (gone == missing.end() ? 0 : gone->second);
    items.push_back(item);
  }
  return items;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

inline void ExpectFields(const Flat& flat, const std::string& prefix, const Fields& expected) {
  for (const auto& [key, value] : expected) {
    auto found = flat.find(prefix + key);
    EXPECT_TRUE(found != flat.end() && found->second == value)
        << prefix + key << ": expected " << value << ", got "
        << (found == flat.end() ? "<missing>" : found->second);
  }
}

inline size_t CountPrefix(const Flat& flat, const std::string& prefix) {
  size_t count = 0;
  for (const auto& [key, value] : flat) count += key.starts_with(prefix);
  return count;
}

// Kept in this namespace: the operations have a namespace of this name.
class CashierHandover : public HandoverTest {
protected:
  std::u16string FormPayload() {
    const size_t seen = CountOf(u"cb-1-7");
    EXPECT_EQ(OpRet(Call(5, 0, {}, "form")), 1);
    return AwaitCode(u"cb-1-7", seen);
  }

  std::vector<Row> Sections() {
    return RawRows(StorePath(),
                   "select id, bFinish, bSaveToServer, pre, sales, normalsales, manualsales, "
                   "error, sectionType, nextSectionType, cashier, uuid from tbWareWorkSection "
                   "order by id");
  }

  std::string StockOf(const WareInfo& ware) {
    return RawText(StorePath(), "select stock from tbWare where id=" + std::to_string(ware.id));
  }

  std::string StoredUuid(int id) {
    return RawText(StorePath(),
                   "select uuid from tbWareWorkSection where id=" + std::to_string(id));
  }

  // 5/4: the finished cashier and material sections the server has not
  // accepted yet, "ware|material".
  std::string UnsentCounts() {
    const std::u16string reply = Call(5, 4);
    EXPECT_EQ(OpRet(reply), 1) << U8(reply);
    constexpr std::string_view kUnsent = "/FUNCTION/ReturnValue/UnsentWorkSections";
    return AttrAt(reply, kUnsent, "ware") + "|" + AttrAt(reply, kUnsent, "material");
  }

  // The next run of the program on the same files.
  void RestartService() {
    CServiceManager::DestroyInstance();
    ASSERT_TRUE(Service().Init());
    Service().SetPageCallback(page.get());
  }
};

}  // namespace CashierHandoverSteps
