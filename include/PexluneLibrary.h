// PexluneLibrary: libpexlune.so loaded with dlopen from a folder (the
// program's own) and every export of pexlune.h resolved by name; how the host
// and the driver load the core. Header-only, so that the C interface stays
// the one thing they share with the core. Load it once, before any thread
// uses the exports. The library stays mapped until the process ends: the
// core's threads may still run at exit, and unmapping under them would crash.
#pragma once

#include <dlfcn.h>

#include <string>

#include "pexlune.h"

class PexluneLibrary {
public:
  PexluneLibrary() = default;
  PexluneLibrary(const PexluneLibrary&) = delete;
  PexluneLibrary& operator=(const PexluneLibrary&) = delete;

  decltype(&CheckEvn) checkEvn = nullptr;
  decltype(&Initialize) initialize = nullptr;
  decltype(&Uninitialize) uninitialize = nullptr;
  decltype(&PexluneStartFailure) startFailure = nullptr;
  decltype(&CallPrint_ASync) callPrint = nullptr;
  decltype(&PexluneCallFunction) callFunction = nullptr;
  decltype(&PexluneFreeString) freeString = nullptr;
  decltype(&PexluneSetJSCallBack) setCallback = nullptr;

  // False with the reason in `error` when the library or one of its exports
  // is missing; nothing is loaded then.
  bool Load(const std::string& folder, std::string& error) {
    const std::string path = folder + "libpexlune.so";
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
      const char* reason = dlerror();
      error = reason ? reason : "cannot load " + path;
      return false;
    }
    const bool ok = Resolve("CheckEvn", checkEvn, error) &&
                    Resolve("Initialize", initialize, error) &&
                    Resolve("Uninitialize", uninitialize, error) &&
                    Resolve("PexluneStartFailure", startFailure, error) &&
                    Resolve("CallPrint_ASync", callPrint, error) &&
                    Resolve("PexluneCallFunction", callFunction, error) &&
                    Resolve("PexluneFreeString", freeString, error) &&
                    Resolve("PexluneSetJSCallBack", setCallback, error);
    if (!ok) Unload();
    return ok;
  }

  // Only for a core that was never started (no thread of it runs).
  void Unload() {
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
    checkEvn = nullptr;
    initialize = nullptr;
    uninitialize = nullptr;
    startFailure = nullptr;
    callPrint = nullptr;
    callFunction = nullptr;
    freeString = nullptr;
    setCallback = nullptr;
  }

private:
  template <typename Fn>
  bool Resolve(const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(m_handle, name));
    if (!out) error = std::string("libpexlune.so has no ") + name;
    return out != nullptr;
  }

  void* m_handle = nullptr;
};
