// The print routines: load the form's template, fill its placeholders and
// list, keep a copy of the filled form, print, and put the printer back.
#include <string_view>

#include "devices/CDevMgr.h"
#include "devices/PrintForms.h"
#include "support/Helpers.h"
#include "support/TextCodec.h"
#include "support/Trace.h"

namespace {

// An A4 count-check template holds 44 list rows (88 items, two per row);
// each started block of 98 further items adds 49 rows.
constexpr int kCheckA4TemplateItems = 88;
// 98 items over 49 rows is the same two items per row as the template; these constants only size
// the rows PrintCheckSheetA4 inserts.
constexpr int kCheckA4BlockItems = 98;
constexpr int kCheckA4BlockRows = 49;
// An A4 handover template holds two list rows.
constexpr int kHandoverA4TemplateRows = 2;

int ToInt(std::size_t count) { return static_cast<int>(count); }

}  // namespace

// Records whether BeginJob switched the grid's printer and which one was set before, so FinishJob
// can put it back; changed false means the job named no printer and nothing is restored.
struct CDevMgr::Selection {
  bool changed = false;
  std::u16string previous;
};

// The font size is stored first, because every later FillPlaceholder and WriteCell reads
// m_fontSize. An OpenFile failure returns before the printer is touched, so the routine can return
// false without calling FinishJob.
bool CDevMgr::BeginJob(const PrintJobBase& job, Selection& selection) {
  m_fontSize = static_cast<float>(job.fontSize);
  if (!m_grid.OpenFile(TextCodec::Utf16ToUtf8(job.templatePath))) {
    Trace::Write("flexCell->OpenFile failed");
    return false;
  }
  // Our grid always has its print settings, so choosing a printer cannot
  // fail; an empty name keeps the current one.
  if (!job.printer.empty()) {
    // Saved before the switch, even when empty, so FinishJob restores exactly what was there.
    selection.previous = m_grid.GetPrinterName();
    selection.changed = true;
    m_grid.SetPrinterName(job.printer);
  }
  return true;
}

// The previous printer comes back even when it was the CUPS default (an
// empty name): otherwise one job's printer would silently become the next
// job's "current printer".
bool CDevMgr::FinishJob(Selection& selection, bool filled) {
  // With filled false (list header missing), nothing is saved or printed, but the printer is still
  // restored. The copy is written before Print, so it exists even when printing fails.
  bool printed = false;
  if (filled) {
    m_grid.SaveFile(Helpers::WorkDirA() + kFilledCopyName);
    printed = m_grid.Print();
    if (!printed) Trace::Write("CDevMgr: print failed: %s", m_grid.GetLastError().c_str());
  }
  if (selection.changed) m_grid.SetPrinterName(selection.previous);
  return printed;
}

// Scans column by column, top to bottom, and stops at the first cell that contains the keyword; a
// keyword in two cells fills only the first. A keyword found nowhere changes nothing.
void CDevMgr::FillPlaceholder(std::u16string_view keyword, std::u16string_view value) {
  const int rows = m_grid.GetRows();
  const int cols = m_grid.GetCols();
  for (int col = 1; col <= cols; ++col) {
    for (int row = 1; row <= rows; ++row) {
      std::u16string text = m_grid.GetCellText(row, col);
      if (text.find(keyword) == std::u16string::npos) continue;
      for (std::size_t at = text.find(keyword); at != std::u16string::npos;
           at = text.find(keyword, at + value.size())) {
        text.replace(at, keyword.size(), value);
      }
      // Only the cell that held the keyword gets the job's font size.
      m_grid.SetCellFontSize(row, col, m_fontSize);
      m_grid.SetCellText(row, col, text);
      return;
    }
  }
}

// Each entry reads its job member through the pointer-to-member and fills in list order. A value
// that itself contains the text of a later placeholder would be replaced when that placeholder is
// filled.
template <class Job, std::size_t N>
void CDevMgr::FillPlaceholders(const Job& job, const Placeholder<Job> (&list)[N]) {
  for (const Placeholder<Job>& placeholder : list)
    FillPlaceholder(placeholder.text, job.*placeholder.value);
}

// Needs an exact whole-cell match, unlike FillPlaceholder's substring search. row and col are
// overwritten even on a miss, so only the return value tells whether they are valid.
bool CDevMgr::FindCell(std::u16string_view text, int& row, int& col) const {
  const int rows = m_grid.GetRows();
  const int cols = m_grid.GetCols();
  for (col = 1; col <= cols; ++col) {
    for (row = 1; row <= rows; ++row) {
      if (m_grid.GetCellText(row, col) == text) return true;
    }
  }
  return false;
}

// The header's column is dropped; the routines write their list from column 1 (and 4 on A4). The
// second header is tried only when it is non-empty.
bool CDevMgr::FindListHeader(std::u16string_view first, std::u16string_view second,
                             int& row) const {
  int col = 0;
  if (FindCell(first, row, col)) return true;
  if (!second.empty() && FindCell(second, row, col)) return true;
  Trace::Write("no ware list");
  return false;
}

// A font size the grid refuses (0 when the settings lack one) leaves the
// template's size.
void CDevMgr::WriteCell(int row, int col, std::u16string_view text, bool sized) {
  // A sized false call keeps the template's font, which the check-sheet routines use for their
  // value cells.
  m_grid.SetCellText(row, col, text);
  if (sized) m_grid.SetCellFontSize(row, col, m_fontSize);
}

std::u16string CDevMgr::GridPrinterName() {
  // Holding the print lock means the name is never read while a job has switched printers, so
  // callers see the restored one.
  std::lock_guard<std::mutex> lock(m_printLock);
  return m_grid.GetPrinterName();
}

int CDevMgr::LastPrintJobId() {
  std::lock_guard<std::mutex> lock(m_printLock);
  return m_grid.GetLastJobId();
}

// ---- The eight routines -------------------------------------------------------

bool CDevMgr::PrintReceipt(const ReceiptJob& job) {
  // The lock is held for the whole routine, so m_grid and m_fontSize belong to this job until
  // FinishJob returns.
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kReceipt);
  int header = 0;
  const bool filled = FindListHeader(kWareListHeader, {}, header);
  if (filled) {
    const int first = header + 1;
    // Every line gets a new row below the header, unlike the check-sheet and handover lists, which
    // reuse one template row. For example, a header at row 5 and 3 lines puts them in rows 6 to 8,
    // columns 1 to 3; price is not written.
    if (!job.lines.empty()) m_grid.InsertRows(first, ToInt(job.lines.size()));
    for (std::size_t i = 0; i < job.lines.size(); ++i) {
      const int row = first + ToInt(i);
      WriteCell(row, 1, job.lines[i].name, true);
      WriteCell(row, 2, job.lines[i].count, true);
      WriteCell(row, 3, job.lines[i].amount, true);
    }
  }
  return FinishJob(selection, filled);
}

bool CDevMgr::PrintLabel(const LabelJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kLabel);
  return FinishJob(selection, true);
}

bool CDevMgr::PrintCheckSheetThermal(const CheckSheetJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kCheckSheet);
  int header = 0;
  // One routine serves both the ware and the material check sheet, so either header is accepted.
  const bool filled = FindListHeader(kWareListHeader, kMaterialListHeader, header);
  if (filled) {
    const int first = header + 1;
    // The template's one list row takes the first item, so only size-1 rows are inserted. With no
    // items, nothing is inserted or written.
    if (job.items.size() > 1) m_grid.InsertRows(first, ToInt(job.items.size()) - 1);
    for (std::size_t i = 0; i < job.items.size(); ++i) {
      WriteCell(first + ToInt(i), 1, job.items[i].name, true);
      WriteCell(first + ToInt(i), 2, job.items[i].value, false);
    }
  }
  return FinishJob(selection, filled);
}

bool CDevMgr::PrintCheckSheetA4(const CheckSheetJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kCheckSheet);
  int header = 0;
  const bool filled = FindListHeader(kWareListHeader, kMaterialListHeader, header);
  if (filled) {
    // Items alternate between columns 1–2 and 4–5, two per row.
    const int first = header + 1;
    const int items = ToInt(job.items.size());
    if (items > kCheckA4TemplateItems) {
      // A ceiling division. For example, 200 items: (200 - 88 + 97) / 98 = 2 blocks, so 98 rows
      // are inserted, giving 142 rows for the 100 needed.
      const int blocks =
          (items - kCheckA4TemplateItems + kCheckA4BlockItems - 1) / kCheckA4BlockItems;
      // Inserted below the first list row, so the template's first row keeps its place and
      // formatting.
      m_grid.InsertRows(first + 1, blocks * kCheckA4BlockRows);
    }
    for (int i = 0; i < items; ++i) {
      const int row = first + i / 2;
      const int col = i % 2 == 0 ? 1 : 4;
      WriteCell(row, col, job.items[i].name, true);
      WriteCell(row, col + 1, job.items[i].value, false);
    }
  }
  return FinishJob(selection, filled);
}

// A handover sheet without list lines prints without its list, so only a
// list that has lines needs its header.
bool CDevMgr::PrintMaterialHandoverThermal(const MaterialHandoverJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kMaterialHandover);
  // The || short-circuits: with no rows, the header is never looked up and the form prints. With
  // rows but no header, filled is false and nothing prints.
  const bool filled = job.rows.empty() || FillHandoverList(kMaterialListHeader, job.rows);
  return FinishJob(selection, filled);
}

bool CDevMgr::PrintMaterialHandoverA4(const MaterialHandoverJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kMaterialHandover);
  const bool filled = job.rows.empty() || FillHandoverPairs(kMaterialListHeader, job.rows);
  return FinishJob(selection, filled);
}

bool CDevMgr::PrintCashierHandoverThermal(const CashierHandoverJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kCashierHandover);
  // The cashier sheet lists under the ware header, and the material sheet under the material
  // header.
  const bool filled = job.rows.empty() || FillHandoverList(kWareListHeader, job.rows);
  return FinishJob(selection, filled);
}

bool CDevMgr::PrintCashierHandoverA4(const CashierHandoverJob& job) {
  std::lock_guard<std::mutex> lock(m_printLock);
  Selection selection;
  if (!BeginJob(job, selection)) return false;
  FillPlaceholders(job, PlaceholderList::kCashierHandover);
  const bool filled = job.rows.empty() || FillHandoverPairs(kWareListHeader, job.rows);
  return FinishJob(selection, filled);
}

// ---- Form parts ------------------------------------------------------------------

// Thermal: the template holds one list row; the others are inserted there.
bool CDevMgr::FillHandoverList(std::u16string_view header, const std::vector<HandoverRow>& rows) {
  int headerRow = 0;
  if (!FindListHeader(header, {}, headerRow)) return false;
  const int first = headerRow + 1;
  // For example, a header at row 7 with 4 rows inserts 3 rows at row 8 and writes rows 8 to 11.
  if (rows.size() > 1) m_grid.InsertRows(first, ToInt(rows.size()) - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) WriteHandoverRow(first + ToInt(i), 1, rows[i]);
  return true;
}

// A4: two items per row; rows beyond the template's two are inserted below
// the first list row.
bool CDevMgr::FillHandoverPairs(std::u16string_view header, const std::vector<HandoverRow>& rows) {
  int headerRow = 0;
  if (!FindListHeader(header, {}, headerRow)) return false;
  const int first = headerRow + 1;
  // For example, 5 items need (5+1)/2 = 3 rows, so 1 is inserted; items go to (first,1),
  // (first,4), (first+1,1), (first+1,4), (first+2,1). With 3 or 4 items, nothing is inserted.
  const int extra = ToInt((rows.size() + 1) / 2) - kHandoverA4TemplateRows;
  if (extra > 0) m_grid.InsertRows(first + 1, extra);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    WriteHandoverRow(first + ToInt(i / 2), i % 2 == 0 ? 1 : 4, rows[i]);
  }
  return true;
}

// Writes three consecutive cells from col, all in the job's font size.
void CDevMgr::WriteHandoverRow(int row, int col, const HandoverRow& item) {
  WriteCell(row, col, item.first, true);
  WriteCell(row, col + 1, item.second, true);
  WriteCell(row, col + 2, item.third, true);
}
