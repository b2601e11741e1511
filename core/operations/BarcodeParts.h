// BarcodeParts: what the barcode monitor is handed when it starts. The owner
// keeps every pointee alive until it has joined the monitor.
#pragma once

#include <atomic>

class CGlobalConfig;
class CSerialPort;
class StopSignal;

struct BarcodeParts {
  CGlobalConfig* settings = nullptr;
  // The monitor thread's own port.
  CSerialPort* port = nullptr;
  // Raised by a settings save (function 2/0), taken by the monitor.
  std::atomic<bool>* reopen = nullptr;
  // Raised through `signal`; the monitor's waits end at once then.
  const std::atomic<bool>* stop = nullptr;
  StopSignal* signal = nullptr;
};
