// Steps the function handlers share: the local store, reading the request's
// parameter fragment, and answering a worker start. Plain functions over
// caller-owned documents; called on the page's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "envelope/CallHead.h"
#include "service/CServiceManager.h"

class CXmlDoc;

// The service's local store; before the service started, a store that was
// never opened, on which every method fails.
CLocalDB& LocalStore();

// The inner markup of the request's Param, or empty text when there is none.
std::u16string ParamText(CXmlDoc& request);

// Parses `param` into `doc` and makes its first `element` current; false when
// the fragment holds no such element.
bool FindParamElement(CXmlDoc& doc, std::u16string_view param, std::u16string_view element);

// Starts a request worker with copies of the head and `param`, then answers
// whether it started, with `body` when one is given.
void StartWorkerAndReply(CXmlDoc& request, const CallHead& head, std::u16string& reply,
                         CServiceManager::RequestProcedure procedure, std::u16string param,
                         std::optional<std::u16string_view> body = std::nullopt);
