// Copies made by the designer's move engine (a whole-box drag with Shift
// held): the originals stay where they were, deselected and paired as
// before; the copies land at the drop, selected, and a field frame copied
// with its caption stays paired with the caption's copy, never with the
// original's caption.
#include <gtest/gtest.h>

#include "chain_support.h"
#include "layouts/designer/designer_move.h"
#include "layouts/designer/designer_select.h"

namespace QB_FILE_NS {

struct FieldAndCaption {
  // The fields outlive the chain whose frames show them.
  FieldList fields{{{"Name", kTypeText}}};
  ChainHolder h;
  LayoutObject* frame = nullptr;
  LayoutObject* caption = nullptr;
  FieldAndCaption() {
    h.chain->fields = fields.list;
    const int32_t section[4] = {0, -400000, 600000, 0};
    std::copy(section, section + 4, h.chain->box);
    caption = add_text(h.chain, "Name", {10000, -40000, 60000, -20000});
    frame = add_text(h.chain, "", {70000, -40000, 200000, -20000}, kObjLive);
    frame->field = fields.field("Name");
    frame->field_id = frame->field->id;
    frame->partner = caption;
    caption->partner = frame;
  }
  ~FieldAndCaption() { h.chain->fields = nullptr; }
  std::vector<LayoutObject*> all() const {
    std::vector<LayoutObject*> out;
    for (LayoutObject* o = h.chain->objects; o; o = o->next) out.push_back(o);
    return out;
  }
};

TEST(DesignerCopy, ACopyOfAFieldAndItsCaptionPairsTheCopies) {
  FieldAndCaption s;
  s.frame->flags |= kObjSelected;
  s.caption->flags |= kObjSelected;
  const int32_t frame_box[4] = {s.frame->box[0], s.frame->box[1], s.frame->box[2], s.frame->box[3]};
  ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, true, 5000, -100000).ok());
  std::vector<LayoutObject*> all = s.all();
  ASSERT_EQ(all.size(), 4u);
  LayoutObject* frame_copy = nullptr;
  LayoutObject* caption_copy = nullptr;
  for (LayoutObject* o : all) {
    if (o == s.frame || o == s.caption) continue;
    (o->flags & kObjLive ? frame_copy : caption_copy) = o;
  }
  ASSERT_NE(frame_copy, nullptr);
  ASSERT_NE(caption_copy, nullptr);
  // The originals: where they were, deselected, still each other's.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.frame->box[i], frame_box[i]) << i;
  EXPECT_FALSE(s.frame->flags & kObjSelected);
  EXPECT_FALSE(s.caption->flags & kObjSelected);
  EXPECT_EQ(s.frame->partner, s.caption);
  EXPECT_EQ(s.caption->partner, s.frame);
  // The copies: at the drop, selected, shown, each other's.
  EXPECT_EQ(frame_copy->box[0], frame_box[0] + 5000);
  EXPECT_EQ(frame_copy->box[1], frame_box[1] - 100000);
  EXPECT_TRUE(layout_object_is_selected(frame_copy));
  EXPECT_TRUE(layout_object_is_selected(caption_copy));
  EXPECT_EQ(frame_copy->partner, caption_copy);
  EXPECT_EQ(caption_copy->partner, frame_copy);
  // Unique ids, and the copy's frame is its own.
  EXPECT_NE(frame_copy->id, s.frame->id);
  EXPECT_NE(caption_copy->id, s.caption->id);
  EXPECT_NE(frame_copy->frame, s.frame->frame);
}

TEST(DesignerCopy, ACopyOfAFieldAloneTakesNoOtherObjectsCaption) {
  FieldAndCaption s;
  s.frame->flags |= kObjSelected;
  ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, true, 0, -100000).ok());
  std::vector<LayoutObject*> all = s.all();
  ASSERT_EQ(all.size(), 3u);
  LayoutObject* copy = all.back();
  ASSERT_NE(copy, s.frame);
  // The caption keeps its own field frame; the copy is not linked to a
  // caption that points elsewhere.
  EXPECT_EQ(s.caption->partner, s.frame);
  EXPECT_EQ(s.frame->partner, s.caption);
  EXPECT_TRUE(copy->partner == nullptr || copy->partner->partner == copy);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A field frame dragged into the section below is the same frame moved: it
// shows the same field and no field is added to the table; its caption
// follows it as partner.  A copy drag into that section leaves the frame
// where it was and shows the same field there too: no field is added.
TEST(DesignerCopy, AFieldFrameMovedIntoAnotherSectionKeepsItsField) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    FieldAndCaption s;
    WindowRecord* second = nullptr;
    ASSERT_TRUE(dbwin_chain_append_record(s.h.chain, &second).ok());
    const int32_t top[4] = {0, -100000, 600000, 0}, below[4] = {0, -200000, 600000, -100000};
    std::copy(top, top + 4, s.h.chain->box);
    std::copy(below, below + 4, second->box);
    FieldDesc* name = s.fields.field("Name");
    const int before = s.fields.count();
    s.frame->flags |= kObjSelected;
    ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, copy, 0, -100000).ok());
    ASSERT_NE(second->objects, nullptr);
    LayoutObject* landed = second->objects;
    EXPECT_TRUE(layout_object_is_selected(landed));
    if (!copy) {
      EXPECT_EQ(landed->field, name);
      EXPECT_EQ(landed->field_id, name->id);
      EXPECT_EQ(s.fields.count(), before);
      EXPECT_EQ(landed->partner, s.caption);
      EXPECT_EQ(s.caption->partner, landed);
      EXPECT_EQ(texts_in_drawing_order(s.h.chain), std::vector<std::string>{"Name"});
    } else {
      EXPECT_EQ(landed->field, name);
      EXPECT_EQ(landed->field_id, name->id);
      EXPECT_EQ(s.fields.count(), before);
      EXPECT_EQ(s.frame->field, name);
      EXPECT_EQ(s.caption->partner, s.frame);
      EXPECT_EQ(count_objects(s.h.chain), 3);
    }
  }
}

// A copy drag that stays in the frame's own section gets a field of its
// own, so that the two frames can show different things.
TEST(DesignerCopy, AFieldFrameCopiedWithinItsSectionGetsAFieldOfItsOwn) {
  FieldAndCaption s;
  const int32_t top[4] = {0, -200000, 600000, 0};
  std::copy(top, top + 4, s.h.chain->box);
  FieldDesc* name = s.fields.field("Name");
  const int before = s.fields.count();
  s.frame->flags |= kObjSelected;
  ASSERT_TRUE(layout_move_objects(s.h.chain, 0xFFFFFFFFu, 15, true, 0, -50000).ok());
  LayoutObject* copy = nullptr;
  for (LayoutObject* o = s.h.chain->objects; o; o = o->next)
    if (o != s.frame && o->field) copy = o;
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->field, name);
  EXPECT_EQ(s.fields.count(), before + 1);
  EXPECT_EQ(s.frame->field, name);
}

}  // namespace QB_FILE_NS
