// Every function the page can call, in one table: its (MainID, SubID), the
// name written to the trace channel ("[FunctionCall]" + name) when it is
// called, the handler that answers it, and whether its result comes later
// from a worker. A function exists exactly when it has a row here: the
// dispatcher routes by this table alone, and any other (MainID, SubID) gets
// the empty reply.
#pragma once

#include <span>

#include "functions/FunctionHandlers.h"

struct FunctionRoute {
  int mainId;
  int subId;
  const char* traceName;  // null for the families that write no trace line
  FunctionHandler handler;
  bool runsOnWorker;
};

std::span<const FunctionRoute> RoutingTable();
// The route of (mainId, subId), or null when the function does not exist.
const FunctionRoute* FindRoute(int mainId, int subId);
// Writes "[FunctionCall]<name>" to the trace channel for a routed function.
void TraceFunctionCall(const FunctionRoute& route);
