// The counter's web extension: runs inside WebKit's web process and gives
// the gateway's own page one native function, TilloraNativeCall(envelope),
// which the bridge script (JS 224) prefers to its synchronous request for
// CallFunction. The host hands over its gateway address as the extension's
// start-up data; without it, or on any other page, nothing is added and the
// bridge keeps to HTTP through the engine.
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>

#include "GatewayClient.h"

namespace {

// The one client of this web process; it lives until the process ends (the
// process belongs to the host's one view and ends with it).
std::optional<GatewayClient>* g_client = nullptr;

char* CallGateway(const char* envelope, gpointer) {
  if (!g_client || !*g_client || !envelope) return nullptr;
  const std::optional<std::string> reply = (*g_client)->Call(envelope);
  return reply ? g_strndup(reply->data(), reply->size()) : nullptr;
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!g_client || !*g_client || !webkit_frame_is_main_frame(frame)) return;
  const char* address = webkit_frame_get_uri(frame);
  if (!address || !(*g_client)->Serves(address)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "TilloraNativeCall", G_CALLBACK(CallGateway), nullptr,
                                              nullptr, G_TYPE_STRING, 1, G_TYPE_STRING);
  jsc_context_set_value(context, "TilloraNativeCall", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
  if (g_client || !data || !g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING)) return;
  const char* base = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
  g_client = new std::optional<GatewayClient>(GatewayClient::ForBase(base ? base : ""));
  if (!*g_client) return;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
}
