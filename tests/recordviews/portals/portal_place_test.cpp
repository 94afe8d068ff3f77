// Portals that reach the designer's layout by other ways than a click of
// the portal tool: dragged into place by the move engine, and pasted as
// transfer data without a sub-view.  Each gets the sub-view a clicked one
// gets (one row the frame's height, no relation, an empty row layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwindows/design/design_tools.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "recordviews/portals/portal_dialogue.h"
#include "recordviews/portal_fixture.h"

namespace QB_FILE_NS {

class PortalPlacing : public portal_fixture::Portals {
 protected:
  // The objects of the shown chain's records.
  std::vector<LayoutObject*> objects(WindowRecord* chain) {
    std::vector<LayoutObject*> all;
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next) all.push_back(o);
    return all;
  }
  // The portal tool's new object as a drag leaves it: hidden, selected,
  // waiting for its sub-view.
  LayoutObject* pending_portal(WindowRecord* chain) {
    EXPECT_FALSE(dbwin_design_tool(w_, 18));
    EXPECT_TRUE(chain->flags & kModePlacePortal);
    EXPECT_FALSE(layout_select_frame(chain, nullptr));
    const int32_t box[4] = {120000, -260000, 400000, -220000};
    LayoutObject* o = nullptr;
    EXPECT_FALSE(dbwin_add_placed(chain, box, 0, &o));
    return o;
  }
  void expect_fresh_subview(LayoutObject* o) {
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags & uint32_t(kObjPortalPending), 0u) << "no longer waiting";
    SubView* sv = object_subview(o);
    ASSERT_NE(sv, nullptr);
    ASSERT_NE(sv->child, nullptr);
    EXPECT_EQ(sv->child->parent, sv);
    EXPECT_EQ(sv->frame, o->frame);
    EXPECT_EQ(o->frame->style.kind, uint32_t(kKindPortal));
    EXPECT_EQ(sv->words[0], o->frame->box[3] - o->frame->box[1]) << "one row the frame's height";
    EXPECT_EQ(sv->words[1], 0);
    EXPECT_EQ(sv->words[2], -1) << "no alternate colour";
    EXPECT_EQ(sv->words[3], -1) << "no relation";
    EXPECT_EQ(sv->child->flags & 0x1000u, 0x1000u);
    EXPECT_EQ(sv->child->box[2] - sv->child->box[0], o->frame->box[2] - o->frame->box[0]) << "the frame wide";
  }
};

// Moved or copied into place, the new portal gets its sub-view, the tool
// ends, the portal is selected and its settings open, as for a click.
TEST_F(PortalPlacing, APortalDraggedIntoPlaceGetsItsSubView) {
  tall_ = true;
  struct Case {
    bool copy;
    int32_t dy;
  };
  const Case cases[] = {{false, -10000}, {true, -20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    WindowRecord* chain = dbwin_shown_chain(w_);
    ASSERT_NE(chain, nullptr);
    const std::vector<LayoutObject*> before = objects(chain);
    LayoutObject* o = pending_portal(chain);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->flags & kObjPortalPending);
    ASSERT_EQ(object_subview(o), nullptr);
    const int32_t top = o->box[3];
    ASSERT_FALSE(layout_move_objects(chain, uint32_t(w_->handle), 15, c.copy, 0, c.dy));
    LayoutObject* made = nullptr;
    for (LayoutObject* now : objects(chain))
      if (std::find(before.begin(), before.end(), now) == before.end() && now != o) made = now;
    LayoutObject* placed = c.copy ? made : o;
    expect_fresh_subview(placed);
    EXPECT_EQ(placed->box[3], top + c.dy) << "where it was dropped";
    EXPECT_EQ(placed->flags & uint32_t(kObjHidden), 0u) << "shown";
    EXPECT_EQ(chain->flags & kModePlacePortal, 0u) << "the portal tool ends";
    EXPECT_TRUE(placed->flags & kObjSelected);
    EXPECT_EQ(portaldlg_portal(), placed) << "its settings open";
    ASSERT_FALSE(portaldlg_close());
    if (c.copy) {
      // The copy's model was still waiting: it goes as an aborted placing does.
      ASSERT_FALSE(layout_drag_abort(chain));
    }
    for (LayoutObject* now : objects(chain))
      EXPECT_EQ(now->flags & uint32_t(kObjPortalPending | kObjUnplaced), 0u) << "nothing left half placed";
  }
  picture("portal_dragged.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Data that holds a portal without its sub-view (one copied while still
// being placed) pastes as a portal with one.
TEST_F(PortalPlacing, APortalPastedWithoutItsSubViewGetsOne) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  WindowRecord* chain = dbwin_shown_chain(w_);
  ASSERT_NE(chain, nullptr);
  LayoutObject* o = pending_portal(chain);
  ASSERT_NE(o, nullptr);
  std::string data;
  bool written = false;
  ASSERT_FALSE(layout_data_write(chain, kObjPortalPending, kObjPortalPending, 0, 0, kCopyObjects, nullptr, &data, &written));
  ASSERT_TRUE(written);
  ASSERT_FALSE(dbwin_remove_child(o));
  const std::vector<LayoutObject*> before = objects(chain);
  ASSERT_FALSE(dbwin_drop_layout(chain, 0, -100000, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0,
                                 nullptr));
  LayoutObject* pasted = nullptr;
  EXPECT_EQ(objects(chain).size(), before.size() + 1) << data.size();
  for (LayoutObject* now : objects(chain))
    if (std::find(before.begin(), before.end(), now) == before.end()) pasted = now;
  expect_fresh_subview(pasted);
  // A paste of that portal again carries its sub-view as it is.
  object_subview(pasted)->words[3] = 0x40000;
  pasted->flags |= kObjSelected;
  ASSERT_FALSE(layout_data_write(chain, 0x1, 0x1, 0, 0, kCopyObjects, nullptr, &data, &written));
  ASSERT_TRUE(written);
  const std::vector<LayoutObject*> again = objects(chain);
  ASSERT_FALSE(dbwin_drop_layout(chain, 0, -100000, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0,
                                 nullptr));
  LayoutObject* second = nullptr;
  for (LayoutObject* now : objects(chain))
    if (std::find(again.begin(), again.end(), now) == again.end()) second = now;
  ASSERT_NE(object_subview(second), nullptr);
  EXPECT_EQ(object_subview(second)->words[3], 0x40000) << "the relation travels with it";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
