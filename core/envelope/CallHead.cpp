/*
 * Reads a request envelope's head and Param text out of a CXmlDoc and builds the reply envelope,
 * either through the document (BuildReply) or by joining text (BuildReplyAround). ReadParam
 * rewinds the document before its search; ReadHead does not.
 */
#include "envelope/CallHead.h"

#include "support/CXmlDoc.h"
#include "support/Helpers.h"

bool ReadHead(CXmlDoc& doc, CallHead& head) {
  if (!doc.Find(u"/FUNCTION/Head/MainID")) return false;
  head.MainID = Helpers::ParseInt(doc.GetValue());
  if (!doc.Find(u"/FUNCTION/Head/SubID")) return false;
  head.SubID = Helpers::ParseInt(doc.GetValue());
  if (!doc.Find(u"/FUNCTION/Head/RetID")) return false;
  head.RetID = doc.GetValue();
  return true;
}

bool ReadParam(CXmlDoc& doc, std::u16string& param) {
  doc.Rewind();
  if (!doc.Find(u"/FUNCTION/Param")) return false;
  param = doc.GetInner();
  return true;
}

// The body goes in last, before ErrString, so it lands between OPRet and
// ErrString whatever its shape.
std::u16string BuildReply(CXmlDoc& doc, const CallHead& head, bool result,
                          std::optional<std::u16string_view> body, std::u16string_view error) {
  // Parsing empty text clears whatever request the caller's document still held, so the reply
  // reuses the request's document.
  doc.Parse(u"");
  doc.Append(u"FUNCTION");
  doc.Enter();
  doc.Append(u"Head");
  doc.Enter();
  doc.Append(u"MainID", head.MainID);
  doc.Append(u"SubID", head.SubID);
  doc.Append(u"RetID", head.RetID);
  doc.Leave();
  doc.Append(u"ReturnValue");
  doc.Enter();
  doc.Append(u"OPRet", result ? 1 : 0);
  doc.Append(u"ErrString", error);
  if (body) doc.InsertFragment(*body);
  doc.Leave();
  doc.Leave();
  return doc.GetText();
}

std::u16string BuildReplyAround(const CallHead& head, bool result, std::u16string_view body) {
  // RetID came back unescaped from GetValue, so it is escaped here before being joined in as
  // markup.
  const std::u16string retId = CXmlDoc::EscapeValue(head.RetID);
  std::u16string reply;
  // The fixed markup comes to 158 characters with a one-digit OPRet, so 160 plus body and RetID
  // covers all but long numbers without regrowing.
  reply.reserve(body.size() + retId.size() + 160);
  reply.append(u"<FUNCTION>\r\n<Head>\r\n<MainID>")
      .append(Helpers::IntText(head.MainID))
      .append(u"</MainID>\r\n<SubID>")
      .append(Helpers::IntText(head.SubID))
      .append(u"</SubID>\r\n");
  // An empty RetID is written self-closed, as the document writes an empty element, to keep the
  // text byte for byte BuildReply's.
  if (retId.empty()) {
    reply.append(u"<RetID/>\r\n");
  } else {
    reply.append(u"<RetID>").append(retId).append(u"</RetID>\r\n");
  }
  reply.append(u"</Head>\r\n<ReturnValue>\r\n<OPRet>")
      .append(result ? u"1" : u"0")
      .append(u"</OPRet>\r\n")
      .append(body)
      .append(u"<ErrString/>\r\n</ReturnValue>\r\n</FUNCTION>\r\n");
  return reply;
}
