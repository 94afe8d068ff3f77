#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_support.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/designer/designer_select.h"

namespace QB_FILE_NS {

std::vector<std::string>& editor_calls() {
  static std::vector<std::string> calls;
  return calls;
}

struct Calls {
  Calls() {
    editor_calls().clear();
    pointer_calls().texted_event = [](LayoutObject*, int buttons) {
      editor_calls().push_back("texted " + std::to_string(buttons));
      return true;
    };
    pointer_calls().portal_dialogue = [](LayoutObject*) { editor_calls().push_back("portal dialogue"); };
    pointer_calls().new_text_label = [](WindowRecord*, int32_t, int32_t) {
      editor_calls().push_back("new label");
      return Err();
    };
  }
  ~Calls() { pointer_calls() = PointerCalls(); }
};

// Where a click goes, by mode, button and what lies under it: what the
// designer did shows in the object's selection (drags and rubber bands
// need a window under the pointer: designer_clipboard_window_test.cpp),
// what went to the editors in their calls.
TEST(PointerClicks, RoutedByModeAndButton) {
  struct Case {
    uint32_t flags;
    int buttons;
    bool on_object, selected;
    std::vector<std::string> calls;
    int selected_after;  // -1: not the designer's
  } cases[] = {
      {0x881, kButtonSelect, true, false, {}, 1},
      {0x881, kButtonSelect, false, true, {}, 0},        // empty space deselects
      {0x881, kButtonAdjust, true, false, {}, 1},        // toggles on
      {0x881, kButtonAdjust, true, true, {}, 0},         // and off
      {0x881, kButtonAdjust, false, true, {}, 1},        // an extending band keeps it
      {0x881, kButtonSelectDrag, true, true, {}, 1},     // a move of the selection
      {0x881, kButtonSelectDrag, true, false, {}, 0},    // nothing to move
      {0x881, kButtonSelectDrag, false, true, {}, 0},    // a band selects afresh
      {0x891, kButtonSelect, false, false, {}, -1},      // places a new frame (dbwindows/design/place_new_field.h)
      {0x891, kButtonSelectDrag, false, true, {}, 0},    // a new box to drag out starts a new selection
      {0x8C1, kButtonAdjust, true, false, {}, -1},       // the paste buffer is placed
      {0x885, kButtonSelect, true, false, {"texted 1024"}, -1},  // entry: the editor's
      {0x885, kButtonSelect, false, false, {}, -1},
      {0x889, kButtonSelect, false, false, {"new label"}, -1},
      {0x881 | 0x20000, kButtonDouble, false, true, {"new label"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << std::dec << c.buttons << " " << c.on_object);
    Calls calls;
    ChainHolder h;
    h.chain->flags = c.flags;
    LayoutObject* o = add_text(h.chain, "x", {0, 0, 1000, 1000}, kObjLive | (c.selected ? uint32_t(kObjSelected) : 0u));
    bool claimed = false;
    const int32_t x = c.on_object ? 500 : 5000;
    ASSERT_TRUE(dbwin_pointer_click(h.chain, c.buttons, x, 500, &claimed).ok());
    EXPECT_EQ(editor_calls(), c.calls);
    if (c.selected_after >= 0) { EXPECT_EQ(layout_object_is_selected(o), c.selected_after == 1); }
  }
}

TEST(PointerClicks, ADragAfterASkipIsIgnoredOnce) {
  Calls calls;
  ChainHolder h;
  LayoutObject* o = add_text(h.chain, "x", {0, 0, 1000, 1000}, kObjLive | kObjSelected);
  dbwin_skip_next_drag();
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(h.chain, kButtonSelectDrag, 5000, 500, &claimed).ok());
  EXPECT_TRUE(claimed);
  EXPECT_TRUE(layout_object_is_selected(o));  // ignored
  ASSERT_TRUE(dbwin_pointer_click(h.chain, kButtonSelectDrag, 5000, 500, &claimed).ok());
  EXPECT_FALSE(layout_object_is_selected(o));  // a rubber band selects afresh
}

TEST(PointerClicks, ADoubleClickOnAPortalOpensItsSettings) {
  Calls calls;
  ChainHolder h;
  h.chain->flags |= 0x20000;
  LayoutObject* portal = add_text(h.chain, "p", {0, 0, 1000, 1000});
  ASSERT_TRUE(subview_new(&portal->frame->subview, portal->frame).ok());
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(h.chain, kButtonDouble, 10, 10, &claimed).ok());
  EXPECT_TRUE(claimed);
  EXPECT_EQ(editor_calls(), std::vector<std::string>{"portal dialogue"});
  EXPECT_FALSE(h.chain->flags & kModeTextEdit);
}

TEST(PointerMoves, ShapeByModeAndObject) {
  Calls calls;
  ChainHolder h;
  add_text(h.chain, "x", {0, 0, 1000, 1000}, kObjLive);
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 10, 10), 15);  // the whole frame: a move
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 5000, 10), 27);
  h.chain->flags |= kModeEntry;
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 10, 10), -1);  // the frame editor's
  EXPECT_EQ(editor_calls(), std::vector<std::string>{"texted 0"});
  h.chain->flags = 0x881 | kModePaste;
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 10, 10), 9);
}

}  // namespace
