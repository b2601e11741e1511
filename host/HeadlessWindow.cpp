#include "HeadlessWindow.h"

// A browser page has no screen of ours; the counter's own size stands in.
void HeadlessWindow::GetScreenSize(int& width, int& height) {
  width = 1024;
  height = 768;
}
