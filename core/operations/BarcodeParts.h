// BarcodeParts: what the barcode monitor is handed when it starts. The owner
// keeps every pointee alive until it has joined the monitor.
#pragma once

#include <atomic>

#include "operations/WorkerParts.h"

class CSerialPort;

struct BarcodeParts {
  // The monitor reads the settings' port and waits on the stop signal.
  WorkerParts parts;
  // The monitor thread's own port.
  CSerialPort* port = nullptr;
  // Raised by a settings save (function 2/0), taken by the monitor.
  std::atomic<bool>* reopen = nullptr;
  // Raised through parts.stopSignal; the monitor's waits end at once then.
  const std::atomic<bool>* stop = nullptr;
};
