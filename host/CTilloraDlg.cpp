#include "CTilloraDlg.h"

#include "DragZone.h"

namespace {

constexpr const char* kTitle = "Marrowick 2.0";
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;

}  // namespace

CTilloraDlg::CTilloraDlg(std::function<void()> onCloseRequest, bool consoleToStdout, std::string extensionsFolder)
    : m_onCloseRequest(std::move(onCloseRequest)),
      m_consoleToStdout(consoleToStdout),
      m_extensionsFolder(std::move(extensionsFolder)) {}

CTilloraDlg::~CTilloraDlg() {
  if (m_window) gtk_widget_destroy(m_window);
}

bool CTilloraDlg::Create() {
  if (m_window) return true;
  if (!gdk_display_get_default()) return false;
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWebContext* context = webkit_web_context_get_default();
  // The page's address carries the gateway's token: the document-viewer
  // model keeps the engine from caching it, or any reply, on disk in the
  // cashier's home, where any later program of that account could read it.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&CTilloraDlg::OnInitializeWebExtensions),
                   this);
  m_view = webkit_web_view_new();
  if (!m_window || !m_view) return false;
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, kTitle);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  ConfigureView();
  gtk_container_add(GTK_CONTAINER(m_window), m_view);
  gtk_widget_show(m_view);  // the window itself waits for the page
  ConnectSignals();
  PlaceAtCentre();
  return true;
}

void CTilloraDlg::ConfigureView() {
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(m_view));
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_consoleToStdout ? TRUE : FALSE);
  // The counter is a still, flat page: drawing it without the engine's
  // composited mode costs a few milliseconds a frame anywhere, while the
  // composited mode on a display without a working GPU (many counter PCs,
  // any virtual one) draws through a software GL at 50-90 ms a frame.
  // TILLORA_COMPOSITING=1 leaves the engine's own choice, to compare.
  if (g_strcmp0(g_getenv("TILLORA_COMPOSITING"), "1") != 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The view gets the presses before the page does, so its handlers decide
// what the page sees; the window gets keys before its focused view does.
void CTilloraDlg::ConnectSignals() {
  g_signal_connect(m_window, "delete-event", G_CALLBACK(&CTilloraDlg::OnDelete), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(&CTilloraDlg::OnKeyPress), this);
  g_signal_connect(m_view, "button-press-event", G_CALLBACK(&CTilloraDlg::OnViewButtonPress), this);
  g_signal_connect(m_view, "button-release-event", G_CALLBACK(&CTilloraDlg::OnViewButtonRelease), this);
  g_signal_connect(m_view, "context-menu", G_CALLBACK(&CTilloraDlg::OnContextMenu), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(&CTilloraDlg::OnLoadChanged), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(&CTilloraDlg::OnDecidePolicy), this);
}

void CTilloraDlg::PlaceAtCentre() {
  const GdkRectangle screen = MonitorGeometry();
  gtk_window_move(GTK_WINDOW(m_window), screen.x + (screen.width - kDefaultWidth) / 2,
                  screen.y + (screen.height - kDefaultHeight) / 2);
}

void CTilloraDlg::Navigate(const std::string& url) {
  if (!m_view) return;
  const size_t tokenEnd = url.find("/res/");
  m_origin = tokenEnd == std::string::npos ? url : url.substr(0, tokenEnd + 1);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), url.c_str());
}

// The cashier never sees a half-drawn page: the window first shows when the
// page has loaded, and again after every later load (a reload after a
// restart of the host brings it back).
void CTilloraDlg::ShowLoaded() {
  m_loaded = true;
  gtk_widget_show(m_window);
}

// A second start must not take the keyboard from whatever the cashier is
// typing into; it only brings the counter back into sight.
void CTilloraDlg::Raise() {
  if (!m_window || !m_loaded) return;  // the first load shows it on top anyway
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_focus_on_map(window, FALSE);
  GdkWindow* gdkWindow = gtk_widget_get_window(m_window);
  if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(window);
  gtk_widget_show(m_window);
  gtk_window_set_focus_on_map(window, TRUE);
  gdkWindow = gtk_widget_get_window(m_window);
  if (gdkWindow) gdk_window_raise(gdkWindow);
}

void CTilloraDlg::Hide() {
  if (m_window) gtk_widget_hide(m_window);
}

void CTilloraDlg::Minimize() {
  if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
}

PexluneRect CTilloraDlg::GetRect() {
  if (!m_window) return PexluneRect{0, 0, 0, 0};
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  return PexluneRect{x, y, x + width, y + height};
}

// Before the first load the rectangle only waits for the window to show.
void CTilloraDlg::SetRect(const PexluneRect& rect) {
  if (!m_window) return;
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_deiconify(window);
  gtk_window_unmaximize(window);
  gtk_window_move(window, rect.left, rect.top);
  gtk_window_resize(window, rect.right - rect.left, rect.bottom - rect.top);
  if (m_loaded) gtk_widget_show(m_window);
}

void CTilloraDlg::GetScreenSize(int& width, int& height) {
  const GdkRectangle screen = MonitorGeometry();
  width = screen.width;
  height = screen.height;
}

// A virtual or plain X server names no primary monitor: the first one stands in.
GdkRectangle CTilloraDlg::MonitorGeometry() const {
  GdkRectangle geometry{0, 0, kDefaultWidth, kDefaultHeight};
  GdkDisplay* display = m_window ? gtk_widget_get_display(m_window) : gdk_display_get_default();
  if (!display) return geometry;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

// The right button belongs to nobody: the page neither sees it nor gets a
// menu. A left press on the page's title bar or on an edge moves or resizes
// the frameless window instead of reaching the page; the second and third
// press of a double or triple click there are dropped as well, since the
// page never saw the first one.
bool CTilloraDlg::OnButtonPress(const GdkEventButton& event) {
  if (event.button == GDK_BUTTON_SECONDARY) return true;
  if (event.button != GDK_BUTTON_PRIMARY) return false;
  const WindowEdgeCode code = DragZoneHit(static_cast<int>(event.x), static_cast<int>(event.y),
                                          gtk_widget_get_allocated_width(m_view),
                                          gtk_widget_get_allocated_height(m_view));
  if (code == WindowEdgeCode::kNone) return false;
  if (event.type != GDK_BUTTON_PRESS) return true;
  const int rootX = static_cast<int>(event.x_root);
  const int rootY = static_cast<int>(event.y_root);
  GdkWindowEdge edge;
  if (DragZoneGdkEdge(code, edge))
    gtk_window_begin_resize_drag(GTK_WINDOW(m_window), edge, static_cast<gint>(event.button), rootX, rootY,
                                 event.time);
  else
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(event.button), rootX, rootY, event.time);
  return true;
}

// The host decides when the counter closes, after the core has stopped.
gboolean CTilloraDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& dlg = *static_cast<CTilloraDlg*>(self);
  if (dlg.m_onCloseRequest) dlg.m_onCloseRequest();
  return TRUE;
}

// F5 would reload the page and lose the sale on it.
gboolean CTilloraDlg::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  return event->keyval == GDK_KEY_F5 ? TRUE : FALSE;
}

gboolean CTilloraDlg::OnViewButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  return static_cast<CTilloraDlg*>(self)->OnButtonPress(*event) ? TRUE : FALSE;
}

gboolean CTilloraDlg::OnViewButtonRelease(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == GDK_BUTTON_SECONDARY ? TRUE : FALSE;
}

gboolean CTilloraDlg::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// The window shows the counter and nothing else: a link to anywhere else (the
// password-change page) opens in the desktop's browser, and the page never
// opens windows of its own.
gboolean CTilloraDlg::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  const auto& dlg = *static_cast<CTilloraDlg*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const bool ours = !dlg.m_origin.empty() && target.compare(0, dlg.m_origin.size(), dlg.m_origin) == 0;
  if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (!ours && (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0))
    g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Emitted before each web process starts, that is at the first load (after
// Navigate named the gateway) and again should the process ever be replaced.
// TILLORA_PAGE_CALLS=http keeps the page on the engine's requests, to compare.
void CTilloraDlg::OnInitializeWebExtensions(WebKitWebContext* context, gpointer self) {
  const auto& dlg = *static_cast<CTilloraDlg*>(self);
  const char* calls = g_getenv("TILLORA_PAGE_CALLS");
  if (dlg.m_extensionsFolder.empty() || dlg.m_origin.empty() || (calls && g_strcmp0(calls, "http") == 0)) return;
  webkit_web_context_set_web_extensions_directory(context, dlg.m_extensionsFolder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(dlg.m_origin.c_str()));
}

void CTilloraDlg::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<CTilloraDlg*>(self)->ShowLoaded();
}
