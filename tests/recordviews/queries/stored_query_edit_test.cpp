// A stored query opened from the Queries list in the SQL window: the
// editor's Save (F3, its tool button, "Save" to the close question) and a
// Run of a changed statement store the statement back into the stored
// query, replacing its text and compiled form as an edited copy is stored;
// a statement that does not compile is refused and nothing changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "desktop/core/handlers.h"
#include "desktop/widgets/message_box.h"
#include "language/compiler/compile_context.h"
#include "language/windows/script_editor.h"
#include "platform/clock.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/stored_query_views.h"
#include "stock_database.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "support/record_window_fixture.h"

namespace QB_FILE_NS {

constexpr int32_t kF3 = 0x183, kEscape = 0x1B;

// The save question's button to press once the box is up ("query_dcs":
// Save 1, Cancel 2, Discard 3).
int32_t g_button = -1;
Err press_when_idle(void*, uint32_t* due) {
  *due = clock_tick_ms() + 1000000;
  if (g_button >= 0 && dbox_window()) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = int32_t(dbox_window());
    e.word[5] = g_button;
    g_button = -1;
    wimp_dispatch_event(&e);
  }
  return Err();
}

class StoredQueryEdit : public RecordWindowTest {
 public:
  void SetUp() override {
    start_desktop();
    path_ = make_stock_database("stored_query_edit.qb1");
    desks_ = store_query("Desks", "Select * From Stock Where Item = 'Desk'");
    open(path_);
  }

  // A stored query written into the file, as a user's first save does.
  int32_t store_query(const char* name, const char* sql) {
    DatabaseHandle* h = nullptr;
    EXPECT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_create(&item, h->catalogue, nullptr, -1, -1, nullptr));
    EXPECT_FALSE(cat_item_set_name(item, name));
    EXPECT_FALSE(cat_query_set_sql(item, kModeUser, sql));
    Err e = cat_store_query(h->catalogue, item, 0, 1, true);
    EXPECT_FALSE(e) << e.text();
    const int32_t number = item->number;
    EXPECT_FALSE(cat_query_discard(item, Err()));
    EXPECT_FALSE(dbfile_close(h, Err()));
    return number;
  }
  CatalogueItem* stored() { return cat_find_item_by_number(w_->view->database, desks_); }
  // The query's statement as the user's syntax writes it, each run of
  // spaces one space.
  std::string stored_sql(CatalogueItem* item) {
    std::string sql, out;
    EXPECT_FALSE(cat_query_get_sql(item, kModeUser, &sql));
    for (char c : sql)
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    return out;
  }
  TextEditor* editor() { return static_cast<TextEditor*>(w_->editor); }
  // The statement typed over the editor's: the editor marks it changed.
  void retype(const char* sql) {
    ASSERT_NE(editor(), nullptr);
    ASSERT_FALSE(texteditor_set_text(editor(), sql, std::strlen(sql)));
    ASSERT_FALSE(texteditor_set_mode(editor(), 1));
  }
  Err editor_key(int32_t code) {
    bool used = false;
    return texteditor_key(editor(), code, &used);
  }
  std::string items() {
    std::string out;
    EXPECT_FALSE(dbwin_refresh(w_, kMoveFirst));
    for (int32_t i = 0; i < count(); ++i) {
      if (i) { EXPECT_FALSE(dbwin_refresh(w_, kMoveNext)); }
      out += (i ? " " : "") + shown("Item");
    }
    return out;
  }

  int32_t desks_ = -1;
};

TEST_F(StoredQueryEdit, SavingStoresTheStatementBackIntoTheStoredQuery) {
  ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
  EXPECT_EQ(w_->view_kind, 7);
  ASSERT_NE(editor(), nullptr);
  EXPECT_STREQ(texteditor_title(editor()), "Desks");
  EXPECT_EQ(texteditor_modified(editor()), 0) << "opened as stored";
  const int32_t revision = stored()->revision;
  retype("Select * From Stock Where Item = 'Lamp'");
  // F3 saves and closes.
  Err e = editor_key(kF3);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(w_->editor, nullptr);
  EXPECT_EQ(w_->sql_stored_query, -1);
  CatalogueItem* item = stored();
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(cat_item_name(item), "Desks");
  EXPECT_NE(stored_sql(item).find("Item = \"Lamp\""), std::string::npos) << stored_sql(item);
  EXPECT_EQ(item->revision, revision) << "not open: the revision stays";
  EXPECT_FALSE(item->flags & kItemChanged) << "the catalogue row was written";
  // Shown from the menu, the query now finds the lamp.
  ASSERT_FALSE(dbview_show_stored_query(w_, desks_));
  EXPECT_EQ(items(), "Lamp");
  // And the file keeps it.
  close_windows();
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path_.c_str(), kKindAny));
  CatalogueItem* reread = cat_find_item_by_number(h->catalogue, desks_);
  ASSERT_NE(reread, nullptr);
  EXPECT_NE(stored_sql(reread).find("Item = \"Lamp\""), std::string::npos) << stored_sql(reread);
  CompiledView* compiled = nullptr;
  ASSERT_FALSE(cat_query_open(reread, &compiled));
  EXPECT_FALSE(cat_query_release(reread, Err()));
  EXPECT_FALSE(dbfile_close(h, Err()));
}

TEST_F(StoredQueryEdit, TheRevisionRisesWhileTheStoredQueryIsOpen) {
  CatalogueItem* held = stored();
  CompiledView* compiled = nullptr;
  ASSERT_FALSE(cat_query_open(held, &compiled));
  const int32_t revision = held->revision;
  ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
  retype("Select * From Stock Where Qty > 2");
  Err e = dbview_sql_save_stored(w_);
  ASSERT_FALSE(e) << e.text();
  EXPECT_NE(w_->editor, nullptr) << "a save alone leaves the editor open";
  EXPECT_EQ(texteditor_modified(editor()), 0);
  CatalogueItem* item = stored();
  ASSERT_NE(item, held) << "the open copy lives on for its user";
  EXPECT_EQ(item->revision, revision + 1);
  EXPECT_NE(stored_sql(item).find("Qty > 2"), std::string::npos);
  EXPECT_FALSE(cat_query_release(held, Err()));
}

TEST_F(StoredQueryEdit, WhatCannotBeStoredIsRefusedAndNothingChanges) {
  const std::string before = stored_sql(stored());
  struct Case {
    const char* sql;
    const char* token;
  } cases[] = {{"Select * From Nowhere", nullptr}, {"   ", "ErSQL3"}, {"Select From Where", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
    retype(c.sql);
    Err e = dbview_sql_save_stored(w_);
    ASSERT_TRUE(e.is_error());
    if (c.token) { EXPECT_STREQ(e.token(), c.token); }
    EXPECT_EQ(stored_sql(stored()), before);
    ASSERT_NE(w_->editor, nullptr);
    EXPECT_EQ(texteditor_modified(editor()), 1) << "still to be saved";
    EXPECT_EQ(texteditor_text(editor()), c.sql);
    ASSERT_FALSE(dbview_sql_editor_close(w_));
  }
  // A read-only window refuses the store.
  w_->view->read_only = 1;
  ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
  retype("Select * From Stock");
  EXPECT_STREQ(dbview_sql_save_stored(w_).token(), "ReadOnlyQ");
  EXPECT_EQ(stored_sql(stored()), before);
}

TEST_F(StoredQueryEdit, ClosingWithChangesAsksAndSaveStoresThem) {
  struct Case {
    int32_t button;  // Save 1, Cancel 2, Discard 3
    bool stored, open_after;
  } cases[] = {{2, false, true}, {3, false, false}, {1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
    retype("Select * From Stock Where Sold");
    g_button = c.button;
    ASSERT_FALSE(wind_idle_claim(press_when_idle, nullptr, clock_tick_ms()));
    Err e = editor_key(kEscape);
    wind_idle_release(press_when_idle, nullptr).ignore();
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(w_->editor != nullptr, c.open_after);
    EXPECT_EQ(stored_sql(stored()).find("Sold") != std::string::npos, c.stored) << stored_sql(stored());
    if (w_->editor) { ASSERT_FALSE(dbview_sql_editor_close(w_)); }
  }
  // An editor with a statement of its own asks nothing: Run reads it.
  ASSERT_FALSE(dbview_sql_begin(w_));
  retype("Select * From Stock Where Qty = 1");
  ASSERT_FALSE(editor_key(kEscape));
  EXPECT_EQ(w_->editor, nullptr);
  EXPECT_EQ(stored_sql(stored()).find("Qty = 1"), std::string::npos);
}

TEST_F(StoredQueryEdit, RunStoresAChangedStatementBeforeItRuns) {
  ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
  retype("Select * From Stock Where Qty = 3");
  Err e = dbview_run_sql(w_);
  ASSERT_FALSE(e) << e.text();
  EXPECT_NE(stored_sql(stored()).find("Qty = 3"), std::string::npos);
  EXPECT_EQ(w_->editor, nullptr) << "closed after the run";
  EXPECT_EQ(items(), "Lamp");
  // Another stored query takes the editor's place: its changes are asked
  // about first, and Cancel keeps them.
  const int32_t revision = stored()->revision;
  ASSERT_FALSE(dbview_edit_stored_query(w_, desks_));
  retype("Select * From Stock Where Qty = 1");
  answer_ = 2;
  g_button = 2;
  ASSERT_FALSE(wind_idle_claim(press_when_idle, nullptr, clock_tick_ms()));
  e = dbview_edit_stored_query(w_, desks_);
  wind_idle_release(press_when_idle, nullptr).ignore();
  ASSERT_FALSE(e) << e.text();
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(texteditor_text(editor()), "Select * From Stock Where Qty = 1") << "kept";
  EXPECT_EQ(stored()->revision, revision);
}

}  // namespace QB_FILE_NS
