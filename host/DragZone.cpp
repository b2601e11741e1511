#include "DragZone.h"

namespace {

// The page draws its own title bar: the strip the cashier drags starts past
// the left resize band, stops short of the page's window buttons on the right,
// and is as tall as that bar.
constexpr int kBand = 10;
constexpr int kButtonsWidth = 90;
constexpr int kCaptionHeight = 32;

bool InCaption(int x, int y, int width) {
  return x >= kBand && x < width - kButtonsWidth && y >= 0 && y < kCaptionHeight;
}

}  // namespace

WindowEdgeCode DragZoneHit(int x, int y, int width, int height) {
  if (InCaption(x, y, width)) return WindowEdgeCode::kCaption;
  const bool left = x <= kBand;
  const bool right = x >= width - kBand;
  const bool top = y <= kBand;
  const bool bottom = y >= height - kBand;
  // Corners first, so a press near a corner takes both edges.
  if (left && top) return WindowEdgeCode::kTopLeft;
  if (right && top) return WindowEdgeCode::kTopRight;
  if (left && bottom) return WindowEdgeCode::kBottomLeft;
  if (right && bottom) return WindowEdgeCode::kBottomRight;
  if (left) return WindowEdgeCode::kLeft;
  if (right) return WindowEdgeCode::kRight;
  if (top) return WindowEdgeCode::kTop;
  if (bottom) return WindowEdgeCode::kBottom;
  return WindowEdgeCode::kNone;
}

bool DragZoneGdkEdge(WindowEdgeCode code, GdkWindowEdge& edge) {
  switch (code) {
    case WindowEdgeCode::kLeft: edge = GDK_WINDOW_EDGE_WEST; return true;
    case WindowEdgeCode::kRight: edge = GDK_WINDOW_EDGE_EAST; return true;
    case WindowEdgeCode::kTop: edge = GDK_WINDOW_EDGE_NORTH; return true;
    case WindowEdgeCode::kTopLeft: edge = GDK_WINDOW_EDGE_NORTH_WEST; return true;
    case WindowEdgeCode::kTopRight: edge = GDK_WINDOW_EDGE_NORTH_EAST; return true;
    case WindowEdgeCode::kBottom: edge = GDK_WINDOW_EDGE_SOUTH; return true;
    case WindowEdgeCode::kBottomLeft: edge = GDK_WINDOW_EDGE_SOUTH_WEST; return true;
    case WindowEdgeCode::kBottomRight: edge = GDK_WINDOW_EDGE_SOUTH_EAST; return true;
    case WindowEdgeCode::kNone:
    case WindowEdgeCode::kCaption: return false;
  }
  return false;
}
