// grid_preview: fills shipped templates with sample data and renders them to
// PNG, for the pictures in the template documentation and for checking a
// template by eye after editing it.
//   grid_preview TEMPLATE_DIR OUT_DIR [all]
// writes receipt58.png, label.png and warecheck-a4.png; "all" adds every
// other form.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CGridTable.h"
#include "GridFill.h"
#include "devices/PrintForms.h"

namespace {

namespace P = PlaceholderText;

// Handed to every placeholder and list fill below, so all previews are drawn at one text size and
// changing it here changes every image.
constexpr float kFontSize = 9;

// Joins the command-line directory and the template name with a slash; on failure the grid's own
// error goes to standard error, and false stops the caller's chain of steps.
bool Open(CGridTable& grid, const std::string& dir, const char* name) {
  if (grid.OpenFile(dir + "/" + name)) return true;
  std::fprintf(stderr, "%s\n", grid.GetLastError().c_str());
  return false;
}

// Fills each keyword in the order given; the fill results are not passed on, so a caller's return
// value rests on opening the template and on its list fill.
void Fill(CGridTable& grid,
          std::initializer_list<std::pair<std::u16string_view, const char16_t*>> pairs) {
  for (const auto& [keyword, value] : pairs)
    GridFill::FillPlaceholder(grid, keyword, value, kFontSize);
}

// Takes the template name so that one set of sample data serves Xiaopiao58.grid in main and
// Xiaopiao80.grid in RenderAll. The sample sums agree: 18.00 + 44.00 + 4.00 + 15.00 makes the
// total 81.00, and 100.00 paid leaves 19.00.
bool Receipt(const std::string& dir, CGridTable& grid, const char* name) {
  if (!Open(grid, dir, name)) return false;
  Fill(grid, {{P::kTime, u"20240315 14:32:08"},
              {P::kTitle, u"星际网咖 · 水吧"},
              {P::kTail, u"谢谢惠顾，欢迎再来！"},
              {P::kSiteNo, u"A-023"},
              {P::kTotal, u"81.00"},
              {P::kPay, u"100.00"},
              {P::kOdd, u"19.00"}});
  return GridFill::FillRows(grid, u"商品名称",
                            {{u"美式咖啡", u"1", u"18.00"},
                             {u"拿铁咖啡（大杯，少冰）", u"2", u"44.00"},
                             {u"冰红茶", u"1", u"4.00"},
                             {u"香辣鸡腿堡", u"1", u"15.00"}},
                            0, kFontSize);
}

// Has no list to fill, so once the template opens it always reports success.
bool Label(const std::string& dir, CGridTable& grid) {
  if (!Open(grid, dir, "BuGanJiao.grid")) return false;
  Fill(grid, {{P::kNetbarName, u"星际网咖"},
              {P::kTime, u"14:32:08"},
              {P::kOrderId, u"1024(2/3)"},
              {P::kWareName, u"拿铁咖啡(少冰)"},
              {P::kSiteNo, u"A-023"},
              {P::kPrice, u"¥22.00"}});
  return true;
}

bool WareCheckA4(const std::string& dir, CGridTable& grid) {
  if (!Open(grid, dir, "WareCheckA4.grid")) return false;
  Fill(grid, {{P::kNetbarName, u"星际网咖"},
              {P::kBarName, u"一楼水吧"},
              {P::kTime, u"2024-03-15 22:05:41"},
              {P::kSectionType, u"晚班"}});
  static const char16_t* kNames[] = {
      u"可口可乐", u"雪碧",   u"康师傅冰红茶", u"农夫山泉",         u"红牛",   u"脉动",
      u"乐事薯片", u"奥利奥", u"士力架",       u"泡面（红烧牛肉）", u"火腿肠", u"卤蛋"};
  std::vector<GridFill::Line> items;
  // Builds 61 rows from the 12 names: rows 0 to 11 use them bare, and later rows add a letter from
  // i / 12, so row 12 is 可口可乐 A and row 60 is 可口可乐 E. Stock (i * 7) % 48 + 2 stays within 2..49;
  // row 7 gives 3.
  for (int i = 0; i < 61; ++i) {
    std::u16string name = kNames[i % 12];
    if (i >= 12) name += u" " + std::u16string(1, static_cast<char16_t>(u'A' + i / 12 - 1));
    std::string stock = std::to_string((i * 7) % 48 + 2);
    items.push_back({name, std::u16string(stock.begin(), stock.end())});
  }
  return GridFill::FillPairs(grid, u"商品名称", items, 4, 44, 49, kFontSize);
}

std::vector<GridFill::Line> Numbered(const char16_t* stem, int count) {
  std::vector<GridFill::Line> lines;
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    std::string left = std::to_string(i * 3 % 17);
    std::string sold = std::to_string(i * 5 % 11);
    lines.push_back({stem + std::u16string(n.begin(), n.end()),
                     std::u16string(left.begin(), left.end()),
                     std::u16string(sold.begin(), sold.end())});
  }
  return lines;
}

// The sample money agrees: kPre 200.00 plus kSales 1268.50 less kActive 30.00 gives kOdd 1438.50,
// which kUpload 1200.00 and kSave 238.50 add back up to.
bool CashierHandover(const std::string& dir, CGridTable& grid, const std::string& name,
                     int secondCol) {
  if (!Open(grid, dir, name.c_str())) return false;
  Fill(grid, {{P::kNetbarName, u"星际网咖"},
              {P::kBeginTime, u"20240315 08:00:00"},
              {P::kEndTime, u"20240315 16:00:12"},
              {P::kBarName, u"一楼水吧"},
              {P::kSectionType, u"早班"},
              {P::kCashier, u"李晓雨"},
              {P::kPre, u"200.00"},
              {P::kSalesCount, u"86"},
              {P::kSales, u"1268.50"},
              {P::kActive, u"30.00"},
              {P::kOdd, u"1438.50"},
              {P::kUpload, u"1200.00"},
              {P::kSave, u"238.50"},
              {P::kError, u"无错"}});
  // RenderAll asks for the list-less variant by appending .nolist to the file name; that file is
  // opened as named and only its placeholders are filled.
  if (name.ends_with(".nolist")) return true;
  std::vector<GridFill::Line> lines = Numbered(u"商品", 7);
  // A non-zero secondCol, which RenderAll passes for A4, lays the lines out in pairs; thermal
  // templates get one row per line.
  return secondCol ? GridFill::FillPairs(grid, u"商品名称", lines, secondCol, 2, 1, kFontSize)
                   : GridFill::FillRows(grid, u"商品名称", lines, 1, kFontSize);
}

// Same shape as CashierHandover with five 物料 lines; kPre 120 less kSales 64, kActive 3 and kScrap
// 0 leaves kOdd 53.
bool MaterialHandover(const std::string& dir, CGridTable& grid, const std::string& name,
                      int secondCol) {
  if (!Open(grid, dir, name.c_str())) return false;
  Fill(grid, {{P::kNetbarName, u"星际网咖"},
              {P::kBeginTime, u"20240315 08:00:00"},
              {P::kEndTime, u"20240315 16:00:12"},
              {P::kBarName, u"一楼水吧"},
              {P::kCashier, u"李晓雨"},
              {P::kPre, u"120"},
              {P::kSales, u"64"},
              {P::kActive, u"3"},
              {P::kScrap, u"0"},
              {P::kOdd, u"53"}});
  if (name.ends_with(".nolist")) return true;
  std::vector<GridFill::Line> lines = Numbered(u"物料", 5);
  return secondCol ? GridFill::FillPairs(grid, u"物料名称", lines, secondCol, 2, 1, kFontSize)
                   : GridFill::FillRows(grid, u"物料名称", lines, 1, kFontSize);
}

bool CountCheck(const std::string& dir, CGridTable& grid, const std::string& name,
                const char16_t* header) {
  if (!Open(grid, dir, name.c_str())) return false;
  Fill(grid, {{P::kNetbarName, u"星际网咖"},
              {P::kBarName, u"一楼水吧"},
              {P::kTime, u"2024-03-15 22:05:41"},
              {P::kSectionType, u"晚班"}});
  std::vector<GridFill::Line> items = Numbered(u"项目", 6);
  for (GridFill::Line& item : items) item.resize(2);  // name and stock; the count is by hand
  return GridFill::FillRows(grid, header, items, 1, kFontSize);
}

bool RenderAll(const std::string& dir, const std::string& out);

// Prefixes the error with the output path, because RenderAll writes many files and the message
// alone would not say which one failed.
bool Save(CGridTable& grid, const std::string& path, double dpi) {
  if (grid.RenderPng(path, dpi)) return true;
  std::fprintf(stderr, "%s: %s\n", path.c_str(), grid.GetLastError().c_str());
  return false;
}

// One grid is reused for every form, each step opening its own template; since every step is
// joined with &&, the first failure skips all later opens and renders. The A4 ware check is absent
// here because main has already written warecheck-a4.png.
bool RenderAll(const std::string& dir, const std::string& out) {
  CGridTable grid;
  bool ok = Receipt(dir, grid, "Xiaopiao80.grid") && Save(grid, out + "/receipt80.png", 203);
  for (const char* paper : {"58", "80", "A4"}) {
    std::string p = paper;
    // Thermal papers render at 203 dpi and A4 at 100; only A4 lists are laid out with a second
    // column, at 4.
    double dpi = p == "A4" ? 100 : 203;
    int second = p == "A4" ? 4 : 0;
    for (const std::string suffix : {"", ".nolist"}) {
      // On the .nolist pass the tag gains -nolist, so WorkSection58.grid.nolist is written as
      // worksection58-nolist.png.
      std::string tag = p + (suffix.empty() ? "" : "-nolist");
      ok = ok && CashierHandover(dir, grid, "WorkSection" + p + ".grid" + suffix, second) &&
           Save(grid, out + "/worksection" + tag + ".png", dpi);
      ok = ok &&
           MaterialHandover(dir, grid, "MaterialWorkSection" + p + ".grid" + suffix, second) &&
           Save(grid, out + "/materialworksection" + tag + ".png", dpi);
    }
    if (p != "A4") {
      ok = ok && CountCheck(dir, grid, "WareCheck" + p + ".grid", u"商品名称") &&
           Save(grid, out + "/warecheck" + p + ".png", dpi);
      ok = ok && CountCheck(dir, grid, "MaterialCheck" + p + ".grid", u"物料名称") &&
           Save(grid, out + "/materialcheck" + p + ".png", dpi);
    }
  }
  return ok;
}

}  // namespace

// Exits 2 when fewer than two directories are given, and 1 when any template fails to open, have
// its list filled or render.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE_DIR OUT_DIR [DPI]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::string out = argv[2];
  CGridTable grid;
  // The three default images are written in order and stop at the first failure; all is acted on
  // only after they succeed, and any other third argument is ignored.
  bool ok = Receipt(dir, grid, "Xiaopiao58.grid") && Save(grid, out + "/receipt58.png", 203) &&
            Label(dir, grid) && Save(grid, out + "/label.png", 203) && WareCheckA4(dir, grid) &&
            Save(grid, out + "/warecheck-a4.png", 100);
  if (ok && argc > 3 && std::string(argv[3]) == "all") ok = RenderAll(dir, out);
  return ok ? 0 : 1;
}
