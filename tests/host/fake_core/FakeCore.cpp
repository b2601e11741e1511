// A stand-in for the core (libpexlune.so) that fails at start-up the way the
// window tests need: built once per failure, FAKE_CHECK_EVN and
// FAKE_INITIALIZE choosing what CheckEvn and Initialize answer. Loaded by the
// host on its main thread only.
#include <cstdlib>

#include "pexlune.h"

#ifndef FAKE_CHECK_EVN
#define FAKE_CHECK_EVN 0
#endif
#ifndef FAKE_INITIALIZE
#define FAKE_INITIALIZE 0
#endif

extern "C" {

int CheckEvn(void) { return FAKE_CHECK_EVN; }

int Initialize(const InitArgs*, void*) { return FAKE_INITIALIZE; }

const char* PexluneStartFailure(void) { return FAKE_INITIALIZE == 0 ? "" : "store: work.db: disk full"; }

int Uninitialize(void*, void*) { return 0; }

int CallPrint_ASync(PrintRequest*, void*) { return 0; }

// An empty reply: the host frees it with PexluneFreeString.
char16_t* PexluneCallFunction(const char16_t*) {
  return static_cast<char16_t*>(std::calloc(1, sizeof(char16_t)));
}

void PexluneFreeString(char16_t* text) { std::free(text); }

void PexluneSetJSCallBack(PexluneCallback*) {}

}  // extern "C"
