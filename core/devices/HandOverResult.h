// HandOverResult: how a print job handed to the host thread ended. A worker
// with several jobs to print tells apart a job that failed (the next may
// well print) from a host that did not take the job at all (the next would
// only wait out the same bound).
#pragma once

enum class HandOverResult {
  kPrinted,   // the host ran the job and its routine reported success
  kFailed,    // the host took the job: its routine failed, or did not end in time
  kNotTaken,  // no host, the host would not queue it, the manager is stopped,
              // or the host did not start it within the hand-over bound
};
