// Frame binding and the refresh of frames without a window: an object
// finds its field by id, then by name; one whose field is gone stays
// unbound and keeps its stored id and name for a later rebinding; the
// editing flags held during a refresh come back.
#include <gtest/gtest.h>

#include <string>

#include "dbwindows/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/frame_text.h"
#include "layouts/layout_object.h"
#include "recordviews/frame_binding.h"
#include "recordviews/record_display.h"

namespace QB_FILE_NS {

struct Fields {
  TableDesc* list = nullptr;
  Fields() { EXPECT_TRUE(fieldlist_new(&list).ok()); }
  ~Fields() { fieldlist_free(list, Err()).ignore(); }
  FieldDesc* add(const char* name, uint32_t id) {
    FieldDesc* f = nullptr;
    EXPECT_TRUE(fieldlist_append_new(list, &f).ok());
    EXPECT_TRUE(field_set_name(f, name).ok());
    f->type = kTypeText;
    f->id = id;
    return f;
  }
};

struct Chain {
  WindowRecord* chain = nullptr;
  Chain() { EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok()); }
  ~Chain() { EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok()); }
  LayoutObject* add(uint32_t field_id, const char* name) {
    const int32_t box[4] = {0, -20000, 100000, 0};
    LayoutObject* o = nullptr;
    EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive).ok());
    o->field_id = field_id;
    o->field_name = name;
    return o;
  }
};

TEST(FrameBinding, ByIdThenByNameAndAnUnboundFrameKeepsItsName) {
  Fields fields;
  FieldDesc* name = fields.add("Name", 0x1000101);
  FieldDesc* town = fields.add("Town", 0x1000102);
  Chain c;
  LayoutObject* by_id = c.add(0x1000101, "Old name");
  LayoutObject* by_name = c.add(0x1000999, "town");
  LayoutObject* gone = c.add(0x1000777, "Phone");
  EXPECT_EQ(frames_bind_fields(c.chain, fields.list, true), 2);
  EXPECT_EQ(by_id->field, name);
  EXPECT_EQ(by_name->field, town);
  EXPECT_EQ(gone->field, nullptr);
  EXPECT_EQ(gone->field_name, "Phone");
  EXPECT_EQ(gone->field_id, 0x1000777u);
  // The field comes back under its name: the next rebinding finds it.
  FieldDesc* phone = fields.add("Phone", 0x1000103);
  EXPECT_EQ(frames_bind_fields(c.chain, fields.list, true), 3);
  EXPECT_EQ(gone->field, phone);
}

TEST(FrameDisplay, WithoutARecordFramesEmptyAndTheHeldFlagsComeBack) {
  Fields fields;
  fields.add("Name", 0x1000101);
  Chain c;
  LayoutObject* o = c.add(0x1000101, "Name");
  ASSERT_EQ(frames_bind_fields(c.chain, fields.list, false), 1);
  ASSERT_TRUE(frame_set_text(o->frame, 0xFFF, "old", 3).ok());
  c.chain->flags &= ~kRecordEditingFlags;
  const uint32_t before = c.chain->flags;
  ASSERT_TRUE(frames_show_values(c.chain, nullptr, 0).ok());
  EXPECT_EQ(o->frame->text, "");
  EXPECT_EQ(c.chain->flags, before);
  EXPECT_TRUE(frames_all_empty(c.chain));
  EXPECT_EQ(frames_find_by_field_id(c.chain, 0x1000101), o);
  EXPECT_EQ(frames_find_by_field_id(c.chain, 0), nullptr);
}

}  // namespace
