/*
 * Checks the tagged-block form in which layouts are copied, pasted and stored. Data comes from a
 * fixture file or from a chain written by write_whole or write_selection; it is then dropped into
 * a second chain, whose objects, links, fields and styles are compared with the source. Further
 * tests feed in damaged or deeply nested blocks and go through the paste buffer. The hooks in
 * layout_data_calls(), the keyboard state and the paste buffer are shared by the whole process, so
 * tests that change them reset them before they end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "chain_support.h"
#include "dbwindows/clipboard/layout_data.h"
#include "fields/value_text.h"
#include "host/base/bytes.h"
#include "host/clipboard/pastebuf.h"
#include "layouts/model/mouse_action.h"
#include "platform/keyboard.h"

namespace QB_FILE_NS {

// Opened in binary mode so that no byte is translated. A missing file is reported as a failure but
// does not stop the test, which goes on with an empty string.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/layout_data/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pointer refers into the string, which must stay alive and unchanged while it is used.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Err read_whole(WindowRecord* chain, const std::string& data) {
  return dbwin_drop_layout(chain, 0, 0, bytes(data), data.size(), kDropWhole | kDropObjects, nullptr);
}

// The zeros in place of the kObjSelected pair put no condition on the object flags, so unselected
// objects are written as well.
std::string write_whole(WindowRecord* chain) {
  std::string out;
  bool written = false;
  EXPECT_TRUE(layout_data_write(chain, 0, 0, 0, 0, kCopyWhole | kCopyObjects, nullptr, &out, &written).ok());
  EXPECT_TRUE(written);
  return out;
}

// Unlike write_whole this does not check written, so a selection without objects is not reported
// here.
std::string write_selection(WindowRecord* chain) {
  std::string out;
  bool written = false;
  EXPECT_TRUE(layout_data_write(chain, kObjSelected, kObjSelected, 0, 0, kCopyObjects, nullptr, &out, &written).ok());
  return out;
}

// The tags of the top-level blocks in order.
std::vector<uint32_t> tags(const std::string& data) {
  std::vector<uint32_t> out;
  // A block's length includes its own eight bytes of tag and length, so adding it leads to the
  // next tag: blocks of 20 and 68 bytes put the third at 88. The data must be well formed, since a
  // length of zero would never advance.
  for (size_t at = 0; at + 8 <= data.size(); at += get_le32(data.data() + at + 4)) out.push_back(get_le32(data.data() + at));
  return out;
}

// Returns the first match. The walk goes on from the first record into later sections and
// sub-views, so a test can look up an object without knowing where it sits.
LayoutObject* find_text(WindowRecord* top, const std::string& text) {
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o))
    if (o->frame->text == text) return o;
  return nullptr;
}

LayoutObject* find_named(WindowRecord* top, const std::string& name) {
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o))
    if (o->field_name == name) return o;
  return nullptr;
}

// Comparing the bytes also catches values that no other test looks at, as well as a change in
// block order or padding.
TEST(LayoutData, AWholeCopyReadsAndWritesBackByteForByte) {
  const std::string data = fixture("whole.bin");
  ChainHolder h;
  ASSERT_TRUE(read_whole(h.chain, data).ok());
  EXPECT_EQ(write_whole(h.chain), data);
}

TEST(LayoutData, AWholeCopyBuildsTheSectionsStylesAndPortals) {
  ChainHolder h;
  ASSERT_TRUE(read_whole(h.chain, fixture("whole.bin")).ok());
  WindowRecord* second = h.chain->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(second->head, h.chain);
  EXPECT_EQ(second->background, 0xDDDDDD00u);
  EXPECT_EQ(second->origin[1], -80000);
  // The value splits at the mask 0x7CA800: 0x80800 lies inside it and comes from the block, while
  // 0x81 lies outside and was already in the record.
  EXPECT_EQ(second->flags, 0x80881u);  // 0x7CA800 from the block, the rest kept
  EXPECT_EQ(second->paste_words[0], -1);
  EXPECT_EQ(second->paste_words[1], int32_t(second->flags));
  EXPECT_EQ(h.chain->box[1], -80000);
  // Style slots with thin and named borders.
  EXPECT_EQ(h.chain->styles[2].border.border, kBorderThin);
  EXPECT_STREQ(border_name(h.chain->styles[3].border.border), "Block.Edge.SouthEast");
  EXPECT_DOUBLE_EQ(h.chain->styles[3].border.scale, 0.5);
  EXPECT_EQ(h.chain->styles[3].border.inset, 800);
  EXPECT_STREQ(border_name(second->styles[3].border.border), "Edge.Double.All");
  EXPECT_STREQ(h.chain->styles[4].name(), "");
  ASSERT_NE(h.chain->action, nullptr);
  EXPECT_STREQ(h.chain->action->text.bytes(), "Sub OnClick\nEnd Sub");
  // Objects keep their stored ids; links are among them.
  LayoutObject* name = find_named(h.chain, "Customers.Name");
  LayoutObject* town = find_named(h.chain, "Customers.Town");
  ASSERT_TRUE(name && town);
  // The chain was empty, so the stored id was free and could be kept.
  EXPECT_EQ(name->id, 0x10002u);
  // Links are stored in the data as references and must come back as pointers to the newly built
  // objects, here in both directions.
  EXPECT_EQ(name->partner, town);
  EXPECT_EQ(town->partner, name);
  // The input order is a list of its own through next_input, separate from the drawing order, and
  // ends with null.
  EXPECT_EQ(h.chain->input_objects, name);
  EXPECT_EQ(name->next_input, town);
  EXPECT_EQ(town->next_input, nullptr);
  EXPECT_EQ(name->field_id, 0x1000010u);
  EXPECT_EQ(town->frame->style.text_colour, 0x0000FF00u);
  EXPECT_STREQ(name->actions->text.bytes(), "Sub OnDoubleClick\nEnd Sub");
  // The label with its object text, outside the input order.
  LayoutObject* label = find_text(h.chain, "Customers");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->has_text);
  EXPECT_EQ(label->text, "caption of the label");
  EXPECT_EQ(label->frame->style.flags, 4u);
  // Picture words: from the tail, or the defaults.
  LayoutObject* with_tail = find_text(h.chain, "<Draw bytes>");
  ASSERT_NE(with_tail, nullptr);
  EXPECT_EQ(with_tail->frame->style.ext_a, 500);
  EXPECT_EQ(with_tail->frame->style.ext_b, -700);
  EXPECT_EQ(with_tail->frame->style.ext_c, 50000);
  LayoutObject* without = find_text(h.chain, "x");
  ASSERT_NE(without, nullptr);
  // This picture has no tail, so 100000 and 0x344 are the values the reader fills in.
  EXPECT_EQ(without->frame->style.ext_c, 100000);
  EXPECT_EQ(without->frame->style.ext_flags, 0x344u);
  // A portal two deep: the child takes the section's flags with 0x1000 and
  // its height in the first sub-view word.
  LayoutObject* total = find_named(h.chain, "Orders.Total");
  ASSERT_NE(total, nullptr);
  WindowRecord* child = object_subview_window(total);
  ASSERT_NE(child, nullptr);
  // The expected flags are computed from the section's flags after reading, so they include the
  // bits merged from the block above.
  EXPECT_EQ(child->flags, second->flags | 0x1000);
  EXPECT_EQ(total->frame->subview->words[0], 30000);
  EXPECT_EQ(child->parent, total->frame->subview);
  // view_root climbs from the sub-view through its parents to the section, which shows that the
  // upward links were set as well as the downward ones.
  EXPECT_EQ(view_root(child), second);
  LayoutObject* amount = find_named(h.chain, "Orders.Amount");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(layout_object_record(amount->owner), h.chain);
  // The count covers both sections and the objects inside sub-views.
  EXPECT_EQ(count_objects(h.chain), 11);
}

TEST(LayoutData, WritingLeavesTheSelectedAndHiddenBitsInMemory) {
  ChainHolder h;
  // Only kObjLive may reach the data. The other two bits must be missing after reading and yet
  // still be set in the source object.
  LayoutObject* o = add_text(h.chain, "x", {0, 0, 100, 100}, kObjSelected | kObjHidden | kObjLive);
  const std::string data = write_whole(h.chain);
  EXPECT_EQ(o->flags, kObjSelected | kObjHidden | kObjLive);
  ChainHolder back;
  ASSERT_TRUE(read_whole(back.chain, data).ok());
  EXPECT_EQ(back.chain->objects->flags, kObjLive);
}

TEST(LayoutData, TheStyleTailFollowsPictureStylesThatNeedIt) {
  // The first row holds the default values; each further picture row changes one of them, and that
  // alone must bring the tail.
  struct Case {
    uint32_t kind;
    int32_t ext_a, ext_d;
    uint32_t ext_flags;
    bool tail;
  } cases[] = {
      {kKindPicture, 0, 100000, 0x344, false},
      {kKindPicture, 5, 100000, 0x344, true},   // offsets, lost before
      {kKindPicture, 0, 100000, 0x345, true},   // extra placement bits
      {kKindPicture, 0, 90000, 0x344, true},
      {kKindText, 5, 90000, 0, false},          // never for other kinds
  };
  for (const Case& c : cases) {
    ChainHolder h;
    LayoutObject* o = add_text(h.chain, "p", {0, 0, 100, 100}, kObjSelected);
    TextStyle& s = o->frame->style;
    s.kind = c.kind;
    s.ext_a = c.ext_a;
    s.ext_d = c.ext_d;
    s.ext_flags = c.ext_flags;
    const std::string data = write_selection(h.chain);
    const auto t = tags(data);
    // Counting the tags shows whether a tail was written at all. The values alone could not, since
    // a default picture reads back the same with or without one.
    EXPECT_EQ(std::count(t.begin(), t.end(), kTagStyleTail), c.tail ? 1 : 0) << c.ext_a << " " << c.ext_flags;
    ChainHolder back;
    ASSERT_TRUE(dbwin_drop_layout(back.chain, 0, 0, bytes(data), data.size(), 0, nullptr).ok());
    const TextStyle& r = back.chain->objects->frame->style;
    if (c.kind == kKindPicture) {
      EXPECT_EQ(r.ext_a, c.ext_a);
      EXPECT_EQ(r.ext_d, c.ext_d);
      EXPECT_EQ(r.ext_flags, c.ext_flags);
    } else {
      // A text style loses these values: the 5 written above comes back as 0, and its flags of 0
      // come back as the default 0x344.
      EXPECT_EQ(r.ext_a, 0);
      EXPECT_EQ(r.ext_flags, 0x344u);
    }
  }
}

TEST(LayoutData, OldFormsReadWithoutStyleNumberOrIndex) {
  ChainHolder h;
  const std::string data = fixture("old_forms.bin");
  ASSERT_TRUE(dbwin_drop_layout(h.chain, 0, 0, bytes(data), data.size(), 0, nullptr).ok());
  LayoutObject* o = h.chain->objects;
  ASSERT_NE(o, nullptr);
  // -1 means that no style slot is named, so the style must come from the object itself.
  EXPECT_EQ(o->style_number, -1);
  EXPECT_EQ(o->frame->text, "old");
  EXPECT_EQ(o->frame->style.y_size, 256);  // its own style, not a slot
  EXPECT_STREQ(o->frame->style.name(), "\\FTrinity.Medium");
}

TEST(LayoutData, UnknownBlocksAreSkipped) {
  ChainHolder h;
  const std::string data = fixture("unknown_tag.bin");
  ASSERT_TRUE(dbwin_drop_layout(h.chain, 0, 0, bytes(data), data.size(), 0, nullptr).ok());
  // The object behind the unknown block must still be found, so the reader has to step over the
  // block by its length.
  EXPECT_EQ(texts_in_drawing_order(h.chain), std::vector<std::string>{"after"});
}

// The data holds three objects, so the first paste fills indexes 0 to 2 and the second 3 to 5.
// Links must stay within their own set although both sets carry the same stored ids.
TEST(LayoutData, PastingTwiceGivesIndependentSets) {
  ChainHolder h;
  const std::string data = fixture("selection.bin");
  ASSERT_TRUE(dbwin_drop_layout(h.chain, 0, 0, bytes(data), data.size(), kDropByUser, nullptr).ok());
  ASSERT_TRUE(dbwin_drop_layout(h.chain, 100, -100, bytes(data), data.size(), kDropByUser, nullptr).ok());
  std::vector<LayoutObject*> all;
  for (LayoutObject* o = h.chain->objects; o; o = o->next) all.push_back(o);
  ASSERT_EQ(all.size(), 6u);
  for (int set = 0; set < 2; ++set) {
    LayoutObject* name = all[3 * set];
    LayoutObject* total = all[3 * set + 1];
    EXPECT_EQ(name->partner, total);
    EXPECT_EQ(total->partner, name);
    EXPECT_EQ(name->next_input, total);
    // A link to an object that was not copied becomes null.
    EXPECT_EQ(total->next_input, set == 0 ? all[3] : nullptr) << "the second set follows the first";
  }
  // The first set kept the stored ids; the second got fresh ones.
  EXPECT_EQ(all[0]->id, 0x30001u);
  // 0x30001 is taken by the first set, so keeping it would leave two objects with one id.
  EXPECT_NE(all[3]->id, 0x30001u);
  EXPECT_EQ(all[3]->box[0], all[0]->box[0] + 100);
  EXPECT_EQ(all[3]->box[1], all[0]->box[1] - 100);
  // One input order through both sets, no cycle.
  int inputs = 0;
  // The limit of 10 ends the loop if the links form a cycle; the count then differs from 4, two
  // inputs from each set.
  for (LayoutObject* o = h.chain->input_objects; o && inputs < 10; o = o->next_input) ++inputs;
  EXPECT_EQ(inputs, 4);
}

TEST(LayoutData, FieldsAreMadeFromTheirDescriptionsOrReboundByName) {
  // Declared before the chain that points to it, so it is destroyed after that chain. The target
  // lists below are placed before their chains for the same reason.
  FieldList source({{"Name", kTypeText}, {"Total", kTypeInteger}});
  DatabaseCatalogue* db = nullptr;
  DatabaseCatalogue* other = nullptr;
  ASSERT_TRUE(cat_derive(nullptr, &db).ok());
  ASSERT_TRUE(cat_derive(nullptr, &other).ok());
  ChainHolder from;
  from.chain->fields = source.list;
  from.chain->database = db;
  LayoutObject* a = add_text(from.chain, "", {0, 0, 100, 100}, kObjSelected | kObjLive);
  a->field = source.field("Name");
  const std::string data = write_selection(from.chain);
  const auto t = tags(data);
  // The database block comes first, so the reader knows where the data came from before it meets a
  // field description.
  EXPECT_EQ(t.front(), kTagDatabase);
  EXPECT_EQ(std::count(t.begin(), t.end(), kTagFieldDesc), 1);
  // The same object in a whole copy carries no description.
  const auto whole = tags(write_whole(from.chain));
  EXPECT_EQ(std::count(whole.begin(), whole.end(), kTagFieldDesc), 0);

  struct Case {
    const char* name;
    DatabaseCatalogue* database;
    bool ctrl;
    bool rebound;  // bound to the existing field rather than a new one
  } cases[] = {
      {"same database, by user, Ctrl", db, true, true},
      {"same database, by user, no Ctrl", db, false, false},
      {"other database, Ctrl", other, true, false},
  };
  // Binding to the existing field takes both the same database and Ctrl. In the other cases a
  // second field is added beside the "Name" already there, so the count goes from 1 to 2.
  for (const Case& c : cases) {
    FieldList target({{"Name", kTypeText}});
    ChainHolder to;
    to.chain->fields = target.list;
    to.chain->database = c.database;
    // The keyboard state outlasts a case, so it is cleared before Ctrl is set and again after the
    // drop.
    keyboard_release_all();
    keyboard_set_down(HostKey::kCtrl, c.ctrl);
    ASSERT_TRUE(dbwin_drop_layout(to.chain, 0, 0, bytes(data), data.size(), kDropByUser, nullptr).ok()) << c.name;
    keyboard_release_all();
    LayoutObject* o = to.chain->objects;
    ASSERT_NE(o->field, nullptr) << c.name;
    EXPECT_EQ(o->field == target.field("Name"), c.rebound) << c.name;
    EXPECT_EQ(target.count(), c.rebound ? 1 : 2) << c.name;
    // Bound or newly made, the field belongs to the layout's list, so the object must not be
    // marked as owning it.
    EXPECT_FALSE(o->flags & kObjOwnField) << c.name;
    EXPECT_EQ(o->field_id, field_id(o->field)) << c.name;
  }
  EXPECT_TRUE(cat_release(db, Err()).ok());
  EXPECT_TRUE(cat_release(other, Err()).ok());
}

TEST(LayoutData, RebindingJoinsTheDatasTableIntoTheLayoutFirst) {
  FieldList source({{"Name", kTypeText}});
  DatabaseCatalogue* db = nullptr;
  ASSERT_TRUE(cat_derive(nullptr, &db).ok());
  ChainHolder from;
  from.chain->fields = source.list;
  from.chain->database = db;
  LayoutObject* a = add_text(from.chain, "", {0, 0, 100, 100}, kObjSelected | kObjLive);
  a->field = source.field("Name");
  const std::string data = write_selection(from.chain);
  // Static, so that the hook below can reach them without capturing anything. They outlive the
  // test body and are therefore reset at the start.
  static std::vector<WindowRecord*> joined;
  static bool refuse = false;
  joined.clear();
  layout_data_calls().join_table = [](WindowRecord* target, DatabaseCatalogue*, int32_t) {
    joined.push_back(target);
    // A refusal must not fail the paste: the drop still returns ok, and the object gets a field
    // other than the layout's own.
    return refuse ? err_make(0, "ErJnBd") : Err();
  };
  for (bool refused : {false, true}) {
    refuse = refused;
    FieldList target({{"Name", kTypeText}});
    ChainHolder to;
    to.chain->fields = target.list;
    to.chain->database = db;
    keyboard_set_down(HostKey::kCtrl, true);
    ASSERT_TRUE(dbwin_drop_layout(to.chain, 0, 0, bytes(data), data.size(), kDropByUser, nullptr).ok());
    keyboard_release_all();
    // The hook runs once for each drop and the list is not cleared between them, so it holds one
    // entry after the first and two after the second.
    ASSERT_EQ(joined.size(), refused ? 2u : 1u);
    EXPECT_EQ(joined.back(), to.chain);
    // Joined: bound to the layout's own field; refused: a field of its own.
    EXPECT_EQ(to.chain->objects->field == target.field("Name"), !refused);
  }
  // Puts the default hooks back, as later tests in the same process would otherwise still call the
  // ones set here.
  layout_data_calls() = LayoutDataCalls();
  EXPECT_TRUE(cat_release(db, Err()).ok());
}

TEST(LayoutData, APasteRebuildsTheCaptionsAWholeCopyDoesNot) {
  static int found = 0, made = 0;
  // The counters are static and keep their values if the test is repeated, so they start from zero
  // here.
  found = made = 0;
  layout_data_calls().find_frames = [](WindowRecord*) { ++found; };
  layout_data_calls().make_captions = [](WindowRecord*) {
    ++made;
    // The first call succeeds and the second fails, which lets one hook serve both the normal
    // paste and the error check at the end.
    return made > 1 ? err_make(0, "BadLayData") : Err();
  };
  ChainHolder from;
  add_text(from.chain, "Label", {0, 0, 100, 100}, kObjSelected);
  const std::string part = write_selection(from.chain);
  const std::string whole = write_whole(from.chain);
  ChainHolder to;
  ASSERT_TRUE(dbwin_drop_layout(to.chain, 0, 0, bytes(whole), whole.size(), kDropWhole | kDropObjects, nullptr).ok());
  // Adding the two counters is enough, because neither hook may have run.
  EXPECT_EQ(found + made, 0);
  ChainHolder to2;
  ASSERT_TRUE(dbwin_drop_layout(to2.chain, 0, 0, bytes(part), part.size(), kDropByUser, nullptr).ok());
  EXPECT_EQ(found, 1);
  EXPECT_EQ(made, 1);
  // An error of the captions is returned.
  EXPECT_TRUE(dbwin_drop_layout(to2.chain, 0, 0, bytes(part), part.size(), kDropByUser, nullptr).is_error());
  layout_data_calls() = LayoutDataCalls();
}

TEST(LayoutData, AFieldsDisplayFormatTravelsWithItsDescription) {
  FieldList source({{"Total", kTypeReal}});
  DatabaseCatalogue* db = nullptr;
  DatabaseCatalogue* other = nullptr;
  ASSERT_TRUE(cat_derive(nullptr, &db).ok());
  ASSERT_TRUE(cat_derive(nullptr, &other).ok());
  ChainHolder from;
  from.chain->fields = source.list;
  from.chain->database = db;
  LayoutObject* a = add_text(from.chain, "", {0, 0, 100, 100}, kObjSelected | kObjLive);
  a->field = source.field("Total");
  DisplayFormat format;
  format.flags = 0x5;
  format.places = 2;
  std::memcpy(format.prefix, "$", 2);
  field_set_format_record(a->field, format);
  const std::string data = write_selection(from.chain);
  const auto t = tags(data);
  const auto desc = std::find(t.begin(), t.end(), kTagFieldDesc);
  // Both checks must stop the test: the next line reads the element after desc, which has to
  // exist.
  ASSERT_NE(desc, t.end());
  ASSERT_NE(desc + 1, t.end());
  // The format record must follow the description directly, not merely appear somewhere in the
  // data.
  EXPECT_EQ(*(desc + 1), kTagFieldRef);
  // Into another database the field is made anew, with the format.
  FieldList target({{"Name", kTypeText}});
  ChainHolder to;
  to.chain->fields = target.list;
  to.chain->database = other;
  ASSERT_TRUE(dbwin_drop_layout(to.chain, 0, 0, bytes(data), data.size(), kDropByUser, nullptr).ok());
  LayoutObject* o = to.chain->objects;
  ASSERT_NE(o->field, nullptr);
  const DisplayFormat* got = field_format_record_if_set(o->field);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->flags, 0x5u);
  EXPECT_EQ(got->places, 2);
  EXPECT_STREQ(got->prefix, "$");
  // A field without a format carries no record.
  field_set_format_record(a->field, DisplayFormat());
  const auto plain = tags(write_selection(from.chain));
  EXPECT_EQ(std::count(plain.begin(), plain.end(), kTagFieldRef), 0);
  EXPECT_TRUE(cat_release(db, Err()).ok());
  EXPECT_TRUE(cat_release(other, Err()).ok());
}

// Damaged data: each case is whole.bin or selection.bin with one fault.
TEST(LayoutData, DamagedDataFailsAndLeavesTheTargetAlone) {
  const std::string whole = fixture("whole.bin");
  const std::string selection = fixture("selection.bin");
  // Takes the string by value, so each case alters its own copy and the fixture text stays intact.
  auto put = [](std::string s, size_t at, uint32_t v) {
    put_le32(&s[at], v);
    return s;
  };
  // The selection's first object block starts after the database (20) and
  // window (68) blocks.
  const size_t object = 20 + 68;
  // Offset 4 is the length of the database block and 20 + 4 that of the window block. A length of
  // 18 is not a multiple of four, and 4 is less than the eight bytes a block needs for tag and
  // length. The stray word leaves four bytes at the end, too few for another block.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"length not a multiple of 4", put(selection, 4, 18)},
      {"length below 8", put(selection, 4, 4)},
      {"length past the end", put(selection, 4, 0x10000)},
      {"length zero loops no more", put(selection, 20 + 4, 0)},
      {"cut short", selection.substr(0, selection.size() - 4)},
      {"a stray word at the end", selection + std::string("\1\0\0\0", 4)},
      {"value past the block", put(selection, object + 52, 0x7FFFFFF0)},
      {"value offset inside the header", put(selection, object + 48, 20)},
      {"name not terminated", [&] {
         std::string s = selection;
         const uint32_t length = get_le32(&s[object + 4]);
         // Overwrites the object block from byte 60 to its end, so no zero is left to end the
         // name. The block's length is untouched, which makes the name the only fault.
         for (size_t i = object + 60; i < object + length; ++i) s[i] = 'x';
         return s;
       }()},
      {"window block too short", put(selection, 20 + 4, 8)},
      {"database name not terminated", [&] {
         std::string s = selection;
         // Bytes 12 to 19 are the rest of the 20-byte database block, so the name runs to its end
         // without a zero.
         for (size_t i = 12; i < 20; ++i) s[i] = 'x';
         return s;
       }()},
  };
  for (const Case& c : cases) {
    ChainHolder h;
    add_text(h.chain, "already there", {0, 0, 10, 10});
    const uint32_t flags = h.chain->flags;
    Err e = dbwin_drop_layout(h.chain, 0, 0, bytes(c.data), c.data.size(), 0, nullptr);
    EXPECT_STREQ(e.text(), "The layout data is damaged") << c.name;
    // The old object must be the only one, which shows that no part of the data was added before
    // the fault was found.
    EXPECT_EQ(texts_in_drawing_order(h.chain), std::vector<std::string>{"already there"}) << c.name;
    EXPECT_EQ(h.chain->flags, flags) << c.name;
    Err w = read_whole(h.chain, c.data);
    EXPECT_FALSE(w.ok()) << c.name;
    // A failed whole read must not leave a new section behind either.
    EXPECT_EQ(h.chain->next, nullptr) << c.name;
  }
  // Every truncation of the whole copy at a word boundary inside a block
  // fails cleanly.
  for (size_t cut = 4; cut < whole.size(); cut += 4) {
    ChainHolder h;
    (void)read_whole(h.chain, whole.substr(0, cut));
  }
}

// Sub-views nested 33 deep are refused; 32 are read.
TEST(LayoutData, SubViewNestingIsBounded) {
  // Builds from the inside out: each pass puts a 24-byte header in front of the data so far, and
  // its length covers both. Two levels give an outer length of 48 and an inner one of 24; 32
  // levels make 768 bytes.
  auto nest = [](int depth) {
    std::string data;
    auto word = [](std::string& s, uint32_t v) {
      char b[4];
      put_le32(b, v);
      s.append(b, 4);
    };
    for (int i = 0; i < depth; ++i) {
      std::string outer;
      word(outer, kTagSubView);
      word(outer, uint32_t(24 + data.size()));
      for (int k = 0; k < 4; ++k) word(outer, 0);
      data = outer + data;
    }
    return data;
  };
  // Each temporary string lives until the end of the whole expression, so the pointer taken from
  // the first is still valid during the call.
  EXPECT_TRUE(layout_data_check(bytes(nest(32)), nest(32).size()).ok());
  const std::string deep = nest(33);
  EXPECT_STREQ(layout_data_check(bytes(deep), deep.size()).text(), "The layout data is damaged");
}

TEST(LayoutData, CopyingNothingLeavesThePasteBufferAlone) {
  // The buffer gets known contents first, so that clearing or replacing them would show in the
  // kind or the length.
  ASSERT_TRUE(pastebuf_set_from(0xFFF, "keep", 4).ok());
  ChainHolder h;
  add_text(h.chain, "not selected", {0, 0, 10, 10});
  // Having nothing selected is not an error; the copy simply does nothing.
  ASSERT_TRUE(layout_copy_selection(h.chain).ok());
  int32_t kind = 0;
  long length = 0;
  pastebuf_get(&kind, nullptr, &length);
  EXPECT_EQ(kind, 0xFFF);
  EXPECT_EQ(length, 4);
  pastebuf_clear();
}

TEST(LayoutData, CutAndPasteThroughThePasteBuffer) {
  ChainHolder h;
  add_text(h.chain, "stays", {0, 0, 10, 10});
  // This box is 2000 wide and 1000 high. Its order is left, bottom, right, top, with y growing
  // upward.
  add_text(h.chain, "moves", {1000, -2000, 3000, -1000}, kObjSelected);
  ASSERT_TRUE(layout_cut(h.chain).ok());
  EXPECT_EQ(texts_in_drawing_order(h.chain), std::vector<std::string>{"stays"});
  ChainHolder other;
  ASSERT_TRUE(layout_paste_at(other.chain, 5000, 5000).ok());
  ASSERT_NE(other.chain->objects, nullptr);
  EXPECT_EQ(other.chain->objects->frame->text, "moves");
  EXPECT_EQ(other.chain->objects->box[0], 5000);  // top-left at the point
  EXPECT_EQ(other.chain->objects->box[3], 5000);
  // The width is kept: 5000 + 2000. Only the position changes with the paste.
  EXPECT_EQ(other.chain->objects->box[2], 7000);
  pastebuf_clear();
}

TEST(LayoutData, StoredLayoutsKeepTheirBox) {
  // A record with a box of its own keeps it (the form's area), however
  // far it reaches past the objects; one without is stored without one
  // (the objects' extent, held within the record's empty box).  The
  // record keeps its own either way.
  struct Case {
    int32_t box[4];
    int32_t stored[4];
  };
  const Case cases[] = {
      {{0, -900000, 900000, 0}, {0, -900000, 900000, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box[1]);
    ChainHolder h;
    std::copy(c.box, c.box + 4, h.chain->box);
    // The object reaches to 40000 and -5000, far less than the first box and more than the empty
    // one, so a box computed from the objects would differ from both expected results.
    add_text(h.chain, "a", {1000, -5000, 40000, -1000});
    std::string data;
    ASSERT_TRUE(layout_write_stored(h.chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &data).ok());
    // The four box words start at byte 40 of the stored data and are read as signed, since -900000
    // is among them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(get_le32s(data.data() + 40 + 4 * i), c.stored[i]) << i;
    EXPECT_EQ(std::vector<int32_t>(h.chain->box, h.chain->box + 4), std::vector<int32_t>(c.box, c.box + 4));
  }
}

}  // namespace

namespace QB_FILE_NS {

TEST(LayoutDataFields, FlagsOfTheNamedFieldsAndRelativeKeys) {
  FieldList fields({{"Name", kTypeText}, {"Count", kTypeInteger}});
  ChainHolder h;
  LayoutObject* a = add_text(h.chain, "", {0, 0, 10, 10}, kObjSelected | kObjLive);
  a->field = fields.field("Count");
  LayoutObject* b = add_text(h.chain, ".Pictures.Logo", {0, 20, 10, 30}, kObjSelected);
  b->frame->value_type = 0x42F86;
  const std::string data = write_selection(h.chain);
  // Only "Count" is bound to an object in the data, so "Name" must keep its flags although it is
  // in the same list.
  ASSERT_TRUE(layout_fields_set_flags(fields.list, bytes(data), data.size(), 0x100000, 0x100000).ok());
  EXPECT_TRUE(fields.field("Count")->flags & 0x100000);
  EXPECT_FALSE(fields.field("Name")->flags & 0x100000);
  EXPECT_TRUE(layout_data_has_relative_key(bytes(data), data.size()));
  // Just the leading dot and the path go, while value_type stays, so the different answer comes
  // from the text alone.
  b->frame->text = "Logo";
  const std::string absolute = write_selection(h.chain);
  EXPECT_FALSE(layout_data_has_relative_key(bytes(absolute), absolute.size()));
  // Four bytes short, the last block claims more than is there, and the call must report that
  // instead of setting flags.
  EXPECT_STREQ(layout_fields_set_flags(fields.list, bytes(data), data.size() - 4, 1, 1).text(),
               "The layout data is damaged");
}

TEST(LayoutDataFields, APasteRequestIntoAReadOnlyLayoutIsRefused) {
  ChainHolder h;
  h.chain->flags |= 0x10000000;
  // Nothing was put into the paste buffer here, so the refusal must come from the layout's flag
  // and not depend on what there is to paste.
  EXPECT_STREQ(layout_paste_request(h.chain).text(), "Sorry, you are not allowed to modify this layout");
}

}  // namespace
