// The snapping edge index: the same edge as a walk over every object would
// choose (nearest, ties to the first in walk order, the flag filter), and
// built again when the layout changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "frame_support.h"
#include "layout_tree.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object_box.h"
#include "layouts/designer/snap_index.h"

namespace QB_FILE_NS {

// The walk the index stands for.
bool walk_nearest(WindowRecord* top, uint32_t value, uint32_t mask, int axis, int64_t at, int64_t tol, int64_t* out) {
  // Starting one above the tolerance lets an edge exactly tol away count, and the strict
  // comparison below keeps the first of two equally near edges in walk order.
  int64_t best = tol + 1;
  bool found = false;
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o)) {
    // With mask 0 and a value other than 0 no object can pass, so the answer is then "not found".
    if ((o->flags & mask) != value) continue;
    // Axis 0 compares box[0] and box[2], axis 1 compares box[1] and box[3].
    for (int i : {axis, axis + 2}) {
      const int64_t d = std::llabs(o->box[i] - at);
      if (d <= tol && d < best) {
        best = d;
        *out = o->box[i];
        found = true;
      }
    }
  }
  return found;
}

class SnapIndex : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    top = t.chain(1);
    top->flags |= kWinSnapFrames;
  }
  LayoutTree t;
  WindowRecord* top = nullptr;
};

TEST_F(SnapIndex, AnswersAsTheWalkDoesForRandomFramesAndFilters) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(-50, 50);
  std::vector<LayoutObject*> objects;
  for (int i = 0; i < 60; ++i) {
    const int32_t x = coord(rng) * 100, y = coord(rng) * 100;
    LayoutObject* o = t.add(top, "o", {x, y, x + 100 * (1 + i % 7), y + 100 * (1 + i % 5)});
    if (i % 3 == 0) o->flags |= kObjSelected;
    objects.push_back(o);
  }
  // The selected flags above were written straight into the objects, so the change is noted by
  // hand before the first query.
  layout_note_change();
  for (int q = 0; q < 400; ++q) {
    // Queries reach from -5650 to 5650 but no frame starts below -5000, so some find nothing
    // within 250.
    const int64_t at = coord(rng) * 113;
    // The pair runs through four filters: q = 0 matches nothing, 1 the unselected, 2 every object,
    // 3 the selected.
    const uint32_t value = q % 3 == 0 ? uint32_t(kObjSelected) : 0, mask = q % 2 ? uint32_t(kObjSelected) : 0;
    for (int axis : {0, 1}) {
      int64_t a = 0, b = 0;
      const bool fa = snap_index_nearest(top, value, mask, axis, at, 250, &a);
      const bool fb = walk_nearest(top, value, mask, axis, at, 250, &b);
      ASSERT_EQ(fa, fb) << q << " " << axis;
      if (fa) { EXPECT_EQ(a, b) << q << " " << axis << " at " << at; }
    }
  }
}

TEST_F(SnapIndex, AMovedFrameIsSnappedToWhereItIsNow) {
  LayoutObject* o = t.add(top, "o", {10000, -20000, 30000, -10000});
  int32_t x = 10500, y = -9000;
  // This call comes before the move, so an index kept from it would show up as a wrong answer in
  // the second call.
  layout_snap_point(top, 0, 0, 0.0025, &x, &y);
  EXPECT_EQ(x, 10000);
  EXPECT_EQ(y, -10000);
  // Only the x edges move; the top stays at -10000, which is why y still snaps below.
  const int32_t moved[4] = {50000, -20000, 70000, -10000};
  ASSERT_TRUE(layout_object_store_box(o, moved, false).ok());
  x = 10500;
  y = -9000;
  layout_snap_point(top, 0, 0, 0.0025, &x, &y);
  EXPECT_EQ(x, 10500);  // nothing near any more
  EXPECT_EQ(y, -10000);
  // A selection change moves the filtered edges too.
  ASSERT_TRUE(layout_object_set_flags(o, kObjSelected, kObjSelected).ok());
  x = 50500;
  y = -9000;
  // Value 0 under the selected mask admits unselected objects only. The sole frame is now
  // selected, so x stays put although its edge at 50000 is just 500 away.
  layout_snap_point(top, 0, kObjSelected, 0.0025, &x, &y);
  EXPECT_EQ(x, 50500);
}

}  // namespace
