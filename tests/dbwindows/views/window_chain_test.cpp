/*
 * Exercises chains of window records and the layout objects hung on them: making, copying,
 * resizing and deleting chains, and adding and removing objects. A record keeps its objects in two
 * linked lists, one of all objects and one of those that take input, and the tests check both
 * after a change. Objects also point at each other as partners, and the shared LayoutFocus points
 * at records and frames. Much of what is checked is therefore that a removal or a copy leaves no
 * such pointer aimed at the wrong or a freed object.
 */
#include <gtest/gtest.h>

#include "chain_support.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"

namespace QB_FILE_NS {

// The flags 0x881 matter to other tests, which build on them: they include 0x80, the
// layout-changed bit. Style slots run from 0 to 4, and an index outside that range gives null
// instead of a neighbouring slot.
TEST(WindowChains, ANewRecordHasTheDefaults) {
  ChainHolder h;
  WindowRecord* r = h.chain;
  EXPECT_EQ(r->head, r);
  EXPECT_EQ(r->flags, 0x881u);
  EXPECT_EQ(r->pointer, 27);
  EXPECT_EQ(r->background, 0xFFFFFF00u);
  EXPECT_EQ(r->paste_words[0], -1);
  EXPECT_EQ(r->model_words[0], 1);
  EXPECT_EQ(dbwin_style_slot(r, 1)->kind, uint32_t(kKindPicture));
  EXPECT_EQ(dbwin_style_slot(r, 4)->kind, uint32_t(kKindPortal));
  EXPECT_EQ(dbwin_style_slot(r, 0)->kind, uint32_t(kKindText));
  EXPECT_EQ(dbwin_style_slot(r, 5), nullptr);
  EXPECT_EQ(dbwin_style_slot(r, -1), nullptr);
}

// Both objects go in the list of all objects in the order they were added. The label lacks
// kObjLive, so the input list starts at the second object and ends there.
TEST(WindowChains, LabelsStayOutOfTheInputOrderFieldsGoIn) {
  ChainHolder h;
  LayoutObject* label = add_text(h.chain, "label", {0, 0, 100, 100});
  LayoutObject* live = nullptr;
  ASSERT_TRUE(dbwin_add_object(h.chain, 2, nullptr, nullptr, 0, &live, kObjLive, kObjLive).ok());
  EXPECT_EQ(h.chain->objects, label);
  EXPECT_EQ(label->next, live);
  EXPECT_EQ(h.chain->input_objects, live);
  EXPECT_EQ(live->next_input, nullptr);
  // A picture slot makes an empty Draw value.
  LayoutObject* picture = nullptr;
  ASSERT_TRUE(dbwin_add_visible(h.chain, 1, nullptr, nullptr, 0, &picture).ok());
  // 0xAFF is the RISC OS file type of Draw files and 0xFFF that of text, so the slot's kind
  // decides the type of the empty value.
  EXPECT_EQ(picture->frame->value_type, 0xAFF);
  EXPECT_EQ(label->frame->value_type, 0xFFF);
}

// The first table copies a model object through three functions of one signature and compares
// flags. The visible form drops 0x10000; the two hidden forms add 0x10001 and keep the model's
// other bits, so 0xA becomes 0x1000B. The fourth form, placing, has its own table because it takes
// a box and reads the window's flags.
TEST(WindowChains, TheFourAddForms) {
  struct Case {
    const char* name;
    Err (*add)(WindowRecord*, int, const LayoutObject*, const int32_t*, uint32_t, LayoutObject**);
    uint32_t before, after;
  } cases[] = {
      {"visible", dbwin_add_visible, 0x10000 | 0x4, 0x4},
      {"selected hidden 8", dbwin_add_selected_hidden_8, 0x8 | 0x2, 0x1000B},
      {"selected hidden", dbwin_add_selected_hidden, 0x2, 0x10001 | 0x2},
  };
  for (const Case& c : cases) {
    ChainHolder model;
    LayoutObject* m = add_text(model.chain, "m", {0, 0, 10, 10});
    m->flags = c.before;
    ChainHolder h;
    LayoutObject* o = nullptr;
    ASSERT_TRUE(c.add(h.chain, 0, m, nullptr, 0, &o).ok()) << c.name;
    EXPECT_EQ(o->flags, c.after) << c.name;
  }
  // Placed by the designer: a field type to place makes a live field frame
  // from slot 2; 0x2000 drops bit 0x4; types 2, 6 and 11 drop 0x8.
  struct Placed {
    // The low four bits of the top byte are the field type to place. Type 3 gives 0x3000F, type 2
    // loses 0x8 and gives 0x30007, and type 3 with 0x2000 loses 0x4 and gives 0x3000B. Bit
    // 0x20000000 lies above those four bits; it makes a portal and adds 0x100000.
    uint32_t window_flags;
    int slot_kind;
    uint32_t flags;
  } placed[] = {
      {0x881, kKindPicture, 0x3000D},
      {0x881 | (3u << 24), kKindText, 0x3000F},
      {0x881 | (2u << 24), kKindText, 0x30007},
      {0x881 | (3u << 24) | 0x2000, kKindText, 0x3000B},
      {0x881 | 0x20000000, kKindPortal, 0x13000D},
  };
  for (const Placed& p : placed) {
    ChainHolder h;
    h.chain->flags = p.window_flags;
    LayoutObject* o = nullptr;
    const int32_t box[4] = {0, 0, 100, 100};
    ASSERT_TRUE(dbwin_add_placed(h.chain, box, 0, &o).ok());
    EXPECT_EQ(o->flags, p.flags) << std::hex << p.window_flags;
    EXPECT_EQ(o->frame->style.kind, uint32_t(p.slot_kind)) << std::hex << p.window_flags;
  }
}

// The model has two records, a pair of partners and an action list, so a copy that merely
// duplicated pointers would still refer into the model.
TEST(WindowChains, CopiesKeepTheirLinksAmongThemselves) {
  ChainHolder model;
  WindowRecord* second = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(model.chain, &second).ok());
  LayoutObject* a = add_text(model.chain, "a", {0, 0, 10, 10}, kObjLive | kObjSelected);
  LayoutObject* b = add_text(model.chain, "b", {0, 20, 10, 30}, kObjLive);
  LayoutObject* c = add_text(second, "c", {0, 0, 10, 10}, kObjLive);
  a->partner = b;
  b->partner = a;
  ASSERT_TRUE(action_new(&a->actions, nullptr).ok());
  // Noted before the copy, to show that copying does not renumber the models.
  const uint32_t ids[3] = {a->id, b->id, c->id};

  WindowRecord* copy = nullptr;
  ASSERT_TRUE(dbwin_chain_new(&copy, model.chain, nullptr, nullptr).ok());
  ChainHolder hold(copy);
  ASSERT_NE(copy->next, nullptr);
  // The second record's head must be the copy's first record, not the model's.
  EXPECT_EQ(copy->next->head, copy);
  LayoutObject* ca = copy->objects;
  LayoutObject* cb = ca->next;
  EXPECT_EQ(copy->input_objects, ca);
  EXPECT_EQ(ca->next_input, cb);
  // Partners are translated to the matching copies: a and b point at each other, so ca and cb must
  // too.
  EXPECT_EQ(ca->partner, cb);
  EXPECT_EQ(cb->partner, ca);
  EXPECT_EQ(copy->next->input_objects->frame->text, "c");
  EXPECT_EQ(ca->flags, kObjLive);  // never the selected bit
  EXPECT_NE(ca->actions, nullptr);
  EXPECT_NE(ca->actions, a->actions);
  // The models keep their ids; the copies have their own.
  EXPECT_EQ(a->id, ids[0]);
  EXPECT_EQ(b->id, ids[1]);
  EXPECT_EQ(c->id, ids[2]);
  EXPECT_NE(ca->id, a->id);
  EXPECT_NE(cb->id, b->id);
}

TEST(WindowChains, RemovingASelectionFreesThePortalsObjects) {
  ChainHolder h;
  LayoutObject* keep = add_text(h.chain, "keep", {0, 0, 10, 10}, kObjLive);
  LayoutObject* portal = nullptr;
  ASSERT_TRUE(dbwin_add_visible(h.chain, 4, nullptr, nullptr, 0, &portal).ok());
  // The portal is wired by hand: its frame gets a sub-view, the sub-view a child chain, and the
  // child a link back to its parent. Removal has to go down this path to reach the inner object.
  ASSERT_TRUE(subview_new(&portal->frame->subview, portal->frame).ok());
  ASSERT_TRUE(dbwin_chain_new(&portal->frame->subview->child, nullptr, nullptr, nullptr).ok());
  portal->frame->subview->child->parent = portal->frame->subview;
  LayoutObject* inner = add_text(portal->frame->subview->child, "inner", {0, 0, 10, 10});
  // The ids are read now because both objects are freed by the removal, after which only their ids
  // can still be asked about.
  const uint32_t inner_id = inner->id, portal_id = portal->id;
  // Two pointers that must not outlive the removal: a surviving object's partner, and the focus on
  // a frame that is not selected itself but sits inside the selected portal.
  keep->partner = portal;
  portal->flags |= kObjSelected;
  layout_focus().selected_frame = inner->frame;
  ASSERT_TRUE(dbwin_remove_selection(h.chain, false).ok());
  EXPECT_EQ(texts_in_drawing_order(h.chain), std::vector<std::string>{"keep"});
  EXPECT_FALSE(layout_id_live(inner_id));
  EXPECT_FALSE(layout_id_live(portal_id));
  EXPECT_EQ(keep->partner, nullptr);
  EXPECT_EQ(h.chain->input_objects, keep);
  EXPECT_EQ(layout_focus().selected_frame, nullptr);
}

// Six focus fields are aimed at the first record, the second record or a frame in the second, so
// clearing references to the head alone would not pass.
TEST(WindowChains, DeletingAChainLeavesNoGlobalPointingAtIt) {
  WindowRecord* chain = nullptr;
  ASSERT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
  WindowRecord* second = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(chain, &second).ok());
  LayoutObject* o = add_text(second, "x", {0, 0, 10, 10}, kObjSelected);
  LayoutFocus& g = layout_focus();
  g.selection_owner = chain;
  g.selected_frame = o->frame;
  g.pointer_window = second;
  g.border_dialogue_window = second;
  g.picture_dialogue_window = chain;
  g.edit_frame = o->frame;
  g.edit_window = second;
  // Kept as bare addresses to look for in the focus afterwards; the objects behind them are gone
  // by then.
  const void* gone[] = {chain, second, o->frame};
  ASSERT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  for (const void* p : gone) EXPECT_FALSE(layout_focus_mentions(p));
}

TEST(WindowChains, RemovingOneObject) {
  ChainHolder h;
  LayoutObject* a = add_text(h.chain, "a", {0, 0, 10, 10}, kObjLive);
  LayoutObject* b = add_text(h.chain, "b", {0, 0, 10, 10}, kObjLive);
  a->partner = b;
  // A new record already has 0x80 set, so it is cleared first; otherwise the last check would hold
  // without the removal doing anything.
  h.chain->flags &= ~0x80u;
  ASSERT_TRUE(dbwin_remove_child(b).ok());
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->next_input, nullptr);
  EXPECT_EQ(a->partner, nullptr);
  EXPECT_TRUE(h.chain->flags & 0x80);  // the layout is marked changed
}

// The call is made on the second record but reaches the whole chain: the first record takes the
// left edge 10 and the new model word 3. With 0x8000 set, the second takes the right edge 900 but
// keeps its bottom at 0 instead of -500.
TEST(WindowChains, SetExtentLeavesLockedHeights) {
  ChainHolder h;
  WindowRecord* second = nullptr;
  ASSERT_TRUE(dbwin_chain_append_record(h.chain, &second).ok());
  const int32_t box[4] = {10, -500, 900, 0};
  second->flags |= 0x8000;
  layout_object_set_extent(second, box, 3);
  EXPECT_EQ(second->box[1], 0);
  EXPECT_EQ(second->box[2], 900);
  EXPECT_EQ(h.chain->box[0], 10);
  EXPECT_EQ(h.chain->model_words[0], 3);
}

}  // namespace

namespace QB_FILE_NS {

// Candidates are tried in order: the frame under edit, then the focus's selected frame, then the
// owner chain's single selected object. The frame found and the result are separate answers, so a
// frame that takes no input is handed back along with false.
TEST(WindowChains, TheSelectionOwnerFrame) {
  ChainHolder h;
  LayoutObject* a = add_text(h.chain, "a", {0, 0, 10, 10}, kObjLive | kObjSelected);
  LayoutObject* b = add_text(h.chain, "b", {0, 0, 10, 10}, kObjNoInput | kObjLive);
  LayoutFocus& g = layout_focus();
  g = LayoutFocus();
  LayoutFrame* frame = nullptr;
  // Object a is selected, but no chain owns the selection yet, so it does not count.
  EXPECT_FALSE(dbwin_selection_owner(&frame));
  EXPECT_EQ(frame, nullptr);
  g.selection_owner = h.chain;
  EXPECT_TRUE(dbwin_selection_owner(&frame));  // its only selected object
  EXPECT_EQ(frame, a->frame);
  b->flags |= kObjSelected;
  EXPECT_FALSE(dbwin_selection_owner(&frame));  // two selected: none
  EXPECT_EQ(frame, nullptr);
  g.selected_frame = b->frame;
  EXPECT_FALSE(dbwin_selection_owner(&frame));  // takes no input
  EXPECT_EQ(frame, b->frame);
  g.edit_frame = a->frame;
  EXPECT_TRUE(dbwin_selection_owner(&frame));
  EXPECT_EQ(frame, a->frame);
  // The focus is emptied while the chain still exists, so no pointer to its frames is left for
  // later tests.
  g = LayoutFocus();
}

}  // namespace
