// The shipped templates: one for every name of the client configuration's
// template list (and the ".nolist" handover sheets), each with its form's
// placeholders once, its list header and the list rows the print routines
// expect below it.
#include <gtest/gtest.h>

#include <set>

#include "CGridTable.h"
#include "GridFill.h"
#include "GridRenderer.h"
#include "GridTestSupport.h"
#include "GridText.h"
#include "devices/PrintForms.h"

namespace {

using Doc = GridDocument;
namespace fs = std::filesystem;

// The placeholders of a form, as the print routines fill them.
std::vector<std::string> Placeholders(PrintForm form) {
  // Each placeholder comes back from PlaceholdersOf as UTF-16 and is turned into UTF-8 here, so it
  // can be compared with cell text read through GridText::ToUtf8 and with the document's raw cell
  // strings.
  std::vector<std::string> texts;
  for (std::u16string_view text : PlaceholdersOf(form)) texts.push_back(GridText::ToUtf8(text));
  return texts;
}

// These headers live at namespace scope because TemplateCase keeps a pointer to one of them, and
// HasItsListHeaderAndListRows compares `*test.header == kMaterial` to tell the material sheets
// from the ware sheets.
const std::string kWare = GridText::ToUtf8(kWareListHeader);
const std::string kMaterial = GridText::ToUtf8(kMaterialListHeader);

struct TemplateCase {
  std::string file;
  Doc::Paper paper;
  PrintForm form;
  const std::string* header;  // nullptr: no list
  int listRows;               // empty rows right below the header
  int listColumns;            // columns a list row fills for one item
  // This is a 1-based grid column, the one where the header repeats for a second item on the same
  // row; the IsCovered checks shift it to `secondItemCol - 1 + c`, so 4 with three list columns
  // checks indexes 3, 4 and 5.
  int secondItemCol;          // 0: one item per row
};

// The table is also the expected listing of the templates folder in AreExactlyTheConfiguredForms,
// so each file added there needs a row here. Only A4 rows carry a second item column: 2 list rows
// on the handover sheets, 44 on the count-check sheets.
const TemplateCase kTemplates[] = {
    {"Xiaopiao58.grid", Doc::Paper::Thermal58, PrintForm::kReceipt, &kWare, 1, 3, 0},
    {"Xiaopiao80.grid", Doc::Paper::Thermal80, PrintForm::kReceipt, &kWare, 1, 3, 0},
    {"BuGanJiao.grid", Doc::Paper::Thermal58, PrintForm::kLabel, nullptr, 0, 0, 0},
    {"WorkSection58.grid", Doc::Paper::Thermal58, PrintForm::kCashierHandover, &kWare, 1, 3, 0},
    {"WorkSection80.grid", Doc::Paper::Thermal80, PrintForm::kCashierHandover, &kWare, 1, 3, 0},
    {"WorkSectionA4.grid", Doc::Paper::A4, PrintForm::kCashierHandover, &kWare, 2, 3, 4},
    {"WorkSection58.grid.nolist", Doc::Paper::Thermal58, PrintForm::kCashierHandover, nullptr, 0, 0,
     0},
    {"WorkSection80.grid.nolist", Doc::Paper::Thermal80, PrintForm::kCashierHandover, nullptr, 0, 0,
     0},
    {"WorkSectionA4.grid.nolist", Doc::Paper::A4, PrintForm::kCashierHandover, nullptr, 0, 0, 0},
    {"MaterialWorkSection58.grid", Doc::Paper::Thermal58, PrintForm::kMaterialHandover, &kMaterial,
     1, 3, 0},
    {"MaterialWorkSection80.grid", Doc::Paper::Thermal80, PrintForm::kMaterialHandover, &kMaterial,
     1, 3, 0},
    {"MaterialWorkSectionA4.grid", Doc::Paper::A4, PrintForm::kMaterialHandover, &kMaterial, 2, 3,
     4},
    {"MaterialWorkSection58.grid.nolist", Doc::Paper::Thermal58, PrintForm::kMaterialHandover,
     nullptr, 0, 0, 0},
    {"MaterialWorkSection80.grid.nolist", Doc::Paper::Thermal80, PrintForm::kMaterialHandover,
     nullptr, 0, 0, 0},
    {"MaterialWorkSectionA4.grid.nolist", Doc::Paper::A4, PrintForm::kMaterialHandover, nullptr, 0,
     0, 0},
    {"WareCheck58.grid", Doc::Paper::Thermal58, PrintForm::kWareCheck, &kWare, 1, 2, 0},
    {"WareCheck80.grid", Doc::Paper::Thermal80, PrintForm::kWareCheck, &kWare, 1, 2, 0},
    {"WareCheckA4.grid", Doc::Paper::A4, PrintForm::kWareCheck, &kWare, 44, 2, 4},
    {"MaterialCheck58.grid", Doc::Paper::Thermal58, PrintForm::kMaterialCheck, &kMaterial, 1, 2, 0},
    {"MaterialCheck80.grid", Doc::Paper::Thermal80, PrintForm::kMaterialCheck, &kMaterial, 1, 2, 0},
    {"MaterialCheckA4.grid", Doc::Paper::A4, PrintForm::kMaterialCheck, &kMaterial, 44, 2, 4},
};

// When a parameter fails, gtest prints just the file name instead of the struct's raw bytes.
void PrintTo(const TemplateCase& test, std::ostream* out) { *out << test.file; }

// Columns and rows run from 1 to GetCols/GetRows, as CGridTable counts them. A cell counts once
// however often it contains the text, so "#" counts every cell that still holds any marker.
int CellsContaining(const CGridTable& grid, const std::string& text) {
  int found = 0;
  for (int row = 1; row <= grid.GetRows(); ++row) {
    for (int col = 1; col <= grid.GetCols(); ++col) {
      if (GridText::ToUtf8(grid.GetCellText(row, col)).find(text) != std::string::npos) ++found;
    }
  }
  return found;
}

// A row counts as empty only when every one of its columns has empty text; a single filled cell
// makes it a content row.
bool RowIsEmpty(const CGridTable& grid, int row) {
  for (int col = 1; col <= grid.GetCols(); ++col) {
    if (!grid.GetCellText(row, col).empty()) return false;
  }
  return true;
}

class ShippedTemplate : public ::testing::TestWithParam<TemplateCase> {
protected:
  // A fatal failure here means the test body does not run, so the tests never touch a grid that
  // failed to open; GetLastError says why.
  void SetUp() override {
    std::string path = (GridTest::TemplateDir() / GetParam().file).string();
    ASSERT_TRUE(m_grid.OpenFile(path)) << m_grid.GetLastError();
  }
  CGridTable m_grid;
};

TEST_P(ShippedTemplate, ParsesOnItsPaper) {
  EXPECT_EQ(m_grid.GetDocument().paper, GetParam().paper);
  EXPECT_GT(m_grid.GetRows(), 0);
}

// Each placeholder of the form must appear in exactly one cell: 0 means the print routine has
// nowhere to write it, 2 means one copy would stay unfilled or be filled twice.
TEST_P(ShippedTemplate, HoldsEachPlaceholderInExactlyOneCell) {
  const std::vector<std::string> placeholders = Placeholders(GetParam().form);
  for (const std::string& keyword : placeholders) {
    EXPECT_EQ(CellsContaining(m_grid, keyword), 1) << keyword;
  }
  // Any other "#word#" would stay unfilled on paper.
  std::set<std::string> allowed(placeholders.begin(), placeholders.end());
  for (const Doc::Row& row : m_grid.GetDocument().rows) {
    for (const Doc::Cell& cell : row.cells) {
      // Only the first '#' pair of a cell is checked. A cell whose '#' has no partner is a fatal
      // failure, because no placeholder could be read from it.
      std::size_t open = cell.text.find('#');
      if (open == std::string::npos) continue;
      std::size_t close = cell.text.find('#', open + 1);
      ASSERT_NE(close, std::string::npos) << cell.text;
      // The substring keeps both '#' signs: with open 2 and close 4 it is three characters, "#x#",
      // looked up against the allowed set.
      EXPECT_TRUE(allowed.count(cell.text.substr(open, close - open + 1))) << cell.text;
    }
  }
}

TEST_P(ShippedTemplate, HasItsListHeaderAndListRows) {
  const TemplateCase& test = GetParam();
  // A sheet without a list must hold neither header, because FindCell's row 0 is the not-found
  // answer the print routines test for.
  if (!test.header) {
    EXPECT_EQ(GridFill::FindCell(m_grid, kWareListHeader).row, 0);
    EXPECT_EQ(GridFill::FindCell(m_grid, kMaterialListHeader).row, 0);
    return;
  }
  GridFill::Position header = GridFill::FindCell(m_grid, GridText::ToUtf16(*test.header));
  // The list header has to exist and sit in column 1, where the fill routine starts writing an
  // item's columns.
  ASSERT_NE(header.row, 0);
  EXPECT_EQ(header.col, 1);
  // A sheet with a material list must not also hold the ware header, which
  // the count-check routine looks for first.
  if (*test.header == kMaterial) {
    EXPECT_EQ(GridFill::FindCell(m_grid, kWareListHeader).row, 0);
  }
  // Directly below the header there must be exactly listRows empty rows; for WareCheckA4, header
  // row h needs h+1 through h+44 empty.
  for (int i = 1; i <= test.listRows; ++i) {
    EXPECT_TRUE(RowIsEmpty(m_grid, header.row + i)) << "list row " << i;
  }
  // The row right after the list must hold content or lie past the last row, so a template with
  // more empty rows than listRows fails.
  int after = header.row + test.listRows + 1;
  EXPECT_TRUE(after > m_grid.GetRows() || !RowIsEmpty(m_grid, after))
      << "more list rows than " << test.listRows;
  // Every column an item is written to is its own cell, not under a span.
  const Doc& doc = m_grid.GetDocument();
  // IsCovered is given header.row and 0-based column indexes 0 to listColumns-1, plus the same run
  // from the second item column when there is one.
  for (int c = 0; c < test.listColumns; ++c) {
    EXPECT_FALSE(doc.IsCovered(static_cast<std::size_t>(header.row), static_cast<std::size_t>(c)));
    if (test.secondItemCol) {
      EXPECT_FALSE(doc.IsCovered(static_cast<std::size_t>(header.row),
                                 static_cast<std::size_t>(test.secondItemCol - 1 + c)));
    }
  }
  if (test.secondItemCol) {
    // On two-item sheets the header is repeated in the header row at the second item column.
    EXPECT_EQ(m_grid.GetCellText(header.row, test.secondItemCol), GridText::ToUtf16(*test.header));
  }
}

TEST_P(ShippedTemplate, FilledFormKeepsNoPlaceholder) {
  for (const std::string& keyword : Placeholders(GetParam().form)) {
    // Each placeholder gets the same one-character value, with 9 passed as FillPlaceholder's last
    // argument; the ASSERT stops at the first placeholder that cannot be filled.
    ASSERT_TRUE(GridFill::FillPlaceholder(m_grid, GridText::ToUtf16(keyword), u"值", 9)) << keyword;
  }
  // No '#' may survive, so filling has to replace the whole marker, both signs included.
  EXPECT_EQ(CellsContaining(m_grid, "#"), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ShippedTemplate, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) {
                           // gtest parameter names allow only letters, digits and underscores, so
                           // dots become underscores: "WorkSection58.grid.nolist" turns into
                           // "WorkSection58_grid_nolist".
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST(ShippedTemplates, AreExactlyTheConfiguredForms) {
  std::set<std::string> expected;
  for (const TemplateCase& test : kTemplates) expected.insert(test.file);
  std::set<std::string> shipped;
  // Every entry of the folder counts, subfolders included, so any stray file or directory fails
  // the comparison, and so does any file the table names but the folder lacks.
  for (const auto& entry : fs::directory_iterator(GridTest::TemplateDir())) {
    shipped.insert(entry.path().filename().string());
  }
  EXPECT_EQ(shipped, expected);
}

// The A4 count-check sheet holds 88 items on its 44 list rows on one sheet;
// the 89th starts a block of 49 inserted rows, which runs onto more sheets.
TEST(ShippedTemplates, A4CountCheckHolds88ItemsOnOneSheet) {
  struct Case {
    int items;
    int insertedRows;
    bool onePage;
  };
  // The 44 list rows take two items each, 88 in all. The 89th item needs one inserted block of 49
  // rows, which holds another 98 items (186 in total), so the 187th needs a second block: 98 rows.
  for (Case test : {Case{88, 0, true}, Case{89, 49, false}, Case{187, 98, false}}) {
    SCOPED_TRACE(test.items);
    CGridTable grid;
    ASSERT_TRUE(grid.OpenFile((GridTest::TemplateDir() / "WareCheckA4.grid").string()));
    int rows = grid.GetRows();
    // Every item is the same name-and-count pair; only how many there are matters for the row
    // arithmetic.
    std::vector<GridFill::Line> items(static_cast<std::size_t>(test.items), {u"可乐", u"3"});
    // 4 and 44 match the sheet's second item column and list rows in kTemplates, and 49 is the
    // block size in the comment above.
    ASSERT_TRUE(GridFill::FillPairs(grid, u"商品名称", items, 4, 44, 49, 9));
    EXPECT_EQ(grid.GetRows() - rows, test.insertedRows);
    // Only 88 items may render as a single page; both larger cases must run onto more sheets.
    EXPECT_EQ(GridRenderer::PageCount(grid.GetDocument()) == 1, test.onePage);
  }
}

}  // namespace
