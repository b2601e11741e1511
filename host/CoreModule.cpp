#include "CoreModule.h"

#include <dlfcn.h>
#include <glib.h>

namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& out, std::string& error) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!out) error = std::string("libpexlune.so has no ") + name;
  return out != nullptr;
}

}  // namespace

CoreModule::~CoreModule() = default;  // the core stays loaded until the process ends

bool CoreModule::Load(const std::string& folder, std::string& error) {
  const std::string path = folder + "libpexlune.so";
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* reason = dlerror();
    error = reason ? reason : "cannot load " + path;
    return false;
  }
  bool ok = Resolve(m_handle, "CheckEvn", checkEvn, error) &&
            Resolve(m_handle, "Initialize", initialize, error) &&
            Resolve(m_handle, "Uninitialize", uninitialize, error) &&
            Resolve(m_handle, "CallPrint_ASync", callPrint, error) &&
            Resolve(m_handle, "PexluneCallFunction", callFunction, error) &&
            Resolve(m_handle, "PexluneFreeString", freeString, error) &&
            Resolve(m_handle, "PexluneSetJSCallBack", setCallback, error);
  if (!ok) Unload();
  return ok;
}

void CoreModule::Unload() {
  if (m_handle) dlclose(m_handle);
  m_handle = nullptr;
  checkEvn = nullptr;
  initialize = nullptr;
  uninitialize = nullptr;
  callPrint = nullptr;
  callFunction = nullptr;
  freeString = nullptr;
  setCallback = nullptr;
}

std::string CoreModule::Call(const std::string& request) const {
  if (!callFunction) return std::string();
  glong length = 0;
  gunichar2* text = g_utf8_to_utf16(request.data(), static_cast<glong>(request.size()), nullptr,
                                    &length, nullptr);
  if (!text) return std::string();
  char16_t* reply = callFunction(reinterpret_cast<const char16_t*>(text));
  g_free(text);
  if (!reply) return std::string();
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(reply), -1, nullptr, nullptr,
                                nullptr);
  freeString(reply);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}
