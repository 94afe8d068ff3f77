// Renaming and describing the fields of the selected frames of a designed
// layout: the base text split at its first digit, numbers counted on as
// text (no overflow, leading zeros kept), names that would collide, the
// description's flag masks, and the layout designed after renumbering.
// Pictures: winshots/renumbered_tabs.png, winshots/renumbered_design.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/frame_columns.h"
#include "recordviews/frames/tab_order.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

TEST(NumberedNames, TheBaseTextIsSplitAtItsFirstDigit) {
  struct Case {
    const char* base;
    const char* prefix;
    const char* digits;
    const char* suffix;
    const char* next;
  };
  const Case cases[] = {
      {"Col7", "Col", "7", "", "8"},
      {"Col7x", "Col", "7", "x", "8"},
      {"Name", "Name", "", "", "1"},
      {"", "", "", "", "1"},
      {"7up", "", "7", "up", "8"},
      {"2024 sales 3", "", "2024", " sales 3", "2025"},
      {"A1B2", "A", "1", "B2", "2"},
      {"Col009", "Col", "009", "", "010"},
      {"Col99", "Col", "99", "", "100"},
      {"X99999999999999999999", "X", "99999999999999999999", "", "100000000000000000000"},
      {"Q2147483647", "Q", "2147483647", "", "2147483648"},
      {"N-5", "N-", "5", "", "6"},
  };
  for (const Case& c : cases) {
    const NumberedName n = numbered_name_split(c.base);
    EXPECT_EQ(n.prefix, c.prefix) << c.base;
    EXPECT_EQ(n.digits, c.digits) << c.base;
    EXPECT_EQ(n.suffix, c.suffix) << c.base;
    EXPECT_EQ(numbered_name_next(n.digits), c.next) << c.base;
  }
  EXPECT_EQ(numbered_name_split(nullptr).prefix, "");
}

// Frames on fields of a list without a database: what a description sets.
struct Fields {
  TableDesc* list = nullptr;
  Fields() { EXPECT_TRUE(fieldlist_new(&list).ok()); }
  ~Fields() { fieldlist_free(list, Err()).ignore(); }
  FieldDesc* add(const char* name, uint32_t id, uint32_t flags) {
    FieldDesc* f = nullptr;
    EXPECT_TRUE(fieldlist_append_new(list, &f).ok());
    EXPECT_TRUE(field_set_name(f, name).ok());
    f->type = kTypeText;
    f->id = id;
    f->flags = flags;
    return f;
  }
};

struct Chain {
  WindowRecord* chain = nullptr;
  explicit Chain(TableDesc* fields) {
    EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
    chain->fields = fields;
  }
  ~Chain() { EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok()); }
  LayoutObject* add(FieldDesc* f, uint32_t flags) {
    const int32_t box[4] = {0, -20000, 100000, 0};
    LayoutObject* o = nullptr;
    EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, box, 0, &o, kObjLive, kObjHidden | kObjLive).ok());
    o->flags |= flags;
    o->field = f;
    o->field_id = f ? f->id : 0;
    o->field_name = f ? field_name(f) : "";
    return o;
  }
  LayoutObject* label(LayoutObject* of, const char* text) {
    const int32_t box[4] = {0, -20000, 100000, 0};
    LayoutObject* o = nullptr;
    EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, box, 0, &o, 0, kObjHidden).ok());
    EXPECT_TRUE(frame_set_text(o->frame, 0xFFF, text, long(std::strlen(text))).ok());
    of->partner = o;
    return o;
  }
};

constexpr uint32_t kPlain = kFieldStored | kFieldEditable;

TEST(ColumnApply, ObjectFlagsAreCopiedOnlyUnderTheirMaskAndOnlyWithFlag128) {
  struct Case {
    uint32_t before, value, mask, flags, after;
  };
  const Case cases[] = {
      {0x0003, 0x00C00000, 0x00C00000, kApplyObjectFlags, 0x00C00003},
      {0x00C00003, 0x00400000, 0x00C00000, kApplyObjectFlags, 0x00400003},
      {0x00C00003, 0x0, 0x00C00000, kApplyObjectFlags, 0x0003},
      // Bits of the value outside the mask are not the description's to set.
      {0x0003, 0x01200000, 0x00200000, kApplyObjectFlags, 0x00200003},
      // Without flag 128 the object's flags stay, whatever the mask says.
      {0x0003, 0x00C00000, 0x00C00000, kEditText3, 0x0003},
      {0x0003, 0x00C00000, 0x00C00000, 0, 0x0003},
  };
  for (const Case& c : cases) {
    Fields fields;
    FieldDesc* f = fields.add("Name", 0x1000101, kPlain);
    Chain ch(fields.list);
    LayoutObject* o = ch.add(f, 0);
    o->flags = c.before;
    ColumnDescription d;
    d.object_flags = c.value;
    d.object_mask = c.mask;
    ASSERT_TRUE(frame_apply_column(o, d, c.flags).ok());
    EXPECT_EQ(o->flags, c.after) << std::hex << c.before << " " << c.value << "/" << c.mask << " " << c.flags;
  }
}

TEST(ColumnApply, FieldFlagsTextsAndTheEditableBit) {
  Fields fields;
  FieldDesc* name = fields.add("Name", 0x1000101, kPlain | 0x800);
  FieldDesc* fixed = fields.add("Fixed", 0x1000102, kFieldStored | 0x800);
  Chain ch(fields.list);
  LayoutObject* on_name = ch.add(name, 0);
  LayoutObject* on_fixed = ch.add(fixed, 0x3);
  ColumnDescription d;
  d.edit.flag_value = 0x1000 | 0x4 | 0x2;  // 0x2 lies outside the mask
  d.edit.flag_mask = 0x1000 | 0x4 | 0x800;
  std::snprintf(d.edit.text3, sizeof d.edit.text3, "%s", "Red,Green");
  d.object_flags = 0x400000;
  d.object_mask = 0x400000;
  const uint32_t all = kEditFlags | kEditText3 | kApplyObjectFlags;
  ASSERT_TRUE(frame_apply_column(on_name, d, all).ok());
  EXPECT_EQ(name->flags, kPlain | 0x1000 | 0x4) << std::hex << name->flags;
  EXPECT_STREQ(name->text3.bytes(), "Red,Green");
  EXPECT_TRUE(on_name->flags & 0x400000);
  // A field that may not be edited is passed over, frame and all.
  ASSERT_TRUE(frame_apply_column(on_fixed, d, all).ok());
  EXPECT_EQ(fixed->flags, kFieldStored | 0x800u);
  EXPECT_TRUE(fixed->text3.empty());
  EXPECT_EQ(on_fixed->flags & 0x400000, 0u);
  // Unbound and null objects are no error.
  LayoutObject* unbound = ch.add(nullptr, 0x3);
  EXPECT_TRUE(frame_apply_column(unbound, d, all).ok());
  EXPECT_TRUE(frame_apply_column(nullptr, d, all).ok());
}

// An empty name takes the frame's caption (its label); with no caption the
// field keeps its name instead of losing it.  The stored name follows.
TEST(ColumnApply, AnEmptyNameTakesTheCaptionOrLeavesTheName) {
  Fields fields;
  FieldDesc* a = fields.add("Alpha", 0x1000101, kPlain);
  FieldDesc* b = fields.add("Beta", 0x1000102, kPlain);
  Chain ch(fields.list);
  LayoutObject* on_a = ch.add(a, 0);
  LayoutObject* on_b = ch.add(b, 0);
  ch.label(on_a, "Unit\tprice  ");
  ColumnDescription d;
  ASSERT_TRUE(frame_apply_column(on_a, d, kEditName | kEditFlags).ok());
  EXPECT_STREQ(field_name(a), "Unit price");
  EXPECT_EQ(on_a->field_name, "Unit price");
  ASSERT_TRUE(frame_apply_column(on_b, d, kEditName | kEditFlags).ok());
  EXPECT_STREQ(field_name(b), "Beta");
  std::snprintf(d.edit.name, sizeof d.edit.name, "%s", "Gamma");
  ASSERT_TRUE(frame_apply_column(on_b, d, kEditName).ok());
  EXPECT_STREQ(field_name(b), "Gamma");
  EXPECT_EQ(on_b->field_name, "Gamma");
}

// frames_apply_column reaches the selected bound frames only, and marks
// the layout changed.
TEST(ColumnApply, TheSelectedBoundFramesTakeIt) {
  Fields fields;
  FieldDesc* a = fields.add("Alpha", 0x1000101, kPlain);
  FieldDesc* b = fields.add("Beta", 0x1000102, kPlain);
  Chain ch(fields.list);
  LayoutObject* on_a = ch.add(a, kObjSelected);
  ch.add(b, 0);
  LayoutObject* unbound = ch.add(nullptr, kObjSelected);
  ch.chain->flags &= ~0x80u;
  ColumnDescription d;
  std::snprintf(d.edit.text3, sizeof d.edit.text3, "%s", "One,Two");
  d.object_flags = d.object_mask = 0x800000;
  ASSERT_TRUE(frames_apply_column(ch.chain, 0, d, uint32_t(kEditText3) | kApplyObjectFlags).ok());
  EXPECT_STREQ(a->text3.bytes(), "One,Two");
  EXPECT_TRUE(b->text3.empty());
  EXPECT_TRUE(on_a->flags & 0x800000);
  EXPECT_FALSE(unbound->flags & 0x800000);
  EXPECT_TRUE(ch.chain->flags & 0x80u) << "the layout is marked changed";
}

// The stock database's form designed: Item, Qty, Price, Bought, Sold,
// Total, Colour in tab order.
class Renumbering : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    open(make_stock_database("renumbering.qb1"));
    ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
    const LayoutEntry* entry = view_current_layout(w_->view);
    ASSERT_TRUE(entry && entry->chain);
    chain_ = static_cast<WindowRecord*>(entry->chain);
    for (LayoutObject* o = chain_->input_objects; o; o = o->next_input)
      if (o->field) frames_.push_back(o);
    ASSERT_EQ(frames_.size(), 7u);
  }
  void TearDown() override {
    caption_choices() = CaptionChoices();
    close_windows();
  }
  // Selects the frames at these places of the stock tab order.
  void select(const std::vector<int>& places) {
    ASSERT_TRUE(layout_clear_selection(chain_).ok());
    for (int p : places) ASSERT_TRUE(layout_toggle_object(chain_, frames_[size_t(p)]).ok());
  }
  std::string name(int place) const { return field_name(frames_[size_t(place)]->field); }
  void rename(int place, const char* to) { ASSERT_TRUE(field_set_name(frames_[size_t(place)]->field, to).ok()); }
  void reset_names() {
    for (size_t i = 0; i < frames_.size(); ++i) rename(int(i), stock_fields()[i].second);
  }
  WindowRecord* chain_ = nullptr;
  std::vector<LayoutObject*> frames_;
};

TEST_F(Renumbering, NamesGoInTabOrderFromTheBaseText) {
  struct Case {
    const char* base;
    bool numbered;
    std::vector<int> selected;
    std::vector<const char*> names;  // of the selected, in tab order
  };
  const Case cases[] = {
      {"Col7", true, {0, 1, 2}, {"Col7", "Col8", "Col9"}},
      {"Col7x", true, {1, 3}, {"Col7x", "Col8x"}},
      {"Col9", true, {0, 1}, {"Col9", "Col10"}},
      {"Col009", true, {0, 1}, {"Col009", "Col010"}},
      {"7up", true, {0, 1, 2}, {"7up", "8up", "9up"}},
      {"C99999999999999999999", true, {0, 1}, {"C99999999999999999999", "C100000000000000000000"}},
      {"Q2147483647", true, {0, 1}, {"Q2147483647", "Q2147483648"}},
      // Without digits, or not numbered, every frame asks for the same
      // name: the field names stay unique within the table.
      {"Name", true, {0, 1, 2}, {"Name", "Name_2", "Name_3"}},
      {"Col7", false, {0, 1}, {"Col7", "Col7_2"}},
      // The selection in tab order, not in the order it was made.
      {"Col1", true, {2, 0}, {"Col1", "Col2"}},
      // A name an unselected field holds is made unique.
      {"Qty", true, {0}, {"Qty_2"}},
  };
  for (const Case& c : cases) {
    reset_names();
    select(c.selected);
    Err e = frames_renumber_names(chain_, 0, c.base, c.numbered);
    ASSERT_TRUE(e.ok()) << e.text();
    std::vector<int> places = c.selected;
    std::sort(places.begin(), places.end());
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(name(places[i]), c.names[i]) << c.base << " place " << places[i];
      EXPECT_EQ(frames_[size_t(places[i])]->field_name, c.names[i]) << "the stored name follows";
    }
    EXPECT_EQ(name(6), "Colour") << "an unselected field keeps its name";
  }
}

// Names the selected fields hold and give up go where they are asked for:
// shifting names along, and swapping two.
TEST_F(Renumbering, NamesTheSelectionGivesUpAreTakenExactly) {
  reset_names();
  rename(0, "X");
  rename(1, "Col1");
  select({0, 1});
  ASSERT_TRUE(frames_renumber_names(chain_, 0, "Col1", true).ok());
  EXPECT_EQ(name(0), "Col1");
  EXPECT_EQ(name(1), "Col2");

  rename(0, "Col2");
  rename(1, "Col1");
  ASSERT_TRUE(frames_renumber_names(chain_, 0, "Col1", true).ok());
  EXPECT_EQ(name(0), "Col1");
  EXPECT_EQ(name(1), "Col2");

  rename(0, "Col2");
  rename(1, "Col3");
  rename(2, "Col1");
  select({0, 1, 2});
  ASSERT_TRUE(frames_renumber_names(chain_, 0, "Col1", true).ok());
  EXPECT_EQ(name(0), "Col1");
  EXPECT_EQ(name(1), "Col2");
  EXPECT_EQ(name(2), "Col3");
}

// A name too long for a field is refused before anything is renamed; a
// field that may not be edited keeps its name but still takes its number.
TEST_F(Renumbering, TooLongNamesAreRefusedAndFixedFieldsPassedOver) {
  reset_names();
  select({0, 1});
  const std::string long_base = std::string(252, 'n') + "999";  // the second would be 256 long
  Err e = frames_renumber_names(chain_, 0, long_base.c_str(), true);
  EXPECT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErLong");
  EXPECT_EQ(name(0), "Item");
  EXPECT_EQ(name(1), "Qty");
  // 255 characters are a name.
  const std::string longest = std::string(252, 'n') + "990";
  ASSERT_TRUE(frames_renumber_names(chain_, 0, longest.c_str(), true).ok());
  EXPECT_EQ(name(0), longest);

  reset_names();
  select({0, 1, 2});
  frames_[1]->field->flags &= ~uint32_t(kFieldEditable);
  ASSERT_TRUE(frames_renumber_names(chain_, 0, "Col7", true).ok());
  EXPECT_EQ(name(0), "Col7");
  EXPECT_EQ(name(1), "Qty");
  EXPECT_EQ(name(2), "Col9");
  frames_[1]->field->flags |= kFieldEditable;
}

// Renumbered and moved in the tab order, the designed form shows the new
// names, and with "showtabs" the new places.
TEST_F(Renumbering, TheDesignedFormShowsTheNewNamesAndPlaces) {
  static bool tabs = false;
  caption_choices().show_tabs = [] { return tabs; };
  caption_choices().show_formulae = [] { return false; };
  select({0, 1, 2});
  ASSERT_TRUE(frames_renumber_names(chain_, uint32_t(w_->handle), "Col7", true).ok());
  EXPECT_EQ(frames_[0]->frame->text, "Col7");
  EXPECT_EQ(frames_[1]->frame->text, "Col8");
  EXPECT_EQ(frames_[2]->frame->text, "Col9");
  // The three renamed frames after Bought and Sold.
  tabs = true;
  ASSERT_TRUE(dbview_renumber(w_, 2).ok());
  std::vector<std::string> order;
  for (LayoutObject* o = chain_->input_objects; o; o = o->next_input)
    if (o->field) order.push_back(field_name(o->field));
  EXPECT_EQ(order, (std::vector<std::string>{"Bought", "Sold", "Col7", "Col8", "Col9", "Total", "Colour"}));
  EXPECT_EQ(frames_[0]->frame->text, "3 text");
  EXPECT_EQ(frames_[3]->frame->text, "1 date/time");
  picture("renumbered_tabs.png");
  tabs = false;
  ASSERT_TRUE(frames_make_captions(chain_, uint32_t(w_->handle)).ok());
  picture("renumbered_design.png");
}

}  // namespace QB_FILE_NS
