// Searching a database window: the search view empties the frames for
// patterns, typed patterns are never stored into the record, a run shows
// the matching records (text by "Like", numbers by comparison), "NoCards"
// and "NullSrch" answered both ways, and "NoQuery" shows every record
// again.  Picture: winshots/search_result.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "host/base/bytes.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "host/services/upcalls.h"
#include "layouts/frames/field_focus.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/query_save.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/queries/search_steps.h"
#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/item_flags.h"
#include "catalogue/items/search_texts.h"
#include "render/graphics/desktop_services.h"
#include "storage/cursors/store_cursor.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

constexpr int kTab = 0x18A;  // the code the Tab key posts

class SearchWindow : public RecordWindowTest {
 public:
  SearchWindow() { answer_ = 0; }
  void SetUp() override {
    start_desktop();
    open(make_stock_database("search_window.qb1"));
  }
  // Types the pattern into the field's frame and moves on with Tab.
  void pattern(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    for (const char* p = text; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
    EXPECT_TRUE(key(kTab).ok());
  }
  // Pixels darker than mid grey right of x in a picture taken above: the
  // frames' outlines and texts.
  static int dark_pixels_right_of(const char* leaf, int x) {
    const QImage image((std::string(QB_WINSHOTS) + "/" + leaf).c_str());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int i = x; i < image.width(); ++i)
        if (qGray(image.pixel(i, y)) < 100) ++dark;
    return dark;
  }
};

TEST_F(SearchWindow, ATypedPatternShowsTheMatchingRecordsAndNoQueryAllAgain) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  EXPECT_EQ(w_->view_kind, 5);
  for (const char* f : {"Item", "Qty", "Colour"}) EXPECT_EQ(shown(f), "") << f;
  pattern("Item", "\"D*\"");
  EXPECT_EQ(shown("Item"), "\"D*\"") << "the pattern stays in its frame";
  Err e = dbview_run_search(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(shown("Total"), "120") << "formulas follow in the result";
  EXPECT_NE(view_active_query(w_->view), nullptr);
  picture("search_result.png");

  ASSERT_TRUE(dbview_reset_query(w_).ok());
  EXPECT_EQ(view_active_query(w_->view), nullptr);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(shown("Item"), "Lamp") << "the pattern typed was never stored";
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(shown("Item"), "Desk");
}

TEST_F(SearchWindow, TheCriteriaCountIsTheFieldsWithAPatternUpToTwo) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  EXPECT_EQ(search_criteria_count(w_), 0);
  pattern("Item", "\"D*\"");
  EXPECT_EQ(search_criteria_count(w_), 1);
  pattern("Qty", ">0");
  EXPECT_EQ(search_criteria_count(w_), 2);
  pattern("Colour", "Red");
  EXPECT_EQ(search_criteria_count(w_), 2) << "two are enough for \"and\" and \"or\"";
  EXPECT_EQ(search_criteria_count(nullptr), 0);
}

// The search window's Search button keeps the pattern still being typed
// and runs the search.
TEST_F(SearchWindow, TheSearchButtonRunsWhatIsTyped) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Colour")->frame, 0).ok());
  for (const char* p = "Red"; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
  picture("search_view.png");
  EXPECT_GT(dark_pixels_right_of("search_view.png", 150), 1000);
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[3] = 4;
  ev.word[4] = w_->handle;
  ev.word[5] = 8;
  int claimed = 0;
  Err e = dbwin_window_events(&ev, w_, &claimed);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_EQ(shown("Colour"), "Red");
}

TEST_F(SearchWindow, PatternsCompareByTheFieldsType) {
  struct Case {
    const char* field;
    const char* text;
    int32_t count;
    const char* first_item;
  };
  for (const Case& c : {Case{"Qty", ">2", 1, "Lamp"}, Case{"Qty", "1", 1, "Desk"}, Case{"Colour", "Blue", 1, "Desk"},
                        Case{"Item", "\"*a*\"", 1, "Lamp"}, Case{"Item", "desk", 1, "Desk"}, Case{"Qty", "<10", 2, "Lamp"}}) {
    ASSERT_TRUE(dbview_search_begin(w_).ok());
    pattern(c.field, c.text);
    Err e = dbview_run_search(w_);
    ASSERT_TRUE(e.ok()) << c.field << " " << c.text << ": " << e.text();
    EXPECT_EQ(count(), c.count) << c.field << " " << c.text;
    EXPECT_EQ(shown("Item"), c.first_item) << c.field << " " << c.text;
  }
  EXPECT_TRUE(questions_.empty());
}

TEST_F(SearchWindow, NothingMatchedAsksNoCards) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Item", "Chair");
  // Yes: another search, with the pattern kept.
  answer_ = 0;
  EXPECT_EQ(dbview_run_search(w_).status_code(), 1);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("No matching records"), std::string::npos) << questions_[0];
  EXPECT_EQ(w_->view_kind, 5);
  EXPECT_EQ(shown("Item"), "Chair");
  EXPECT_EQ(view_active_query(w_->view), nullptr);
  // No: the empty result is shown.
  answer_ = 1;
  ASSERT_TRUE(dbview_run_search(w_).ok());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 0);
  EXPECT_NE(view_active_query(w_->view), nullptr);
}

TEST_F(SearchWindow, NothingTypedAsksNullSrch) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  answer_ = 1;  // no: the view stays
  EXPECT_EQ(dbview_run_search(w_).status_code(), 1);
  EXPECT_EQ(w_->view_kind, 5);
  answer_ = 0;  // yes: every record, in entry order
  ASSERT_TRUE(dbview_run_search(w_).ok());
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(shown("Item"), "Lamp");
}

TEST_F(SearchWindow, APatternThatDoesNotCompileIsToldAndChangesNothing) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Qty", ">>");
  Err e = dbview_run_search(w_);
  EXPECT_TRUE(e.is_error());
  EXPECT_EQ(w_->view_kind, 5);
  EXPECT_EQ(view_active_query(w_->view), nullptr);
}

// A search kept: unnamed it must be named; named it is stored and found
// again after reopening; a copy takes the next free name of its stem.
TEST_F(SearchWindow, ASearchIsSavedAsANamedQuery) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  CatalogueItem* item = view_active_query(w_->view);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(view_query_save(w_, true).token(), "ErQuNoName");
  EXPECT_STREQ(view_query_save(w_, true).text(), "You must give the query a name before you can save it");
  ASSERT_TRUE(cat_item_set_name(item, "Blues").ok());
  Err e = view_query_save(w_, true);
  ASSERT_TRUE(e.ok()) << e.text();
  const CatalogueItem* stored = cat_find_item_by_name(w_->view->database, "Blues");
  ASSERT_NE(stored, nullptr);
  EXPECT_GE(stored->number, 0);
  e = view_query_save_as_copy(w_);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Blues 1"), nullptr);
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Blues"), nullptr);
  EXPECT_EQ(count(), 1) << "the view goes on showing the result";

  // Reopened, the stored queries are there.
  const std::string path = w_->view->file_name;
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  ASSERT_TRUE(dbwin_open_file(-1, path.c_str(), nullptr, true, &w_).ok());
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Blues"), nullptr);
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Blues 1"), nullptr);
}

// A query's search patterns as "field id|label|text", in stored order.
std::vector<std::string> stored_patterns(const CatalogueItem* item) {
  std::vector<std::string> out;
  SearchCursor cursor;
  cat_stream_cursor_init(item, 0, &cursor);
  uint32_t op = 0, options = 0;
  bool more = false;
  EXPECT_TRUE(cat_stream_next_text(item, 0, &op, &options, &cursor, &more).ok());
  for (bool found = more; found;) {
    SearchEntry e;
    EXPECT_TRUE(cat_search_next_entry(item, 0, &cursor, &e, &found).ok());
    if (found)
      out.push_back(std::to_string(e.kind) + "|" + e.label + "|" +
                    std::string(item->streams[0].data.bytes() + e.text_offset, size_t(e.text_length)));
  }
  return out;
}

// The patterns typed into the search window are the ones its query holds,
// and the ones read back from the file once the query is saved: the same
// fields, in input order, with the same texts; a frame left empty adds
// none.
TEST_F(SearchWindow, PatternsRoundTrip) {
  const std::pair<const char*, const char*> typed[] = {
      {"Item", "\"D*\""}, {"Qty", ">0"}, {"Price", "<= 120"}, {"Colour", "Blue"}};
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  std::vector<std::string> expected;
  for (const auto& [field, text] : typed) {
    pattern(field, text);
    char label[256];
    field_qualified_name(frame_of(field)->field, label, sizeof label);
    expected.push_back(std::to_string(frame_of(field)->field->id) + "|" + label + "|" + text);
  }
  for (const auto& [field, text] : typed) EXPECT_EQ(shown(field), text) << field;
  ASSERT_TRUE(dbview_run_search(w_).ok());
  EXPECT_EQ(count(), 1);
  CatalogueItem* item = view_active_query(w_->view);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(stored_patterns(item), expected);
  ASSERT_TRUE(cat_item_set_name(item, "Patterns").ok());
  ASSERT_TRUE(view_query_save(w_, true).ok());

  const std::string path = w_->view->file_name;
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  ASSERT_TRUE(dbwin_open_file(-1, path.c_str(), nullptr, true, &w_).ok());
  const CatalogueItem* stored = cat_find_item_by_name(w_->view->database, "Patterns");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored_patterns(stored), expected);
}

int g_imports = 0;

// Dropping the database's own file onto its window does nothing: nothing
// is imported, nothing asked, the record shown and the file stay as they
// were.
TEST_F(SearchWindow, ItsOwnFileDroppedOnItDoesNothing) {
  const std::string path = w_->view->file_name;
  const std::string before = shown("Item");
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(dbwin_open_file(-1, path.c_str(), nullptr, true, &w_).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  const UpperHooks old = upper();
  UpperHooks counting = old;
  counting.import_file = [](int32_t, int32_t, const char*) {
    ++g_imports;
    return Err();
  };
  set_upper_hooks(counting);
  g_imports = 0;
  WimpEvent drop{};
  drop.word[0] = wimp::kUserMessage;
  int32_t* m = drop.word + 1;
  m[wimp::kMsgAction] = wimp::kActionDataLoad;
  m[wimp::kMsgData] = int32_t(w_->handle);
  m[wimp::kMsgData + 5] = 0xC27;  // the file type
  std::strncpy(reinterpret_cast<char*>(m) + 44, path.c_str(), 252 - 44 - 1);
  m[wimp::kMsgSize] = int32_t((44 + path.size() + 1 + 3) & ~size_t(3));
  int claimed = 0;
  Err e = dbwin_window_events(&drop, w_, &claimed);
  set_upper_hooks(old);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(g_imports, 0);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(shown("Item"), before);
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bytes);
}

// The records in the order the view shows them, by one field.
std::vector<std::string> column(SearchWindow& t, DocumentWindow* w, const char* field) {
  std::vector<std::string> out;
  EXPECT_TRUE(dbwin_refresh(w, kMoveFirst).ok());
  for (int i = 0; i < t.count(); ++i) {
    out.push_back(t.shown(field));
    EXPECT_TRUE(dbwin_refresh(w, kMoveNext).ok());
  }
  return out;
}

TEST_F(SearchWindow, SortsOrderTheRecordsAndKeepASearch) {
  using Items = std::vector<std::string>;
  EXPECT_STREQ(wimp_get_icon_text(w_->handle, 10), "Unsorted");
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Item")->field, false}}).ok());
  EXPECT_EQ(column(*this, w_, "Item"), (Items{"Desk", "Lamp"}));
  EXPECT_STREQ(wimp_get_icon_text(w_->handle, 10), "Sorted");
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Qty")->field, true}}).ok());
  EXPECT_EQ(column(*this, w_, "Item"), (Items{"Lamp", "Desk"}));
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Price")->field, true}}).ok());
  EXPECT_EQ(column(*this, w_, "Item"), (Items{"Desk", "Lamp"}));
  // A search, then a sort of what it found: the search stays.
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Red");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(dbview_run_sort(w_, {SortKey{frame_of("Item")->field, true}}).ok());
  EXPECT_EQ(column(*this, w_, "Item"), (Items{"Lamp"}));
  // No key: "NullSrch"; yes shows every record in entry order.
  answer_ = 0;
  ASSERT_TRUE(dbview_run_sort(w_, {}).ok());
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_EQ(column(*this, w_, "Item"), (Items{"Lamp", "Desk"}));
  EXPECT_STREQ(wimp_get_icon_text(w_->handle, 10), "Unsorted");
}

// A click in the middle of the field's frame, as the window gets it.
int click_frame(DocumentWindow* w, LayoutObject* o, int32_t buttons) {
  int32_t box[4];
  layout_box_to_window(w->view->first_chain, o->box, w->scale, box);
  WindowState s;
  EXPECT_FALSE(wimp_get_window_state(w->handle, &s));
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[1] = s.visible[0] + (box[0] + box[2]) / 2 - s.scroll_x;
  ev.word[2] = s.visible[3] + (box[1] + box[3]) / 2 - s.scroll_y;
  ev.word[3] = buttons;
  ev.word[4] = w->handle;
  ev.word[5] = -1;
  int claimed = 0;
  Err e = dbwin_window_events(&ev, w, &claimed);
  EXPECT_TRUE(e.ok()) << e.text();
  return claimed;
}

// The sort view: clicks step a frame's key (place, direction, none), the
// later keys move up, and its Sort button sorts by what the frames show.
TEST_F(SearchWindow, TheSortViewTakesKeysByClicks) {
  ASSERT_TRUE(dbview_sort_begin(w_).ok());
  EXPECT_EQ(w_->view_kind, 4);
  for (const char* f : {"Item", "Qty", "Sold"}) EXPECT_EQ(shown(f), "") << f;
  LayoutObject* item = frame_of("Item");
  LayoutObject* qty = frame_of("Qty");
  LayoutObject* sold = frame_of("Sold");
  EXPECT_EQ(click_frame(w_, qty, 4), 1);
  EXPECT_EQ(shown("Qty"), "1 1-9");
  click_frame(w_, item, 4);
  EXPECT_EQ(shown("Item"), "2 A-Z");
  click_frame(w_, sold, 4);
  EXPECT_EQ(shown("Sold"), "3N");
  click_frame(w_, qty, 4);
  EXPECT_EQ(shown("Qty"), "1 9-1");
  click_frame(w_, qty, 4);  // unsorted: the others move up
  EXPECT_EQ(shown("Qty"), "");
  EXPECT_EQ(shown("Item"), "1 A-Z");
  EXPECT_EQ(shown("Sold"), "2N");
  const std::vector<SortKey> keys = sort_view_keys(w_);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].field, item->field);
  EXPECT_FALSE(keys[0].descending);
  picture("sort_view.png");
  // The frames are painted, beside the tool column as in the search view.
  EXPECT_GT(dark_pixels_right_of("sort_view.png", 150), 1000);
  // The window's Sort button.
  WimpEvent ev;
  ev.word[0] = wimp::kMouseClick;
  ev.word[3] = 4;
  ev.word[4] = w_->handle;
  ev.word[5] = 1;
  int claimed = 0;
  Err e = dbwin_window_events(&ev, w_, &claimed);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(column(*this, w_, "Item"), (std::vector<std::string>{"Desk", "Lamp"}));
}

// The record views answer the focus layer: a step puts the caret into the
// frame it reaches, and in the search view the frames bound to fields
// take patterns (a Formula's too).
TEST_F(SearchWindow, AFocusStepPutsTheCaretInTheFrameItReaches) {
  LayoutFrame* to = nullptr;
  bool moved = false;
  Err e = layout_field_move(w_->view->first_chain, frame_of("Item")->frame, uint32_t(w_->handle), kFocusKeyTab,
                            false, &to, &moved);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(moved);
  EXPECT_EQ(to, frame_of("Qty")->frame);
  EXPECT_EQ(texted_state().frame, to);
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  EXPECT_TRUE(layout_field_is_enabled(frame_of("Total"), true));
}


// The records a search found are the table's own: a value typed into one
// is stored into the table and read back after reopening.
TEST_F(SearchWindow, ARecordASearchFoundTakesTypingAndIsStored) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_EQ(count(), 1);
  ASSERT_EQ(shown("Item"), "Desk");
  EXPECT_TRUE(layout_field_is_enabled(frame_of("Qty"), true));

  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
  EXPECT_TRUE(key(kKeyCtrlA).ok());
  for (const char* p = "9"; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
  EXPECT_EQ(shown("Qty"), "9");
  EXPECT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(shown("Qty"), "9");
  EXPECT_EQ(shown("Total"), "1080") << "the formula follows in the result";
  for (int i = 0; i < 6 && texted_state().frame; ++i) EXPECT_TRUE(key(kKeyReturn).ok());
  EXPECT_EQ(w_->view->editing, 0);
  EXPECT_EQ(count(), 1) << "the record still matches";
  EXPECT_TRUE(questions_.empty());
  const std::string path = w_->view->file_name;
  ASSERT_TRUE(dbwin_close(w_, Err()).ok());
  w_ = nullptr;
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path + " Stock");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Desk\t9\t120"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Lamp\t3\t2.5"), std::string::npos) << r.out;
}


// A result that cannot be written (here marked so, as a grouped or
// DISTINCT result is) refuses typing in the system's words and keeps
// showing the record's values.
TEST_F(SearchWindow, AResultThatCannotBeWrittenSaysSoWhenTypedInto) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  CatalogueItem* item = view_active_query(w_->view);
  ASSERT_NE(item, nullptr);
  item->flags |= kItemNotUpdatable;
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Qty")->frame, 0).ok());
  WimpEvent ev;
  ev.word[0] = wimp::kKeyPressed;
  ev.word[7] = '9';
  int claimed = 0;
  Err e = dbwin_window_events(&ev, w_, &claimed);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Unable to update this recordset");
  EXPECT_EQ(shown("Qty"), "1") << "what was typed is not kept";
  EXPECT_EQ(w_->view->editing, 0);
  EXPECT_FALSE(frame_of("Qty")->flags & 0x80000) << "nothing pending";
}


// A found record changed so that it no longer matches is stored all the
// same; the window stays on a record of the result.
TEST_F(SearchWindow, AFoundRecordChangedOutOfTheSearchIsStored) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  ASSERT_TRUE(dbview_run_search(w_).ok());
  ASSERT_TRUE(texted_set_caret(w_, frame_of("Colour")->frame, 0).ok());
  EXPECT_TRUE(key(kKeyCtrlA).ok());
  for (const char* p = "Green"; *p; ++p) EXPECT_TRUE(key(static_cast<unsigned char>(*p)).ok());
  ASSERT_TRUE(dbwin_store_edited_record(w_, 1, 0, 0).ok());
  EXPECT_EQ(w_->view->editing, 0);
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveLast).ok());
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(shown("Colour"), "Green");
}

// The search window's And (icon 2) and Or (icon 3) run what is typed
// joined to the search in force: And narrows it, Or widens it, each step
// taking the whole search before it as one side (left to right).  They
// are shaded while no search is in force.
TEST_F(SearchWindow, AndAndOrJoinWhatIsTypedToTheSearchInForce) {
  struct Step {
    const char* field;
    const char* text;
    int32_t button;  // 1 Search, 2 And, 3 Or
    int32_t count;
    const char* first_item;
  };
  struct Case {
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {{{"Item", "Lamp", 1, 1, "Lamp"}, {"Colour", "Blue", 3, 2, "Lamp"}}},
      {{{"Qty", "<10", 1, 2, "Lamp"}, {"Colour", "Blue", 2, 1, "Desk"}}},
      {{{"Item", "Lamp", 1, 1, "Lamp"}, {"Colour", "Blue", 3, 2, "Lamp"}, {"Qty", "1", 2, 1, "Desk"}}},
      {{{"Colour", "Red", 1, 1, "Lamp"}, {"Qty", ">2", 2, 1, "Lamp"}, {"Item", "Desk", 3, 2, "Lamp"}}},
  };
  auto shaded = [this](int32_t icon) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w_->handle, icon, block).ok());
    return (get_le32(block + 16) & (1u << 22)) != 0;
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dbview_reset_query(w_).ok());
    int step = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(std::to_string(step++) + ": " + s.field + " " + s.text);
      ASSERT_TRUE(dbview_search_begin(w_).ok());
      EXPECT_EQ(shaded(2), view_active_query(w_->view) == nullptr);
      EXPECT_EQ(shaded(3), view_active_query(w_->view) == nullptr);
      pattern(s.field, s.text);
      Err e = click_icon(s.button);
      ASSERT_TRUE(e.ok()) << e.text();
      EXPECT_EQ(w_->view_kind, 1);
      EXPECT_EQ(count(), s.count);
      EXPECT_EQ(shown("Item"), s.first_item);
    }
  }
  picture("search_or_result.png");
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// And with nothing matching asks as any search does; without a search in
// force And and Or search as the Search button does.
TEST_F(SearchWindow, AndWithNothingInCommonAsksNoCards) {
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Item", "Lamp");
  ASSERT_TRUE(click_icon(3).ok());
  EXPECT_EQ(count(), 1) << "no search before: Or searches alone";
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  pattern("Colour", "Blue");
  answer_ = 1;  // No: the empty result shows
  ASSERT_TRUE(click_icon(2).ok());
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 0);
}

// "Next step" shows the steps of the search in force one by one in the
// search window's frames (the first again after the last); Search then
// runs the step shown.  Without a search in force it is shaded and a press
// only rings the bell.
TEST_F(SearchWindow, NextStepShowsTheStepsOfTheSearchInForceInTurn) {
  auto shaded = [this](int32_t icon) {
    uint8_t block[32];
    EXPECT_TRUE(wimp_get_icon_state(w_->handle, icon, block).ok());
    return (get_le32(block + 16) & (1u << 22)) != 0;
  };
  auto frames = [this] { return shown("Item") + "|" + shown("Qty") + "|" + shown("Colour"); };
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  EXPECT_TRUE(shaded(7)) << "no search in force";
  pattern("Item", "Lamp");
  const int beeps = record_view_beeps();
  ASSERT_TRUE(dbview_search_step(w_, kSearchStepNext).ok());
  EXPECT_EQ(record_view_beeps(), beeps + 1);
  EXPECT_EQ(frames(), "Lamp||") << "what was typed stays";
  ASSERT_TRUE(click_icon(1).ok());
  EXPECT_EQ(dbview_search_steps(w_), 1);

  // Three steps: Lamp, or Blue, and Qty 1.
  const std::pair<const char*, const char*> more[] = {{"Colour", "Blue"}, {"Qty", "1"}};
  const int32_t buttons[] = {3, 2};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(dbview_search_begin(w_).ok());
    pattern(more[i].first, more[i].second);
    ASSERT_TRUE(click_icon(buttons[i]).ok());
  }
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(dbview_search_steps(w_), 3);

  ASSERT_TRUE(dbview_search_begin(w_).ok());
  EXPECT_FALSE(shaded(7));
  const char* const expected[] = {"Lamp||", "||Blue", "|1|", "Lamp||", "||Blue"};
  for (const char* e : expected) {
    SCOPED_TRACE(e);
    Err err = click_icon(7);
    ASSERT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(w_->view_kind, 5) << "the window stays a search window";
    EXPECT_EQ(frames(), e);
  }
  picture("search_next_step.png");
  // A step the search does not hold changes nothing.
  EXPECT_TRUE(dbview_search_step(w_, 3).ok());
  EXPECT_EQ(frames(), "||Blue");
  // Search runs the step shown: Blue alone finds the desk.
  ASSERT_TRUE(click_icon(1).ok());
  EXPECT_EQ(w_->view_kind, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(shown("Item"), "Desk");
  EXPECT_EQ(dbview_search_steps(w_), 1) << "a new search in force";
  ASSERT_TRUE(dbview_search_begin(w_).ok());
  ASSERT_TRUE(click_icon(7).ok());
  EXPECT_EQ(frames(), "||Blue") << "stepping starts again at the new search's first step";
  // Outside the search view nothing changes.
  ASSERT_TRUE(dbview_reset_query(w_).ok());
  EXPECT_TRUE(dbview_search_step(w_, 0).ok());
  EXPECT_EQ(shown("Item"), "Lamp");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
