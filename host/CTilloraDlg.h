// CTilloraDlg: the counter's main window, a frameless GTK window filled by one
// WebKit view showing the page from the host's loopback gateway. The page
// draws its own title bar; this class moves and resizes the window for it.
// Owned by CTilloraApp; every method runs on the main loop's thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "HostWindow.h"

class CTilloraDlg : public HostWindow {
public:
  // onCloseRequest runs on the main loop when the window manager asks to
  // close; consoleToStdout copies the page's console messages to stdout;
  // extensionsFolder holds the web extension that carries the page's calls
  // (none there: the page calls through the engine's own requests).
  CTilloraDlg(std::function<void()> onCloseRequest, bool consoleToStdout, std::string extensionsFolder);
  ~CTilloraDlg() override;
  CTilloraDlg(const CTilloraDlg&) = delete;
  CTilloraDlg& operator=(const CTilloraDlg&) = delete;

  // Builds the window and its view, hidden; false when GTK cannot.
  bool Create();
  // Loads the page; the window shows once the first load has finished.
  void Navigate(const std::string& url);

  void Raise() override;
  void Hide() override;
  void Minimize() override;
  PexluneRect GetRect() override;
  void SetRect(const PexluneRect& rect) override;
  void GetScreenSize(int& width, int& height) override;

private:
  void ConfigureView();
  void ConnectSignals();
  void PlaceAtCentre();
  void ShowLoaded();
  bool OnButtonPress(const GdkEventButton& event);
  GdkRectangle MonitorGeometry() const;

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnViewButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnViewButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void OnInitializeWebExtensions(WebKitWebContext* context, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);

  std::function<void()> m_onCloseRequest;
  bool m_consoleToStdout;
  std::string m_extensionsFolder;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_view = nullptr;
  bool m_loaded = false;  // the first load has finished: the window may show
  std::string m_origin;   // "http://127.0.0.1:PORT/TOKEN/": the only address the view shows
};
