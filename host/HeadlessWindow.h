// HeadlessWindow: the window operations without a window (--headless). The
// rectangle is remembered so a restore answers what a full-screen saved;
// nothing is drawn. Owned by CTilloraApp; main loop thread only.
#pragma once

#include "HostWindow.h"

class HeadlessWindow : public HostWindow {
public:
  void Raise() override {}
  void Hide() override {}
  void Minimize() override {}
  PexluneRect GetRect() override { return m_rect; }
  void SetRect(const PexluneRect& rect) override { m_rect = rect; }
  void GetScreenSize(int& width, int& height) override;

private:
  PexluneRect m_rect{0, 0, 1024, 768};
};
