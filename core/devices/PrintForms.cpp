/*
 * Maps the print settings' paper text to a Paper, finds a form's table entry by linear search, and
 * builds the template path, switching to the ".nolist" copy only for forms that ship one.
 */
#include "devices/PrintForms.h"

#include "config/CGlobalConfig.h"

std::optional<Paper> PaperOf(std::u16string_view paperType) {
  if (paperType == CGlobalConfig::kPaper58) return Paper::k58;
  if (paperType == CGlobalConfig::kPaper80) return Paper::k80;
  if (paperType == CGlobalConfig::kPaperA4) return Paper::kA4;
  return std::nullopt;
}

// The label's entry has no paper, so it matches only a call without one; any paper for the label
// gives nullptr.
const PrintFormEntry* FindPrintForm(PrintForm form, std::optional<Paper> paper) {
  for (const PrintFormEntry& entry : kPrintForms) {
    if (entry.form == form && entry.paper == paper) return &entry;
  }
  return nullptr;
}

std::u16string FormTemplatePath(const CClientConfig& config, const PrintFormEntry& entry,
                                bool withList) {
  std::u16string path = config.TemplatePath(entry.templateKey);
  if (!withList && entry.noListCopy) path += kNoListSuffix;
  return path;
}
