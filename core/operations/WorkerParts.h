// WorkerParts: the components a request worker works with, handed to it by
// the service that owns them, so no worker reaches for a global. The pointers
// stay valid for the worker's whole run: the owner joins every worker before
// it lets a component go. A null pointer is a component that did not start.
#pragma once

#include <atomic>

class CClientConfig;
class CDevMgr;
class CGlobalConfig;
class CHttpClientMgr;
class CLocalDB;
class CLogMgr;
class CSession;
class Mutex;
class StopSignal;

struct WorkerParts {
  CClientConfig* config = nullptr;
  CGlobalConfig* settings = nullptr;
  CLocalDB* store = nullptr;
  CLogMgr* log = nullptr;
  CHttpClientMgr* http = nullptr;
  CDevMgr* devices = nullptr;
  CSession* session = nullptr;
  // Serialises the re-sending of pending handovers.
  Mutex* uploadLock = nullptr;
  // Raised when the service goes down; a worker's pauses end at once then.
  const std::atomic<bool>* serviceStop = nullptr;
  StopSignal* stopSignal = nullptr;
};
