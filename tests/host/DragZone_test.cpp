// DragZone: where a left press in the frameless window moves it, resizes it,
// or reaches the page. Tables of presses on the counter's 1024x768 window and
// on its smallest size, around every band's borders.
#include "DragZone.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const char* Name(WindowEdgeCode code) {
  switch (code) {
    case WindowEdgeCode::kNone: return "none";
    case WindowEdgeCode::kCaption: return "caption";
    case WindowEdgeCode::kLeft: return "left";
    case WindowEdgeCode::kRight: return "right";
    case WindowEdgeCode::kTop: return "top";
    case WindowEdgeCode::kTopLeft: return "top-left";
    case WindowEdgeCode::kTopRight: return "top-right";
    case WindowEdgeCode::kBottom: return "bottom";
    case WindowEdgeCode::kBottomLeft: return "bottom-left";
    case WindowEdgeCode::kBottomRight: return "bottom-right";
  }
  return "?";
}

struct Press {
  int x, y, width, height;
  WindowEdgeCode expected;
};

std::ostream& operator<<(std::ostream& out, const Press& p) {
  return out << "(" << p.x << "," << p.y << ") in " << p.width << "x" << p.height << " -> "
             << Name(p.expected);
}

class DragZoneHitTest : public testing::TestWithParam<Press> {};

TEST_P(DragZoneHitTest, ChoosesThePart) {
  const Press& p = GetParam();
  EXPECT_STREQ(Name(DragZoneHit(p.x, p.y, p.width, p.height)), Name(p.expected));
}

using C = WindowEdgeCode;

// The counter's own size: the documented presses first, then the borders of
// each band (the strip's left and top are inside, its right and bottom are not;
// the edge bands include their inner line).
INSTANTIATE_TEST_SUITE_P(Counter1024x768, DragZoneHitTest, testing::Values(
    Press{50, 10, 1024, 768, C::kCaption},
    Press{1000, 10, 1024, 768, C::kTop},
    Press{1000, 20, 1024, 768, C::kNone},
    Press{1020, 5, 1024, 768, C::kTopRight},
    Press{5, 5, 1024, 768, C::kTopLeft},
    Press{5, 300, 1024, 768, C::kLeft},
    Press{500, 765, 1024, 768, C::kBottom},
    Press{500, 400, 1024, 768, C::kNone},
    // the drag strip: x in [10, 934), y in [0, 32)
    Press{10, 0, 1024, 768, C::kCaption},
    Press{10, 31, 1024, 768, C::kCaption},
    Press{933, 0, 1024, 768, C::kCaption},
    Press{933, 31, 1024, 768, C::kCaption},
    Press{9, 0, 1024, 768, C::kTopLeft},
    Press{9, 31, 1024, 768, C::kLeft},
    Press{10, 32, 1024, 768, C::kLeft},
    Press{11, 32, 1024, 768, C::kNone},
    Press{934, 0, 1024, 768, C::kTop},
    Press{934, 10, 1024, 768, C::kTop},
    Press{934, 11, 1024, 768, C::kNone},
    Press{500, 31, 1024, 768, C::kCaption},
    Press{500, 32, 1024, 768, C::kNone},
    // the right band starts at x = 1014, the bottom band at y = 758
    Press{1013, 300, 1024, 768, C::kNone},
    Press{1014, 300, 1024, 768, C::kRight},
    Press{1014, 10, 1024, 768, C::kTopRight},
    Press{1014, 11, 1024, 768, C::kRight},
    Press{11, 300, 1024, 768, C::kNone},
    Press{500, 757, 1024, 768, C::kNone},
    Press{500, 758, 1024, 768, C::kBottom},
    Press{0, 767, 1024, 768, C::kBottomLeft},
    Press{10, 758, 1024, 768, C::kBottomLeft},
    Press{11, 758, 1024, 768, C::kBottom},
    Press{1023, 767, 1024, 768, C::kBottomRight},
    Press{1014, 758, 1024, 768, C::kBottomRight},
    Press{1013, 758, 1024, 768, C::kBottom}));

// The smallest window moves the right-hand bands with it.
INSTANTIATE_TEST_SUITE_P(Smallest800x600, DragZoneHitTest, testing::Values(
    Press{709, 5, 800, 600, C::kCaption},
    Press{710, 5, 800, 600, C::kTop},
    Press{790, 5, 800, 600, C::kTopRight},
    Press{789, 300, 800, 600, C::kNone},
    Press{790, 300, 800, 600, C::kRight},
    Press{400, 589, 800, 600, C::kNone},
    Press{400, 590, 800, 600, C::kBottom},
    Press{795, 595, 800, 600, C::kBottomRight}));

struct EdgeCase {
  WindowEdgeCode code;
  bool resizes;
  GdkWindowEdge edge;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c) {
  return out << Name(c.code) << (c.resizes ? " resizes" : " resizes nothing");
}

class DragZoneEdgeTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(DragZoneEdgeTest, MapsToTheGdkEdge) {
  const EdgeCase& c = GetParam();
  GdkWindowEdge edge = GDK_WINDOW_EDGE_NORTH_WEST;
  ASSERT_EQ(DragZoneGdkEdge(c.code, edge), c.resizes) << Name(c.code);
  if (c.resizes) {
    EXPECT_EQ(edge, c.edge) << Name(c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, DragZoneEdgeTest, testing::Values(
    EdgeCase{C::kNone, false, GDK_WINDOW_EDGE_NORTH_WEST},
    EdgeCase{C::kCaption, false, GDK_WINDOW_EDGE_NORTH_WEST},
    EdgeCase{C::kLeft, true, GDK_WINDOW_EDGE_WEST},
    EdgeCase{C::kRight, true, GDK_WINDOW_EDGE_EAST},
    EdgeCase{C::kTop, true, GDK_WINDOW_EDGE_NORTH},
    EdgeCase{C::kTopLeft, true, GDK_WINDOW_EDGE_NORTH_WEST},
    EdgeCase{C::kTopRight, true, GDK_WINDOW_EDGE_NORTH_EAST},
    EdgeCase{C::kBottom, true, GDK_WINDOW_EDGE_SOUTH},
    EdgeCase{C::kBottomLeft, true, GDK_WINDOW_EDGE_SOUTH_WEST},
    EdgeCase{C::kBottomRight, true, GDK_WINDOW_EDGE_SOUTH_EAST}));

}  // namespace
