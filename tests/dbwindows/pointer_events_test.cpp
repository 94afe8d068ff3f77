/*
 * Checks what clicks, drags and moves of the pointer lead to in a layout window, by the calls they
 * cause and the pointer shape they return. Calls are kept as text in two logs, one from the
 * designer support and one filled by the handlers that Calls installs. Each test makes a Calls
 * object first, which empties both logs, then sets up a chain, sends it pointer events and
 * compares the logs or the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_support.h"
#include "dbwindows/pointer_events.h"
#include "dbwindows/window_modes.h"
#include "layouts/designer_calls.h"

namespace QB_FILE_NS {

// The log outlives a single test, so Calls empties it. Being reached through a function, it is
// open to the handlers below, which capture nothing.
std::vector<std::string>& editor_calls() {
  static std::vector<std::string> calls;
  return calls;
}

// Installs handlers that only write to the log, and on destruction puts back a default
// PointerCalls, not the handlers found before. The text handler returns true and logs the buttons
// it got, so a click reads "texted 1024" and a plain move "texted 0".
struct Calls {
  Calls() {
    designer_calls().clear();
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

// Designer calls come first, then editor calls, whatever order they happened in. In the double
// click case "new label" is last because it is in the second log, so the list proves no order
// between the two.
std::vector<std::string> all_calls() {
  std::vector<std::string> out = designer_calls();
  out.insert(out.end(), editor_calls().begin(), editor_calls().end());
  return out;
}

// Where a click goes, by mode, button and what lies under it.
TEST(PointerClicks, RoutedByModeAndButton) {
  struct Case {
    uint32_t flags;
    int buttons;
    bool on_object, selected;
    std::vector<std::string> calls;
  } cases[] = {
      {0x881, kButtonSelect, true, false, {"select_frame"}},
      {0x881, kButtonSelect, false, false, {"select_frame 0"}},
      {0x881, kButtonAdjust, true, false, {"toggle_object"}},
      {0x881, kButtonAdjust, false, false, {"rubber_band extend"}},
      {0x881, kButtonSelectDrag, true, true, {"drag_start 15"}},
      {0x881, kButtonSelectDrag, true, false, {}},
      {0x881, kButtonSelectDrag, false, false, {"rubber_band"}},
      {0x891, kButtonSelect, false, false, {}},  // places a new frame (dbwindows/place_new_field.h)
      {0x891, kButtonSelectDrag, false, false, {"snap_point", "select_frame 0", "drag_new_box"}},
      {0x8C1, kButtonAdjust, true, false, {"place_box"}},  // then the paste buffer is placed
      {0x885, kButtonSelect, true, false, {"texted 1024"}},  // entry: the editor's
      {0x885, kButtonSelect, false, false, {}},
      {0x889, kButtonSelect, false, false, {"new label"}},
      {0x881 | 0x20000, kButtonDouble, false, false, {"select_frame 0", "ruler_marks show", "new label"}},
  };
  for (const Case& c : cases) {
    // A new log and chain for each case, so nothing a click changes carries over to the next.
    Calls calls;
    ChainHolder h;
    h.chain->flags = c.flags;
    add_text(h.chain, "x", {0, 0, 1000, 1000}, kObjLive | (c.selected ? kObjSelected : 0));
    // Emptied again so that calls made while the chain and its text were set up are not counted as
    // the click's.
    designer_calls().clear();
    bool claimed = false;
    // The text's box runs from 0 to 1000, so x 500 hits it and 5000 misses it, with y at 500 both
    // times.
    const int32_t x = c.on_object ? 500 : 5000;
    ASSERT_TRUE(dbwin_pointer_click(h.chain, c.buttons, x, 500, &claimed).ok());
    EXPECT_EQ(all_calls(), c.calls) << std::hex << c.flags << " " << std::dec << c.buttons << " " << c.on_object;
  }
}

TEST(PointerClicks, ADragAfterASkipIsIgnoredOnce) {
  Calls calls;
  ChainHolder h;
  // The skip covers one drag: the first is claimed without a designer call, and the second, the
  // same in all respects, starts a rubber band.
  dbwin_skip_next_drag();
  bool claimed = false;
  ASSERT_TRUE(dbwin_pointer_click(h.chain, kButtonSelectDrag, 0, 0, &claimed).ok());
  EXPECT_TRUE(claimed);
  EXPECT_TRUE(designer_calls().empty());
  ASSERT_TRUE(dbwin_pointer_click(h.chain, kButtonSelectDrag, 0, 0, &claimed).ok());
  EXPECT_EQ(designer_calls(), std::vector<std::string>{"rubber_band"});
}

TEST(PointerClicks, ADoubleClickOnAPortalOpensItsSettings) {
  Calls calls;
  ChainHolder h;
  h.chain->flags |= 0x20000;
  LayoutObject* portal = add_text(h.chain, "p", {0, 0, 1000, 1000});
  // The subview on the frame is what makes this text a portal. On the empty background a double
  // click in this mode starts a new label instead.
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
  // The editor log ends up with a single entry, which also shows that the two moves before entry
  // mode never reached the editor.
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 10, 10), -1);  // the frame editor's
  EXPECT_EQ(editor_calls(), std::vector<std::string>{"texted 0"});
  // Assigned, not added, so the entry bit set above is gone and paste mode alone decides the shape
  // over the same point.
  h.chain->flags = 0x881 | kModePaste;
  EXPECT_EQ(dbwin_pointer_moved(h.chain, 10, 10), 9);
}

}  // namespace
