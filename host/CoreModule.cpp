/*
 * Runs one UTF-8 request through the core as UTF-16 and returns its reply as UTF-8; any failed
 * step yields an empty string.
 */
#include "CoreModule.h"

#include <glib.h>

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
  // The core's reply goes back to its own free function.
  freeString(reply);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}
