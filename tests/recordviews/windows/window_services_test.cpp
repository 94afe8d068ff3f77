// What the record views do for the database windows' buttons: the record
// window's Subset button switches a search's records off and on again,
// the query windows' action buttons run the search or sort shown, the list
// bar finds the record of a row past a new record's row, a layout being
// designed shows what each frame stands for, and pasted frames take the
// layout's fields by name only when the layout shows their table.
// Pictures: winshots/subset_off.png, winshots/design_captions.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "host/services/upcalls.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_captions.h"
#include "recordviews/frames/layout_join.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/windows/window_service_calls.h"
#include "recordsets/cursors/query_cursor.h"
#include "storage/cursors/record_cursor.h"
#include "render/graphics/desktop_services.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int kTab = 0x18A;  // the code the Tab key posts
constexpr uint32_t kShaded = 1u << 22, kSelected = 1u << 21;

class WindowServicesTest : public RecordWindowTest {
 public:
  WindowServicesTest() { answer_ = 0; }
  void SetUp() override {
    start_desktop();
    open(make_stock_database("window_services.qb1"));
  }
  void TearDown() override {
    caption_choices() = CaptionChoices();
    close_windows();
  }
  static LayoutObject* frame_in(WindowRecord* chain, const char* field) {
    for (WindowRecord* r = chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (o->field && std::strcmp(field_name(o->field), field) == 0) return o;
    ADD_FAILURE() << field;
    return nullptr;
  }
  // The text of the label left of the field's frame (the stock layout's
  // labels stand in the same row).
  std::string label_of(const char* field) {
    const LayoutObject* f = frame_of(field);
    for (WindowRecord* r = w_->view->first_chain; r; r = r->next)
      for (LayoutObject* o = r->objects; o; o = o->next)
        if (!o->field && o->box[1] == f->box[1] && o->box[2] <= f->box[0]) return o->frame->text;
    return "(none)";
  }
  void pattern(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    for (const char* p = text; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
    EXPECT_TRUE(key(kTab).ok());
  }
  uint32_t icon_flags(int32_t icon) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w_->handle, icon, block).ok());
    return get_le32(block + 16);
  }
};

// After a search the Subset button (icon 14) is selected; a click shows
// every record with the search kept, a second click the found records.
TEST_F(WindowServicesTest, TheSubsetButtonSwitchesASearchOffAndOn) {
  EXPECT_TRUE(icon_flags(14) & kShaded) << "no search, nothing to switch";
  EXPECT_EQ(w_->view->subset, 0);
  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(count(), 2) << "without a search the click changes nothing";

  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Item", "\"D*\"");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(w_->view->subset, 1);
  EXPECT_EQ(label_of("Item"), "Item") << "the search view leaves the labels alone";
  EXPECT_EQ(icon_flags(14) & (kShaded | kSelected), kSelected);

  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(w_->view->subset, 0);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(view_active_query(w_->view), nullptr);
  EXPECT_NE(w_->view->query, nullptr) << "the search is kept for the next click";
  EXPECT_EQ(icon_flags(14) & (kShaded | kSelected), 0u);
  picture("subset_off.png");

  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(w_->view->subset, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(icon_flags(14) & (kShaded | kSelected), kSelected);

  // "NoQuery" lets the search go, switched on or off.
  ASSERT_TRUE(click_icon(14).ok());
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  EXPECT_EQ(w_->view->query, nullptr);
  EXPECT_EQ(w_->view->subset, 0);
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(icon_flags(14) & kShaded);
}

// In the list the rows follow the switch.
TEST_F(WindowServicesTest, AListShowsTheRowsOfWhatIsSwitchedOn) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(dbwin_switch_show(w_, 2).ok());
  ASSERT_EQ(w_->view_kind, 2);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(w_->list.rows, 1);
  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(w_->list.rows, 2);
  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(w_->list.rows, 1);
}

// A value typed into the record is stored before the switch, not lost.
TEST_F(WindowServicesTest, AnEditIsStoredBeforeTheSubsetSwitches) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Item", "\"D*\"");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(click_icon(14).ok());
  ASSERT_EQ(shown("Item"), "Lamp");
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
  EXPECT_TRUE(key('9').ok());
  ASSERT_EQ(shown("Qty"), "93");
  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(w_->view->subset, 1);
  EXPECT_EQ(w_->view->editing, 0);
  EXPECT_EQ(shown("Item"), "Desk");
  ASSERT_TRUE(click_icon(14).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Qty"), "93");
  EXPECT_EQ(shown("Total"), "232.5") << "its formula follows";
}

// Switching the subset on opens the search's records before the table's
// cursor goes: when they cannot be opened the window keeps its cursor, its
// place and its flag, and shows what it showed.
TEST_F(WindowServicesTest, AFailedSwitchKeepsTheCursorTheWindowReads) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Item", "\"D*\"");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(click_icon(14).ok());
  ASSERT_EQ(w_->view->subset, 0);
  ASSERT_TRUE(dbwin_update(w_, kMoveNext, 0, 1, 0).ok());
  const std::string item = shown("Item");
  void* const cursor = w_->view->cursor;
  ASSERT_NE(cursor, nullptr);
  cursor_set_query_opener([](TableDesc*, RecordBuffer*, int32_t, RecordCursor** out) {
    *out = nullptr;
    return err_make(1, "ErNoMem");
  });
  const Err failed = dbview_toggle_subset(w_);
  cursor_set_query_opener(recordset_open_cursor);
  EXPECT_TRUE(failed.is_error());
  EXPECT_EQ(w_->view->subset, 0);
  EXPECT_EQ(w_->view->cursor, cursor) << "the old cursor stays";
  ASSERT_TRUE(dbwin_update(w_, kMoveCurrent, 0, 1, 0).ok());
  EXPECT_EQ(shown("Item"), item) << "and its place";
  // The opener back, the switch works and the new cursor replaces the old.
  ASSERT_TRUE(dbview_toggle_subset(w_).ok());
  EXPECT_EQ(w_->view->subset, 1);
  EXPECT_NE(w_->view->cursor, nullptr);
  EXPECT_EQ(shown("Item"), "Desk");
}

// Deleting everything under a search asks about the subset, and a "no"
// deletes nothing; with the subset switched off it asks about the table.
TEST_F(WindowServicesTest, DeletingAllAsksAboutWhatTheWindowShows) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Red");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  answer_ = 1;
  ASSERT_TRUE(dbwin_delete_all(w_).ok());
  ASSERT_TRUE(dbview_toggle_subset(w_).ok());
  ASSERT_TRUE(dbwin_delete_all(w_).ok());
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0], "Are you sure you want to delete all the records in the subset?");
  EXPECT_EQ(questions_[1], "Are you sure you want to delete all the records in this table?");
  EXPECT_EQ(count(), 2);
}

// The search window's Search button (icon 1, action 0) keeps the pattern
// being typed and runs it; the sort window's Apply (icon 3) sorts by the
// keys its frames show.
TEST_F(WindowServicesTest, TheActionButtonsRunTheSearchAndTheSort) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Colour")->frame, 0).ok());
  for (const char* p = "Blue"; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
  ASSERT_TRUE(click_icon(1).ok());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_FALSE(wimp_icon_is_selected(w_->handle, 1));
  ASSERT_TRUE(dbview_reset_query(w_).ok());

  ASSERT_TRUE(dbview_sort_begin(w_).ok());
  ASSERT_TRUE(sort_view_click(w_, frame_of("Item")).ok());
  ASSERT_TRUE(click_icon(3).ok());
  EXPECT_EQ(w_->view_kind, 1);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown("Item"), "Desk") << "A-Z: Desk before Lamp";
  EXPECT_STREQ(wimp_get_icon_text(w_->handle, 10), "Sorted");

  // A button that runs nothing in this view changes nothing.
  ASSERT_TRUE(dbview_query_action(w_, 2).ok());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(shown("Item"), "Desk");
}

// The sort window marks fields (window mode 0x400, turned on when it
// opens); turning marking on numbers the keys its frames show again from 1
// in their order, and leaves alone a frame whose text is no key.
TEST_F(WindowServicesTest, FieldMarkingNumbersTheSortKeysAgain) {
  ASSERT_TRUE(dbview_sort_begin(w_).ok());
  WindowRecord* chain = w_->view->first_chain;
  EXPECT_TRUE(chain->flags & kModeMarking) << "the sort window marks fields";
  ASSERT_TRUE(sort_view_click(w_, frame_of("Colour")).ok());
  ASSERT_TRUE(sort_view_click(w_, frame_of("Colour")).ok());  // descending
  ASSERT_TRUE(sort_view_click(w_, frame_of("Item")).ok());
  EXPECT_EQ(shown("Colour"), "1 Z-A");
  EXPECT_EQ(shown("Item"), "2 A-Z");
  // Places with a gap and a value that only looks like a number.
  const struct {
    const char* field;
    const char* text;
    const char* after;
  } cases[] = {{"Colour", "7 Z-A", "2 Z-A"}, {"Item", "3 A-Z", "1 A-Z"}, {"Qty", "42", "42"}};
  for (const auto& c : cases)
    ASSERT_TRUE(frame_update_if_changed(frame_of(c.field)->frame, kValueText, c.text, long(std::strlen(c.text)),
                                        uint32_t(w_->handle))
                    .ok());
  ASSERT_TRUE(dbwin_set_mode(chain, 0, kModeMarking, uint32_t(w_->handle)).ok());
  ASSERT_TRUE(dbwin_set_mode(chain, kModeMarking, kModeMarking, uint32_t(w_->handle)).ok());
  for (const auto& c : cases) EXPECT_EQ(shown(c.field), c.after) << c.field;
  EXPECT_FALSE(chain->flags & 0x80) << "the refresh reports no change of the record";
}

TEST(ListRecordAt, RowsAfterANewRecordsRowStandOneRecordOn) {
  struct Case {
    int32_t rows, new_row, row, record;
  };
  const Case cases[] = {
      {5, -1, 0, 0}, {5, -1, 4, 4}, {5, -1, 5, -1}, {5, -1, -1, -1},
      {5, 2, 1, 1},  {5, 2, 2, -1}, {5, 2, 3, 2},   {5, 2, 5, 4},   {5, 2, 6, -1}, {0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    DocumentWindow w;
    w.list.rows = c.rows;
    w.list.new_row = c.new_row;
    int32_t record = 99;
    ASSERT_TRUE(dbview_list_record_at(&w, c.row, &record).ok());
    EXPECT_EQ(record, c.record) << c.rows << " " << c.new_row << " " << c.row;
  }
}

// Designing the layout: each frame shows its place and type, a Formula its
// expression; with "showtabs" off the fields' names; an unbound frame says
// so.
TEST_F(WindowServicesTest, ADesignedLayoutShowsWhatEachFrameStandsFor) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  const LayoutEntry* e = view_current_layout(w_->view);
  ASSERT_TRUE(e && e->chain);
  auto* chain = static_cast<WindowRecord*>(e->chain);
  struct Case {
    const char* field;
    const char* tabs;
    const char* names;
  };
  const Case cases[] = {
      {"Item", "1 text", "Item"},       {"Qty", "2 integer", "Qty"},
      {"Price", "3 real", "Price"},     {"Total", "'Qty' * 'Price'", "'Qty' * 'Price'"},
      {"Colour", "6 text", "Colour"},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_in(chain, c.field)->frame->text, c.tabs) << c.field;
  picture("design_captions.png");

  static bool tabs, formulae;  // read by the choices below; set afresh for each run
  tabs = formulae = true;
  caption_choices().show_tabs = [] { return tabs; };
  caption_choices().show_formulae = [] { return formulae; };
  tabs = false;
  ASSERT_TRUE(frames_make_captions(chain, 0).ok());
  for (const Case& c : cases) EXPECT_EQ(frame_in(chain, c.field)->frame->text, c.names) << c.field;
  formulae = false;
  ASSERT_TRUE(frames_make_captions(chain, 0).ok());
  EXPECT_EQ(frame_in(chain, "Total")->frame->text, "Total");
  tabs = true;
  ASSERT_TRUE(frames_make_captions(chain, 0).ok());
  EXPECT_EQ(frame_in(chain, "Total")->frame->text, "6 formula");
  EXPECT_EQ(frame_in(chain, "Colour")->frame->text, "7 text");
  // Unbound (its field gone from the table), the frame says so.
  LayoutObject* item = frame_in(chain, "Item");
  FieldDesc* field = item->field;
  const uint32_t id = item->field_id;
  const std::string name = item->field_name;
  item->field = nullptr;
  item->field_id = 0;
  item->field_name = "Gone";
  ASSERT_TRUE(frames_make_captions(chain, 0).ok());
  EXPECT_EQ(item->frame->text, "Unbound");
  // A frame that lost only its binding finds its field again by its id.
  item->field_id = id;
  item->field_name = name;
  ASSERT_TRUE(frames_make_captions(chain, 0).ok());
  EXPECT_EQ(item->field, field);
  EXPECT_EQ(item->frame->text, "1 text");
  item->field = field;
  // A summary of another field: the summary's format around that field's
  // name.
  struct Summary {
    uint32_t bits;
    const char* caption;
  };
  FieldDesc* price = frame_in(chain, "Price")->field;
  const uint32_t flags = price->flags;
  FieldDesc* const source = price->source;
  for (const Summary& c : {Summary{0x100, "Sum(Qty)"}, Summary{0x300, "Average(Qty)"}, Summary{0x600, "Group By(Qty)"}}) {
    price->flags = (flags & ~0x700u) | c.bits;
    price->source = frame_in(chain, "Qty")->field;
    ASSERT_TRUE(frames_make_captions(chain, 0).ok());
    EXPECT_EQ(frame_in(chain, "Price")->frame->text, c.caption);
  }
  price->flags = flags;
  price->source = source;
  // Browsing again, the frames show the record's values.
  ASSERT_TRUE(dbwin_switch_show(w_, 1).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Total"), "7.5");
}

// A frame copied and pasted with Ctrl in the designed layout takes the
// field of its name again, and every caption follows: the new frame stands
// last in the input order.
TEST_F(WindowServicesTest, APastedFrameTakesItsFieldAndACaption) {
  ASSERT_TRUE(dbwin_switch_show(w_, 0).ok());
  auto* chain = static_cast<WindowRecord*>(view_current_layout(w_->view)->chain);
  LayoutObject* item = frame_in(chain, "Item");
  item->flags |= kObjSelected;
  ASSERT_TRUE(layout_copy_selection(chain).ok());
  item->flags &= ~kObjSelected;
  keyboard_set_down(HostKey::kCtrl, true);
  Err e = layout_paste_at(chain, 140000, -260000);
  keyboard_release_all();
  ASSERT_TRUE(e.ok()) << e.text();
  LayoutObject* pasted = nullptr;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->input_objects; o; o = o->next_input)
      if (o != item && o->field == item->field) pasted = o;
  ASSERT_NE(pasted, nullptr) << "bound to the layout's own Item field";
  EXPECT_EQ(pasted->frame->text, "7 text");
  EXPECT_EQ(item->frame->text, "1 text");
}

// Frames copied from a layout of a table bind to the layout's fields by
// name only when the layout shows that table.
TEST_F(WindowServicesTest, AJoinIsThereForTheLayoutsOwnTableOnly) {
  WindowRecord* chain = w_->view->first_chain;
  ASSERT_NE(chain, nullptr);
  const int32_t own = chain->fields->table_number;
  EXPECT_TRUE(fieldlist_shows_table(chain->fields, own));
  EXPECT_TRUE(frames_join_for_window(chain, chain->database, own).ok());
  for (int32_t other : {own + 1, -1}) {
    Err e = frames_join_for_window(chain, chain->database, other);
    EXPECT_FALSE(e.ok()) << other;
    EXPECT_NE(std::string(e.text()).find("not shown in this layout"), std::string::npos) << e.text();
  }
}


// A value typed and not yet committed when the layout goes into design is
// not lost under the captions: the record is stored first, and a "SaveCard"
// answered Cancel keeps the window as it is.
TEST_F(WindowServicesTest, ARecordBeingEditedIsStoredBeforeTheViewKindChanges) {
  const RecordChoices saved = record_choices();
  record_choices().prompt_record = [] { return true; };
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
  EXPECT_TRUE(key(1).ok());  // Ctrl+A
  EXPECT_TRUE(key('6').ok());
  ASSERT_EQ(shown("Qty"), "6");
  answer_ = 2;  // Cancel
  EXPECT_EQ(dbwin_switch_show(w_, 0).status_code(), 1);
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(w_->view->editing, 1);
  EXPECT_EQ(shown("Qty"), "6");
  answer_ = 0;  // Save
  Err e = dbwin_switch_show(w_, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 0);
  EXPECT_EQ(questions_.size(), 2u);
  e = dbwin_switch_show(w_, 1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(shown("Qty"), "6");
  EXPECT_EQ(shown("Total"), "15");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(shown("Qty"), "6");
  record_choices() = saved;
}

}  // namespace QB_FILE_NS
