// Frame binding and the refresh of frames without a window: an object
// finds its field by id, then by name; one whose field is gone stays
// unbound and keeps its stored id and name for a later rebinding; the
// editing flags held during a refresh come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_binding.h"
#include "recordviews/frames/record_display.h"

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

// Rebinding to the fields a table keeps (a file's old summary fields, in a
// node chained below the table, going): a frame on an old summary field
// takes the table's own field of that name; one whose name the table lacks
// stays unbound with its stored id and name; a second rebinding changes
// nothing.  The chain written and read again keeps what was rebound.
TEST(FrameBinding, RebindingToTheFieldsATableKeeps) {
  Fields fields;
  FieldDesc* name = fields.add("Name", 0x1000101);
  FieldDesc* total = fields.add("Total", 0x1000102);
  TableDesc* part = nullptr;
  ASSERT_FALSE(fieldlist_new(&part));
  part->head = fields.list;
  fields.list->next = part;
  for (auto [text, id] : {std::pair{"Total", 0x1000201u}, std::pair{"Count", 0x1000202u}}) {
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(part, &f));
    ASSERT_FALSE(field_set_name(f, text));
    f->type = kTypeText;
    f->id = id;
  }
  Chain c;
  LayoutObject* on_name = c.add(0x1000101, "Name");
  LayoutObject* on_old_total = c.add(0x1000201, "Total");
  LayoutObject* on_old_count = c.add(0x1000202, "Count");
  LayoutObject* label = c.add(0, "");
  ASSERT_EQ(frames_bind_fields(c.chain, fields.list, true), 3);
  ASSERT_EQ(on_old_total->field->owner, part);

  fields.list->next = nullptr;  // the table's own node
  int bound = 0;
  bool changed = false;
  ASSERT_FALSE(frames_rebind(c.chain, fields.list, &bound, &changed));
  EXPECT_EQ(bound, 2);
  EXPECT_TRUE(changed);
  EXPECT_EQ(c.chain->fields, fields.list);
  EXPECT_EQ(on_name->field, name);
  EXPECT_EQ(on_old_total->field, total);
  EXPECT_EQ(on_old_total->field_id, 0x1000102u);
  EXPECT_EQ(on_old_count->field, nullptr);
  EXPECT_EQ(on_old_count->field_id, 0x1000202u);
  EXPECT_EQ(on_old_count->field_name, "Count");
  EXPECT_EQ(label->field, nullptr);
  EXPECT_EQ(label->field_id, 0u);
  ASSERT_FALSE(frames_rebind(c.chain, fields.list, &bound, &changed));
  EXPECT_EQ(bound, 2);
  EXPECT_FALSE(changed);

  // Written into an entry's definition through the catalogue's hook, and
  // read back over the table: the frames find the fields they were given.
  ASSERT_NE(catalogue_services().chain_write_definition, nullptr);
  ASSERT_NE(catalogue_services().frames_rebind, nullptr);
  LayoutEntry entry;
  ASSERT_FALSE(catalogue_services().chain_write_definition(c.chain, &entry));
  ASSERT_GT(entry.definition_length, 0);
  Chain read;
  read.chain->fields = fields.list;
  ASSERT_FALSE(dbwin_drop_layout(read.chain, 0, 0, reinterpret_cast<const uint8_t*>(entry.definition.bytes()),
                                 size_t(entry.definition_length), kDropWhole | kDropObjects, nullptr));
  EXPECT_EQ(frames_bind_fields(read.chain, fields.list, true), 2);
  std::vector<std::pair<uint32_t, FieldDesc*>> got;
  for (LayoutObject* o = read.chain->objects; o; o = o->next) got.emplace_back(o->field_id, o->field);
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<uint32_t, FieldDesc*>> want = {
      {0, nullptr}, {0x1000101, name}, {0x1000102, total}, {0x1000202, nullptr}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(cat_layout_drop_definition(&entry, Err()));
  part->head = part;
  EXPECT_FALSE(fieldlist_free(part, Err()));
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
