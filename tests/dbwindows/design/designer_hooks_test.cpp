// The designer's moves across sections and its clipboard keys through the
// database windows: a move landing in another section moves the object
// there, a copy leaves the original, Delete removes the selection.
#include <gtest/gtest.h>

#include "chain_support.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"

namespace QB_FILE_NS {

// Drives the designer's move, key and abort calls against a chain of two stacked sections, then
// reads the outcome from the sections' object lists. Each case starts from a fresh TwoSections,
// adds text objects with the flags it needs and makes one designer call on the head record. Both
// section boxes share one coordinate space, so the vertical offset of a drag decides which section
// an object lands in.
struct TwoSections {
  ChainHolder h;
  WindowRecord* second = nullptr;
  TwoSections() {
    // EXPECT_ and not ASSERT_: the fatal macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(dbwin_chain_append_record(h.chain, &second).ok());
    // Left, bottom, right, top, with y falling down the page. The boxes meet at -100000, so an
    // object at -40000 to -20000 dragged by -100000 ends at -140000 to -120000, inside the second.
    const int32_t top[4] = {0, -100000, 600000, 0}, below[4] = {0, -200000, 600000, -100000};
    std::copy(top, top + 4, h.chain->box);
    std::copy(below, below + 4, second->box);
  }
};

TEST(DesignerHooks, AMoveIntoTheSectionBelowTakesTheObjectThere) {
  TwoSections s;
  LayoutObject* a = add_text(s.h.chain, "a", {10000, -40000, 60000, -20000}, kObjSelected);
  add_text(s.h.chain, "b", {100000, -40000, 160000, -20000});
  ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, false, 0, -100000).ok());
  EXPECT_EQ(texts_in_drawing_order(s.h.chain), std::vector<std::string>{"b"});
  ASSERT_EQ(texts_in_drawing_order(s.second), std::vector<std::string>{"a"});
  // Taken from the second section's list and not from a, so the check holds whether the move
  // relinks the object or makes a new one.
  LayoutObject* moved = s.second->objects;
  EXPECT_EQ(moved->box[1], -140000);
  EXPECT_TRUE(layout_object_is_selected(moved));
  (void)a;
}

TEST(DesignerHooks, ACopyLeavesTheOriginalDeselected) {
  TwoSections s;
  LayoutObject* a = add_text(s.h.chain, "a", {10000, -40000, 60000, -20000}, kObjSelected);
  ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, true, 0, -100000).ok());
  EXPECT_EQ(texts_in_drawing_order(s.h.chain), std::vector<std::string>{"a"});
  EXPECT_FALSE(a->flags & kObjSelected);
  ASSERT_EQ(texts_in_drawing_order(s.second), std::vector<std::string>{"a"});
  EXPECT_TRUE(layout_object_is_selected(s.second->objects));
  // Counts along the whole chain, one object per section, where texts_in_drawing_order covers a
  // single section.
  EXPECT_EQ(count_objects(s.h.chain), 2);
}

TEST(DesignerHooks, DeleteKeyRemovesTheSelection) {
  TwoSections s;
  add_text(s.h.chain, "a", {10000, -40000, 60000, -20000}, kObjSelected);
  add_text(s.h.chain, "b", {100000, -40000, 160000, -20000});
  int claimed = 0;
  ASSERT_TRUE(layout_designer_key(s.h.chain, 0xFFFFFFFFu, kKeyDelete, false, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(texts_in_drawing_order(s.h.chain), std::vector<std::string>{"b"});
}

}  // namespace

namespace QB_FILE_NS {

TEST(DesignerHooks, AnAbortedPlacingDragLeavesNothing) {
  TwoSections s;
  add_text(s.h.chain, "kept", {10000, -40000, 60000, -20000}, kObjLive);
  add_text(s.h.chain, "new", {100000, -40000, 160000, -20000}, uint32_t(kObjLive) | kObjUnplaced | kObjSelected);
  // Only kObjPortalPending sets this one apart from "kept", and it sits in the other section
  // although the abort is given the head.
  add_text(s.second, "portal", {100000, -140000, 160000, -120000}, uint32_t(kObjLive) | kObjPortalPending);
  ASSERT_TRUE(layout_drag_abort(s.h.chain).ok());
  EXPECT_EQ(texts_in_drawing_order(s.h.chain), std::vector<std::string>{"kept"});
  EXPECT_TRUE(texts_in_drawing_order(s.second).empty());
}

}  // namespace

namespace QB_FILE_NS {

// A portal still waiting for its sub-view gets it where it lands, moved
// within its section or into the one below; nothing is left half placed.
TEST(DesignerHooks, APortalLandingFromAPlacingDragGetsItsSubView) {
  const struct {
    int32_t dy;
    bool into_second;
  } cases[] = {{-10000, false}, {-100000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    TwoSections s;
    add_text(s.h.chain, "portal", {100000, -60000, 300000, -20000},
             uint32_t(kObjSelected) | kObjUnplaced | kObjPortalPending);
    ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, false, 0, c.dy).ok());
    WindowRecord* home = c.into_second ? s.second : s.h.chain;
    // Counted over the chain, so a portal left behind in the first section would fail here.
    ASSERT_EQ(count_objects(s.h.chain), 1);
    LayoutObject* o = home->objects;
    ASSERT_NE(o, nullptr);
    SubView* sv = object_subview(o);
    ASSERT_NE(sv, nullptr);
    ASSERT_NE(sv->child, nullptr);
    EXPECT_EQ(sv->child->parent, sv);
    EXPECT_EQ(o->frame->style.kind, uint32_t(kKindPortal));
    EXPECT_EQ(sv->words[0], 40000) << "one row the frame's height";
    EXPECT_EQ(sv->words[3], -1);
    EXPECT_EQ(o->flags & uint32_t(kObjUnplaced | kObjPortalPending | kObjHidden), 0u);
    EXPECT_TRUE(o->flags & kObjSelected);
  }
}

}  // namespace QB_FILE_NS
