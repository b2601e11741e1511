/*
 * Fills the core's PexluneHost table with captureless lambdas, since C function pointers cannot
 * capture. Each lambda gets this object back from the context pointer and forwards to the queue,
 * the window or the actions. OpenUrl hands a link to the desktop's default handler.
 */
#include "HostInterface.h"

#include <gio/gio.h>

#include <cstdio>

HostInterface::HostInterface(MainLoopQueue& queue, HostWindow& window, Actions actions)
    : m_queue(queue), m_window(window), m_actions(std::move(actions)) {
  m_host.context = this;
  m_host.post = [](void* context, void (*fn)(void*), void* arg) {
    // Answers 0 when the queue took the job and 1 when Post refused it; fn(arg) itself runs later,
    // on the main loop.
    return Of(context).m_queue.Post([fn, arg] { fn(arg); }) ? 0 : 1;
  };
  m_host.close_window = [](void* context) {
    HostInterface& host = Of(context);
    // Hides first, so the window vanishes at once even though the host ends only after the current
    // call.
    host.m_window.Hide();
    if (host.m_actions.close) host.m_actions.close();
  };
  m_host.minimize_window = [](void* context) { Of(context).m_window.Minimize(); };
  m_host.get_window_rect = [](void* context, PexluneRect* out) {
    if (out) *out = Of(context).m_window.GetRect();
  };
  m_host.set_window_rect = [](void* context, const PexluneRect* rect) {
    if (rect) Of(context).m_window.SetRect(*rect);
  };
  m_host.get_screen_size = [](void* context, int* width, int* height) {
    // Goes through locals so that the core may pass null for either size it does not want.
    int w = 0;
    int h = 0;
    Of(context).m_window.GetScreenSize(w, h);
    if (width) *width = w;
    if (height) *height = h;
  };
  m_host.restart_host = [](void* context) {
    if (Of(context).m_actions.restart) Of(context).m_actions.restart();
  };
  m_host.open_url = [](void*, const char* url) { OpenUrl(url); };
}

// The help page opens in the user's default browser; a desktop without one
// simply opens nothing.
void HostInterface::OpenUrl(const char* url) {
  // A null or empty link opens nothing and prints nothing.
  if (!url || !*url) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url, nullptr, &error)) {
    std::fprintf(stderr, "tillora: cannot open %s: %s\n", url, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}
