// A click of a field tool: the new frame is bound to a new field and gets
// a caption reading the field's short name, wholly selected; when the field
// cannot be made the frame goes again and nothing is left.
#include <gtest/gtest.h>

#include "chain_support.h"
#include "dbwindows/design/place_new_field.h"
#include "layouts/designer/designer_place.h"
#include "layouts/designer/designer_select.h"

namespace QB_FILE_NS {

constexpr uint32_t kTextTool = uint32_t(kPlaceField) | (1u << 24);

TEST(PlaceNewField, AFieldAndItsCaptionWhollySelected) {
  FieldList fields({{"Name", kTypeText}});
  ChainHolder h;
  h.chain->fields = fields.list;
  const int32_t section[4] = {0, -400000, 600000, 0};
  std::copy(section, section + 4, h.chain->box);
  h.chain->flags = (h.chain->flags & ~0x0F000810u) | kTextTool;
  ASSERT_TRUE(layout_add_new_field(h.chain, 300000, -100000).ok());
  ASSERT_EQ(count_objects(h.chain), 2);
  LayoutObject* frame = nullptr;
  for (LayoutObject* o = h.chain->objects; o; o = o->next)
    if (o->field) frame = o;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(fields.count(), 2);
  LayoutObject* caption = frame->partner;
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->partner, frame);
  EXPECT_EQ(caption->frame->text, field_name(frame->field));
  EXPECT_EQ(caption->frame->selection[0], 0);
  EXPECT_EQ(caption->frame->selection[2], int32_t(caption->frame->text.size()));
  EXPECT_FALSE((frame->flags | caption->flags) & kObjHidden);
  h.chain->fields = nullptr;
}

TEST(PlaceNewField, AFieldThatCannotBeMadeLeavesNothing) {
  ChainHolder h;  // no field list: no field can be made
  const int32_t section[4] = {0, -400000, 600000, 0};
  std::copy(section, section + 4, h.chain->box);
  h.chain->flags = (h.chain->flags & ~0x0F000810u) | kTextTool;
  EXPECT_TRUE(layout_add_new_field(h.chain, 300000, -100000).is_error());
  EXPECT_EQ(count_objects(h.chain), 0);
  EXPECT_EQ(h.chain->objects, nullptr);
  EXPECT_EQ(h.chain->input_objects, nullptr);
}

}  // namespace QB_FILE_NS
