// HostWindow: what the host's window operations act on. The GTK main window
// (CTilloraDlg) is one; the headless mode's stand-in (HeadlessWindow) is the
// other. Owned by CTilloraApp; every method runs on the main loop's thread.
#pragma once

#include "pexlune.h"

class HostWindow {
public:
  virtual ~HostWindow() = default;

  // Brings the window to the top without taking the focus (a second start).
  virtual void Raise() = 0;
  // Hides the window at once; the process ends soon after (closing).
  virtual void Hide() = 0;
  virtual void Minimize() = 0;
  // The window's rectangle on the screen, in pixels.
  virtual PexluneRect GetRect() = 0;
  // Places the window at `rect` and shows it in its normal state.
  virtual void SetRect(const PexluneRect& rect) = 0;
  // The size of the primary screen, in pixels.
  virtual void GetScreenSize(int& width, int& height) = 0;
};
