// CoreModule: libpexlune.so loaded with dlopen from the host's own folder, its
// exports resolved by name. Owned by CTilloraApp; used on the main loop's
// thread only. Stays loaded for the life of the process once started.
#pragma once

#include <string>

#include "pexlune.h"

class CoreModule {
public:
  CoreModule() = default;
  ~CoreModule();
  CoreModule(const CoreModule&) = delete;
  CoreModule& operator=(const CoreModule&) = delete;

  // False with a reason in `error` when the library or an export is missing.
  bool Load(const std::string& folder, std::string& error);
  void Unload();

  decltype(&CheckEvn) checkEvn = nullptr;
  decltype(&Initialize) initialize = nullptr;
  decltype(&Uninitialize) uninitialize = nullptr;
  decltype(&CallPrint_ASync) callPrint = nullptr;
  decltype(&PexluneCallFunction) callFunction = nullptr;
  decltype(&PexluneFreeString) freeString = nullptr;
  decltype(&PexluneSetJSCallBack) setCallback = nullptr;

  // Runs one envelope (UTF-8) through the core; the reply in UTF-8.
  std::string Call(const std::string& request) const;

private:
  void* m_handle = nullptr;
};
