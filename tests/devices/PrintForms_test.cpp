// The print-form table against the templates the client configuration names:
// every entry's key must lead to a template on the entry's paper that holds
// the form's placeholders and list header, so a key, paper or header written
// wrongly into the table fails here rather than on the counter's printer.
#include "devices/PrintForms.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "CGridTable.h"
#include "DevicesFixture.h"
#include "config/CClientConfig.h"

// Found by argument lookup, so beside the entry type rather than in this file's
// own namespace.
void PrintTo(const PrintFormEntry& entry, std::ostream* out) {
  *out << U8(CClientConfig::KeyName(entry.templateKey));
}

namespace {

using GridPaper = GridDocument::Paper;

GridPaper PaperOfEntry(const PrintFormEntry& entry) {
  if (!entry.paper || *entry.paper == Paper::k58) return GridPaper::Thermal58;
  return *entry.paper == Paper::k80 ? GridPaper::Thermal80 : GridPaper::A4;
}

int CellsContaining(const CGridTable& grid, std::u16string_view text) {
  int found = 0;
  for (int row = 1; row <= grid.GetRows(); ++row) {
    for (int col = 1; col <= grid.GetCols(); ++col) {
      if (grid.GetCellText(row, col).find(text) != std::u16string::npos) ++found;
    }
  }
  return found;
}

// By position too: two entries naming one key must both run.
std::string EntryName(const ::testing::TestParamInfo<PrintFormEntry>& info) {
  return std::to_string(info.index) + "_" + U8(CClientConfig::KeyName(info.param.templateKey));
}

class PrintFormTable : public ::testing::TestWithParam<PrintFormEntry> {
protected:
  void SetUp() override { ASSERT_TRUE(m_config.Load(DevicesWorkDir())); }

  // Opens the entry's template (or its ".nolist" copy) as the workers name it.
  ::testing::AssertionResult Open(CGridTable& grid, bool withList) const {
    const std::string path = U8(FormTemplatePath(m_config, GetParam(), withList));
    if (!std::filesystem::exists(path)) return ::testing::AssertionFailure() << path << " missing";
    if (!grid.OpenFile(path)) return ::testing::AssertionFailure() << grid.GetLastError();
    return ::testing::AssertionSuccess();
  }

  CClientConfig m_config;
};

TEST_P(PrintFormTable, TemplateIsOnTheEntrysPaperWithItsPlaceholdersAndList) {
  const PrintFormEntry& entry = GetParam();
  CGridTable grid;
  ASSERT_TRUE(Open(grid, true));
  EXPECT_EQ(grid.GetDocument().paper, PaperOfEntry(entry));
  for (std::u16string_view placeholder : PlaceholdersOf(entry.form)) {
    EXPECT_EQ(CellsContaining(grid, placeholder), 1) << U8(placeholder);
  }
  if (entry.listHeader.empty()) {
    EXPECT_EQ(CellsContaining(grid, kWareListHeader), 0);
    EXPECT_EQ(CellsContaining(grid, kMaterialListHeader), 0);
  } else {
    EXPECT_GT(CellsContaining(grid, entry.listHeader), 0) << U8(entry.listHeader);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, PrintFormTable, ::testing::ValuesIn(kPrintForms), EntryName);

// The handover sheets, printed without their list from a copy of the template.
class PrintFormNoListCopy : public PrintFormTable {};

std::vector<PrintFormEntry> EntriesWithNoListCopy() {
  std::vector<PrintFormEntry> entries;
  for (const PrintFormEntry& entry : kPrintForms) {
    if (entry.noListCopy) entries.push_back(entry);
  }
  return entries;
}

TEST_P(PrintFormNoListCopy, HasThePlaceholdersAndNoList) {
  const PrintFormEntry& entry = GetParam();
  CGridTable grid;
  ASSERT_TRUE(Open(grid, false));
  EXPECT_EQ(grid.GetDocument().paper, PaperOfEntry(entry));
  for (std::u16string_view placeholder : PlaceholdersOf(entry.form)) {
    EXPECT_EQ(CellsContaining(grid, placeholder), 1) << U8(placeholder);
  }
  EXPECT_EQ(CellsContaining(grid, entry.listHeader), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, PrintFormNoListCopy, ::testing::ValuesIn(EntriesWithNoListCopy()),
                         EntryName);

// Each form on each paper once, so no worker can find two templates.
TEST(PrintFormTableEntries, NameEachFormAndPaperOnce) {
  for (const PrintFormEntry& entry : kPrintForms) {
    EXPECT_EQ(FindPrintForm(entry.form, entry.paper), &entry)
        << U8(CClientConfig::KeyName(entry.templateKey));
  }
}

}  // namespace
