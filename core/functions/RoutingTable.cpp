/*
 * Holds the fixed route table and the two lookups the dispatcher makes on it: FindRoute to pick a
 * handler and TraceFunctionCall to log the call first. The table has static storage and never
 * changes after start, so the rows and any pointer into them stay valid for the whole program. The
 * runsOnWorker flag is stored here but not read by these functions.
 */
#include "functions/RoutingTable.h"

#include "support/Trace.h"

namespace {

// Families 0, 7 and 8 write no trace line; MainID 6 has no functions.
constexpr FunctionRoute kRoutes[] = {
    {0, 0, nullptr, TestReplyFunction, false},
    {0, 1, nullptr, GenerateTestDataFunction, false},
    {1, 0, "HALVORN_FUN_GET_WARE_LIST", WareListFunction, false},
    {1, 1, "HALVORN_FUN_GET_WARE_TYPE_LIST", WareTypeListFunction, false},
    {1, 2, "HALVORN_FUN_GET_WARE_COUNT", WareCountFunction, false},
    {1, 3, "HALVORN_FUN_SET_WARE_ORDER", SetWareOrderFunction, true},
    {1, 4, "HALVORN_FUN_SET_WARE_STOCK", SetWareStockFunction, false},
    {1, 5, "HALVORN_FUN_QUERY_WARE", QueryWareFunction, false},
    {1, 6, "HALVORN_FUN_GET_ORDER_WARE_LIST", OrderWareListFunction, false},
    {1, 7, "HALVORN_FUN_GET_WARE_TASTE", WareTasteFunction, false},
    {2, 0, "HALVORN_FUN_SET_CONFIG", SetConfigFunction, false},
    {2, 1, "HALVORN_FUN_GET_CONFIG", GetConfigFunction, false},
    {2, 2, "HALVORN_FUN_GET_DEVICE", GetDeviceFunction, false},
    {2, 3, "HALVORN_FUN_SAVE_NETBARINFO", SaveNetbarInfoFunction, false},
    {2, 4, "HALVORN_FUN_USER_LOGIN", UserLoginFunction, true},
    {2, 5, "HALVORN_FUN_VERIFY_USER_PW", VerifyUserPasswordFunction, false},
    {2, 6, "HALVORN_FUN_NETBAR_LOGIN", NetbarLoginFunction, true},
    {2, 7, "HALVORN_FUN_STARTKEEPALIVE", StartKeepAliveFunction, true},
    {2, 8, "HALVORN_FUN_STARTBARCODEMONITOR", StartBarcodeMonitorFunction, true},
    {2, 9, "HALVORN_FUN_QUERY_NETBARINFO", QueryNetbarInfoFunction, false},
    {2, 10, "HALVORN_FUN_PRINT_TEST_PAGE", PrintTestPageFunction, true},
    {3, 0, "HALVORN_FUN_GET_MATERIAL", MaterialListFunction, true},
    {3, 1, "HALVORN_FUN_SET_MATERIAL_STOCK", SetMaterialStockFunction, false},
    {3, 2, "HALVORN_FUN_FINISH_MATERIAL_WORKSECTION", FinishMaterialSectionFunction, true},
    {3, 3, "HALVORN_FUN_PRINT_MATERIAL_CHECK", PrintMaterialCheckFunction, true},
    {3, 4, "HALVORN_FUN_CHECK_MATERIALCOUNT_FROM_USER", CheckMaterialCountFunction, false},
    {4, 0, "HALVORN_FUN_QUERY_WARE_SALES", QueryWareSalesFunction, true},
    {4, 1, "HALVORN_FUN_DISABLE_WARE_SALES", DisableWareSaleFunction, false},
    {4, 2, "HALVORN_FUN_CHECKOUT", CheckoutFunction, true},
    {5, 0, "HALVORN_FUN_GET_CURRENT_WORKSECTION", CurrentSectionFunction, true},
    {5, 1, "HALVORN_FUN_FINISH_WORKSECTION", FinishSectionFunction, true},
    {5, 2, "HALVORN_FUN_PRINT_WARE_CHECK", PrintWareCheckFunction, true},
    {5, 3, "HALVORN_FUN_CHECK_WARECOUNT_FROM_USER", CheckWareCountFunction, false},
    {5, 4, "HALVORN_FUN_QUERY_UNSENT_WORKSECTION", QueryUnsentWorkSectionsFunction, false},
    {7, 0, nullptr, CloseWindowFunction, false},
    {7, 1, nullptr, MinimizeWindowFunction, false},
    {7, 2, nullptr, MaximizeWindowFunction, false},
    {7, 3, nullptr, RestoreWindowFunction, false},
    {7, 4, nullptr, RestartHostFunction, false},
    {8, 0, nullptr, OpenHelpFunction, false},
};

}  // namespace

// A view over the static array, valid for the life of the program; callers may walk every row, for
// example to list the functions.
std::span<const FunctionRoute> RoutingTable() { return kRoutes; }

// A linear scan in table order over the forty rows, where the first row matching both ids wins, so
// a duplicated pair would hide its later row. For example, (5, 3) returns the
// CheckWareCountFunction row, while (6, 0) matches nothing and returns null.
const FunctionRoute* FindRoute(int mainId, int subId) {
  for (const FunctionRoute& route : kRoutes) {
    if (route.mainId == mainId && route.subId == subId) return &route;
  }
  return nullptr;
}

void TraceFunctionCall(const FunctionRoute& route) {
  // The name goes in as the %s argument, not as the format, so a percent sign in a name is printed
  // as it is.
  if (route.traceName) Trace::Write("[FunctionCall]%s", route.traceName);
}
