// The C exports of libpexlune.so. They convert between the C interface and
// the core's C++ types and never let an exception cross into the host.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "devices/CDevMgr.h"
#include "envelope/CMainWndMgr.h"
#include "gateway/BrowserEngine.h"
#include "gateway/Dispatcher.h"
#include "pexlune.h"
#include "service/CServiceManager.h"
#include "support/Helpers.h"

namespace {

char16_t* CopyOut(const std::u16string& text) {
  auto* out = new (std::nothrow) char16_t[text.size() + 1];
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = u'\0';
  return out;
}

std::u16string_view ViewOf(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// Why the last Initialize failed, for PexluneStartFailure; kept here because
// the service manager it comes from may be destroyed by then. Host thread only.
std::string g_startFailure;

int FailedStart(const std::string& cause) {
  g_startFailure = cause;
  return 1;
}

}  // namespace

extern "C" {

int Initialize(const InitArgs* args, void*) {
  g_startFailure.clear();
  try {
    if (args && args->work_dir) Helpers::SetWorkDir(args->work_dir);
    CServiceManager& service = CServiceManager::GetInstance();
    if (!service.Init()) return FailedStart(service.StartFailure());
    if (args) CMainWndMgr::GetInstance().SetHostWindow(args->host);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pexlune: the core did not start: %s\n", error.what());
    return FailedStart(error.what());
  } catch (...) {
    std::fprintf(stderr, "pexlune: the core did not start: an unknown error\n");
    return FailedStart("an unknown error");
  }
}

const char* PexluneStartFailure(void) { return g_startFailure.c_str(); }

int Uninitialize(void*, void*) {
  try {
    CServiceManager::GetInstance().Stop();
    CServiceManager::DestroyInstance();
    CMainWndMgr::GetInstance().SetHostWindow(nullptr);
  } catch (...) {
  }
  return 0;
}

int CheckEvn(void) {
  try {
    return BrowserEngineCheck(InstalledWebKitVersion());
  } catch (...) {
    return 0;
  }
}

char16_t* PexluneCallFunction(const char16_t* request) {
  try {
    return CopyOut(CallFunction(ViewOf(request)));
  } catch (...) {
    return CopyOut(std::u16string());
  }
}

void PexluneFreeString(char16_t* text) { delete[] text; }

void PexluneSetJSCallBack(PexluneCallback* callback) {
  CServiceManager::GetInstance().SetPageCallback(callback);
}

// ---- Printing ----

int CallPrint_ASync(PrintRequest* request, void*) {
  try {
    CDevMgr::RunPrintRequest(request);
  } catch (...) {
  }
  return 0;
}

}  // extern "C"
