// The request the page sends for one function: the head with (MainID, SubID,
// RetID) and, when there is one, the Param element. Every test program builds
// its requests here so that they all speak the page's exact form.
#pragma once

#include <string>
#include <string_view>

#include "common/TestText.h"
#include "gateway/Dispatcher.h"

// The envelope of (mainId, subId), UTF-8. `param` (markup) goes inside Param
// when it is not empty; `retId` is written as it stands (already escaped).
inline std::string Envelope(int mainId, int subId, std::string_view param = {},
                            std::string_view retId = {}) {
  std::string text = "<FUNCTION><Head><MainID>" + std::to_string(mainId) + "</MainID><SubID>" +
                     std::to_string(subId) + "</SubID><RetID>" + std::string(retId) +
                     "</RetID></Head>";
  if (!param.empty()) text += "<Param>" + std::string(param) + "</Param>";
  return text + "</FUNCTION>";
}

// CallFunction with that envelope: the reply the page would get.
inline std::u16string CallEnvelope(int mainId, int subId, std::string_view param = {},
                                   std::string_view retId = {}) {
  return CallFunction(U16(Envelope(mainId, subId, param, retId)));
}
