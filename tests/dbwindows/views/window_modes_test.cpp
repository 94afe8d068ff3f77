/*
 * Checks how a window's flag word drives its behaviour: changing modes, passing flags down to
 * portal windows, and choosing help text and pointer shape. dbwin_set_mode changes the stored
 * flags and, with them, the pointer, caret and selection. dbwin_effective_flags computes a view of
 * them that also reflects the selected fields and the windows inside portals. The help and pointer
 * functions take flags and a PointerFacts value, so they are tested from tables without a window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_support.h"
#include "dbwindows/views/window_modes.h"
#include "layouts/designer/designer_select.h"

namespace QB_FILE_NS {

// Held in a function so that the recorder in ModeCalls, which captures nothing, can reach the
// list.
std::vector<std::string>& caret_calls() {
  static std::vector<std::string> calls;
  return calls;
}

// Must be alive while a test changes modes: it empties the log and swaps in a recorder for the
// caret call, and its destructor puts the default calls back even when an ASSERT returns early. A
// null frame means the caret is taken away.
struct ModeCalls {
  ModeCalls() {
    caret_calls().clear();
    window_mode_calls().texted_set_caret = [](LayoutFrame* f) { caret_calls().push_back(f ? "caret" : "no caret"); };
  }
  ~ModeCalls() { window_mode_calls() = WindowModeCalls(); }
};

bool has(const std::vector<std::string>& calls, const std::string& call) {
  for (const auto& c : calls)
    if (c == call) return true;
  return false;
}

// The mask says which bits may change and the value what they become: 0x889 with value 0 and mask
// 0x8 gives 0x881. Mask 0x0F000000 covers the field type, so type 5 is cleared to 0.
TEST(WindowModes, SetModeByTable) {
  struct Case {
    uint32_t before, value, mask, after;
  } cases[] = {
      {0x881, 0x2000, 0x2000, 0x881},            // 0x2000 never changes
      {0x2881, 0, 0x2000, 0x2881},
      {0x881, 0x8, 0x8, 0x889},
      {0x889, 0, 0x8, 0x881},
      {0x881, 0x40, 0x40, 0x8C1},
      {0x881 | (5u << 24), 0, 0x0F000000, 0x881},
      {0x881, 0x80000, 0x80000, 0x881},          // sections open through their owner, not here
  };
  for (const Case& c : cases) {
    ModeCalls calls;
    ChainHolder h;
    h.chain->flags = c.before;
    ASSERT_TRUE(dbwin_set_mode(h.chain, c.value, c.mask, 0).ok());
    EXPECT_EQ(h.chain->flags, c.after) << std::hex << c.before << " " << c.value << "/" << c.mask;
    // The pointer follows bit 0x8 of the resulting flags, 16 when set and 27 otherwise, including
    // in rows where the request changed nothing.
    EXPECT_EQ(h.chain->pointer, (c.after & 0x8) ? 16 : 27);
  }
}

// Both rows clear 0x8. 0x88D still has 0x4 afterwards, so the caret stays; 0x889 is left with
// neither bit and the caret is removed.
TEST(WindowModes, TheCaretGoesOnlyWhenEntryAndEditingAreBothOff) {
  struct Case {
    uint32_t before;
    bool caret_removed;
  } cases[] = {{0x88D, false}, {0x889, true}};
  for (const Case& c : cases) {
    ModeCalls calls;
    ChainHolder h;
    h.chain->flags = c.before;
    ASSERT_TRUE(dbwin_set_mode(h.chain, 0, 0x8, 0).ok());
    EXPECT_EQ(has(caret_calls(), "no caret"), c.caret_removed) << std::hex << c.before;
  }
}

TEST(WindowModes, FlagsAreCopiedDownThePortals) {
  ModeCalls calls;
  ChainHolder h;
  LayoutObject* portal = add_text(h.chain, "p", {0, 0, 10, 10});
  ASSERT_TRUE(subview_new(&portal->frame->subview, portal->frame).ok());
  WindowRecord* child = nullptr;
  ASSERT_TRUE(dbwin_chain_new(&child, nullptr, nullptr, nullptr).ok());
  portal->frame->subview->child = child;
  child->parent = portal->frame->subview;
  // Bit 0x4000 is set so that its loss can be seen. The parent becomes 0x891, the child keeps just
  // 0x100000 of its own, and 0x1000 is added, which gives 0x101891.
  child->flags = 0x881 | 0x4000 | 0x100000;  // its own section bit stays
  ASSERT_TRUE(dbwin_set_mode(h.chain, 0x10, 0x10, 0).ok());
  // It keeps 0x798000 of its own, takes the rest, and as a window of
  // another chain gets 0x1000 and loses 0xC000.
  EXPECT_EQ(child->flags, (0x891u | 0x1000 | 0x100000));
  // The section bits of the tree show in the effective flags.
  EXPECT_EQ(dbwin_effective_flags(h.chain) & 0x780000, 0x100000u);
}

// The top byte of the effective flags is the type shared by the selected fields. Name and Town are
// both text, so it is the text type; Name with Count disagrees, so it is 0. Object c is not
// selected and has no say.
TEST(WindowModes, EffectiveFlagsFoldTheSelectedFieldsTypes) {
  FieldList fields({{"Name", kTypeText}, {"Count", kTypeInteger}, {"Town", kTypeText}});
  ChainHolder h;
  LayoutObject* a = add_text(h.chain, "a", {0, 0, 10, 10}, kObjSelected);
  LayoutObject* b = add_text(h.chain, "b", {0, 0, 10, 10}, kObjSelected);
  add_text(h.chain, "c", {0, 0, 10, 10});
  a->field = fields.field("Name");
  b->field = fields.field("Town");
  EXPECT_EQ(dbwin_effective_flags(h.chain) >> 24, uint32_t(kTypeText));
  EXPECT_TRUE(dbwin_effective_flags(h.chain) & 0x10000);
  b->field = fields.field("Count");
  EXPECT_EQ(dbwin_effective_flags(h.chain) >> 24, 0u);  // two types give 0
  // A placing window keeps its stored type.
  h.chain->flags |= 0x10 | (6u << 24);
  EXPECT_EQ(dbwin_effective_flags(h.chain) >> 24, 6u);
  EXPECT_FALSE(dbwin_effective_flags(h.chain) & 0x10000);
}

TEST(WindowModes, TurningEntryOnClearsTheSelection) {
  ModeCalls calls;
  ChainHolder h;
  LayoutObject* o = add_text(h.chain, "x", {0, 0, 1000, 1000}, kObjSelected);
  ASSERT_TRUE(dbwin_set_mode(h.chain, 0x4, 0x4, 0).ok());
  EXPECT_FALSE(layout_object_is_selected(o));
  // Entry goes off and the object is selected afresh, so that the placing step has a selection to
  // keep.
  ASSERT_TRUE(dbwin_set_mode(h.chain, 0, 0x4, 0).ok());
  ASSERT_TRUE(layout_select_frame(h.chain, o).ok());
  ASSERT_TRUE(dbwin_set_mode(h.chain, 0x10, 0x10, 0).ok());
  EXPECT_TRUE(layout_object_is_selected(o));  // placing keeps it
}

// One row per help token. Within a mode the pointer facts choose the variant: when placing, hit
// code 15 gives hf6a, another code on an object hf6b, a field type with nothing under the pointer
// hf6c, and neither hf6d. The 0x881 rows show that drop feedback and a divider in reach are
// preferred to the plain hf7d.
TEST(WindowModes, HelpTokensByModeAndPosition) {
  LayoutObject* some = reinterpret_cast<LayoutObject*>(uintptr_t(16));  // only compared with null
  struct Case {
    uint32_t flags;
    PointerFacts facts;
    const char* token;
  } cases[] = {
      {0x881, {.drop_feedback = true}, "hf8"},
      {0x8A1, {}, "hf0b"},
      {0x885, {}, "hf1"},
      {0xC81, {}, "hf2"},
      {0x8C1, {}, "hf3"},
      {0x889, {.object = some}, "hf4"},
      {0x889 | 0x20000, {.object = some, .entry_frame = true}, "hf5a"},
      {0x889, {}, "hf5b"},
      {0x881, {.divider_in_reach = true}, "hf0a"},
      {0x891, {.object = some, .hit_code = 15}, "hf6a"},
      {0x891, {.object = some, .hit_code = 4}, "hf6b"},
      {0x891 | (3u << 24), {}, "hf6c"},
      {0x891, {}, "hf6d"},
      {0x20000881, {.object = some, .hit_code = 15}, "hf8a"},
      {0x20000881, {}, "hf8d"},
      {0x881, {.object = some, .hit_code = 15}, "hf7a"},
      {0x881, {.object = some, .hit_code = 2}, "hf7b"},
      {0x881 | 0x20000, {}, "hf7c"},
      {0x881, {}, "hf7d"},
  };
  for (const Case& c : cases) EXPECT_STREQ(dbwin_help_token(c.flags, c.facts), c.token) << std::hex << c.flags;
}

// The last argument, 27, is the window's own shape, so 27 in the table means falling back to it,
// while -1 leaves the choice to others. Over an object the hit code itself is the shape, as 6
// gives 6, but a divider in reach wins with 2 and paste placement gives 9.
TEST(WindowModes, PointerShapesByModeAndHitCode) {
  LayoutObject* some = reinterpret_cast<LayoutObject*>(uintptr_t(16));
  struct Case {
    uint32_t flags;
    PointerFacts facts;
    int shape;
  } cases[] = {
      {0x885, {.object = some, .entry_frame = true}, -1},                       // to the frame editor
      {0x885, {.object = some, .entry_frame = true, .on_menu_icon = true}, 27},  // the window's shape
      {0x889, {.object = some}, -1},
      {0x889, {.object = some, .entry_frame = true}, 27},
      {0xC81, {.object = some, .hit_code = 15}, 27},
      {0x881, {.object = some, .hit_code = 6}, 6},
      {0x881, {.object = some, .hit_code = 15, .divider_in_reach = true}, 2},
      {0x881, {.divider_in_reach = true}, 2},
      {0x881, {}, 27},
      {0x891, {}, 9},                                  // placing on empty space
      {0x891, {.object = some, .hit_code = 15}, 15},
      {0x8C1, {.object = some, .hit_code = 15}, 9},    // paste placement
  };
  for (const Case& c : cases)
    EXPECT_EQ(dbwin_pointer_shape(c.flags, c.facts, 27), c.shape) << std::hex << c.flags;
}

}  // namespace

namespace QB_FILE_NS {

// The answer depends on which window is asked. For a frame inside the portal, the child window
// gives the portal's sub-view and the outer chain gives null, because the outer chain is not
// itself shown in one.
TEST(WindowModes, TheSubViewOfTheFrameUnderEdit) {
  ChainHolder h;
  LayoutObject* portal = add_text(h.chain, "p", {0, 0, 10, 10});
  ASSERT_TRUE(subview_new(&portal->frame->subview, portal->frame).ok());
  WindowRecord* child = nullptr;
  ASSERT_TRUE(dbwin_chain_new(&child, nullptr, nullptr, nullptr).ok());
  portal->frame->subview->child = child;
  child->parent = portal->frame->subview;
  LayoutObject* inner = add_text(child, "i", {0, 0, 10, 10}, kObjLive);
  layout_focus().edit_frame = inner->frame;
  EXPECT_EQ(dbwin_edit_subview(child), portal->frame->subview);
  EXPECT_EQ(dbwin_edit_subview(h.chain), nullptr);
  layout_focus().edit_frame = portal->frame;
  EXPECT_EQ(dbwin_edit_subview(h.chain), nullptr);  // not shown in a sub-view
  // Cleared before the chain goes, since the focus would otherwise keep pointing at the portal's
  // frame.
  layout_focus().edit_frame = nullptr;
}

}  // namespace
