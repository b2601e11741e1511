/*
 * Forwards window requests to a host through its table of callbacks, each called with the host's
 * context. A null host or a missing callback turns the request into a no-op. GetInstance returns
 * the same function-local static on every call, and nothing acts until SetHostWindow has stored a
 * host.
 */
#include "envelope/CMainWndMgr.h"

CMainWndMgr& CMainWndMgr::GetInstance() {
  static CMainWndMgr instance;
  return instance;
}

void CMainWndMgr::SetHostWindow(const PexluneHost* host) { m_host = host; }

void CMainWndMgr::CloseHost() {
  if (m_host && m_host->close_window) m_host->close_window(m_host->context);
}

void CMainWndMgr::MinimizeHost() {
  if (m_host && m_host->minimize_window) m_host->minimize_window(m_host->context);
}

// Covers the whole primary screen without the window manager's maximised
// state, so the window stays frameless and a restore brings back its rectangle.
void CMainWndMgr::MaximizeHost() {
  if (!m_host) return;
  // m_saved changes only when get_window_rect exists, so RestoreHost puts back whatever rectangle
  // was last saved.
  if (m_host->get_window_rect) m_host->get_window_rect(m_host->context, &m_saved);
  int width = 0;
  int height = 0;
  if (m_host->get_screen_size) m_host->get_screen_size(m_host->context, &width, &height);
  PexluneRect full{0, 0, width, height};
  if (m_host->set_window_rect) m_host->set_window_rect(m_host->context, &full);
}

void CMainWndMgr::RestoreHost() {
  if (m_host && m_host->set_window_rect) m_host->set_window_rect(m_host->context, &m_saved);
}

// The window is closed even when the host has no restart_host callback.
void CMainWndMgr::RestartHost() {
  if (m_host && m_host->restart_host) m_host->restart_host(m_host->context);
  CloseHost();
}

void CMainWndMgr::OpenUrl(const char* url) {
  if (m_host && m_host->open_url) m_host->open_url(m_host->context, url);
}
