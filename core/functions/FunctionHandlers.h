// The handlers of the page's functions, one per (MainID, SubID), registered
// in the route table (RoutingTable.cpp), which is the only place that says
// which function a handler answers. Each reads its request from `request`
// and writes its reply envelope (empty for the functions that answer
// nothing) into `reply`. The dispatcher has already written the call's trace
// line. They run on the page's thread.
#pragma once

#include <string>

#include "envelope/CallHead.h"

class CXmlDoc;

using FunctionHandler = void (*)(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 0, the page's self-check (DispatchTest.cpp).
void TestReplyFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void GenerateTestDataFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 1, the catalogue (DispatchWare.cpp).
void WareListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void WareTypeListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void WareCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void SetWareOrderFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void SetWareStockFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void QueryWareFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void OrderWareListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void WareTasteFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 2, settings, devices and logins: the settings document, the device
// list, the lock password, the barcode monitor and the test page
// (ConfigDeviceFunctions.cpp); the logins and the keep-alive start
// (ConfigLoginFunctions.cpp); the café identity (DispatchConfig.cpp).
void SetConfigFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void GetConfigFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void GetDeviceFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void SaveNetbarInfoFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void UserLoginFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void VerifyUserPasswordFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void NetbarLoginFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void StartKeepAliveFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void StartBarcodeMonitorFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void QueryNetbarInfoFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void PrintTestPageFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 3, the material side of the shift (DispatchMaterial.cpp).
void MaterialListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void SetMaterialStockFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void FinishMaterialSectionFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void PrintMaterialCheckFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void CheckMaterialCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 4, sales and checkout (DispatchSales.cpp).
void QueryWareSalesFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void DisableWareSaleFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void CheckoutFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 5, the cashier handover screen (DispatchWorkSection.cpp).
void CurrentSectionFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void FinishSectionFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void PrintWareCheckFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void CheckWareCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void QueryUnsentWorkSectionsFunction(CXmlDoc& request, const CallHead& head,
                                     std::u16string& reply);

// Family 7, the host window (DispatchWindow.cpp).
void CloseWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void MinimizeWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void MaximizeWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void RestoreWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
void RestartHostFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);

// Family 8, help (DispatchHelp.cpp).
void OpenHelpFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply);
