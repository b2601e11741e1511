// Family 2's settings and device functions: save and read the settings
// document (2/0, 2/1), list printers and ports (2/2), check the lock password
// (2/5), start the barcode monitor (2/8) and print a test page on a chosen
// printer (2/10, answered later with "cb-1-12"). Each reads its request from
// `doc`, writes the reply envelope into `reply` and returns 0 (handled), as
// the family handler does. Page thread.
#pragma once

#include <string>

#include "gateway/CallHead.h"

class CXmlDoc;

int SetConfigFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
int GetConfigFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
int GetDeviceFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
int VerifyUserPasswordFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
int StartBarcodeMonitorFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
int PrintTestPageFunction(CXmlDoc& doc, const CallHead& head, std::u16string& reply);
