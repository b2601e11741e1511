// KeepAliveParts: what the keep-alive worker is handed when it starts. The
// owner keeps every pointee alive until it has joined the worker.
#pragma once

#include <atomic>

#include "operations/KeepAliveCycles.h"
#include "operations/WorkerParts.h"

struct CatalogueSyncState;

struct KeepAliveParts {
  WorkerParts parts;
  // The synchronisation's versions and flags: the worker's own while it runs.
  CatalogueSyncState* catalogue = nullptr;
  // Raised through parts.stopSignal; the worker's waits end at once then.
  const std::atomic<bool>* stop = nullptr;
  KeepAliveCycles cycles;
};
