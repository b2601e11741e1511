// DragZone: which part of the frameless counter window a left press grabs,
// the title strip (a move) or an edge (a resize). Pure arithmetic, used by
// CTilloraDlg on the main loop's thread; safe to call from any thread.
#pragma once

#include <gdk/gdk.h>

enum class WindowEdgeCode {
  kNone,
  kCaption,
  kLeft,
  kRight,
  kTop,
  kTopLeft,
  kTopRight,
  kBottom,
  kBottomLeft,
  kBottomRight,
};

// The part under a press at (x, y) in a window of `width` x `height`, both in
// the window's own coordinates.
WindowEdgeCode DragZoneHit(int x, int y, int width, int height);

// The GDK edge that resizes for `code`; false for kNone and kCaption, which
// resize nothing.
bool DragZoneGdkEdge(WindowEdgeCode code, GdkWindowEdge& edge);
