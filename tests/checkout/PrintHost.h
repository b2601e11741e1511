// PrintHost: the host's window thread (common/HostLoop.h) as the checkout
// tests need it: it also writes down every print job the device manager hands
// it (kind and record), so tests can see what a checkout asked to print
// whether or not the printer took it, or the host ran it.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "common/HostLoop.h"
#include "devices/PrintRequest.h"
#include "pexlune.h"

struct PostedJob {
  PrintKind kind = PrintKind::kReceipt58;
  std::optional<ReceiptJob> receipt;
  std::optional<LabelJob> label;
};

class PrintHost {
public:
  // kHold plays a host that never gets round to running the job; held jobs
  // run when the host goes, so their requests are released.
  using Mode = HostLoop::Mode;

  const PexluneHost* host() const { return m_loop.host(); }
  void SetMode(Mode mode) { m_loop.SetMode(mode); }
  std::vector<PostedJob> Posted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
  }
  std::vector<PostedJob> Receipts() {
    std::vector<PostedJob> chosen;
    for (PostedJob& job : Posted()) {
      if (job.receipt) chosen.push_back(job);
    }
    return chosen;
  }
  std::vector<PostedJob> Labels() {
    std::vector<PostedJob> chosen;
    for (PostedJob& job : Posted()) {
      if (job.label) chosen.push_back(job);
    }
    return chosen;
  }

private:
  static PostedJob Describe(const PrintRequest& request) {
    PostedJob job;
    job.kind = request.kind;
    if (request.kind == PrintKind::kReceipt58 || request.kind == PrintKind::kReceipt80) {
      job.receipt = *static_cast<const ReceiptJob*>(request.job.get());
    } else if (request.kind == PrintKind::kLabel) {
      job.label = *static_cast<const LabelJob*>(request.job.get());
    }
    return job;
  }

  void Record(void* arg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(Describe(*static_cast<const PrintRequest*>(arg)));
  }

  std::mutex m_mutex;  // guards m_posted
  std::vector<PostedJob> m_posted;
  HostLoop m_loop{[this](void* arg) { Record(arg); }};  // last: its thread goes first
};
