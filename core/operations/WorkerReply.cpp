/*
 * Builds the reply envelope from the request's head, the result, the optional body and the error,
 * and delivers it under the worker's callback code.
 */
#include "operations/WorkerReply.h"

#include "envelope/CallHead.h"
#include "envelope/WorkerTask.h"
#include "support/CXmlDoc.h"

int SendWorkerResult(TaskArgs& args, std::u16string_view code, bool result,
                     std::optional<std::u16string_view> body, std::u16string_view error) {
  CXmlDoc doc;
  const std::u16string payload = BuildReply(doc, args.head, result, body, error);
  return args.task->NotifyPage(code, payload);
}
