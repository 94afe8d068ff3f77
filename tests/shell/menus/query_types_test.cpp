// A query's type decides what running it does: a select or sub-view shows
// the records found, an update changes them, a delete deletes them, and an
// append or make-table writes records elsewhere.  Both roads are run: the
// search window's run with the type chosen from the Query menu, and a
// stored query shown from the Query menu (its type the one it was stored
// with, written in SQL or made of patterns).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "fields/field_desc.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/stored_query_views.h"
#include "sql/plan_fixture.h"
#include "design_menus_fixture.h"

namespace QB_FILE_NS {

class QueryTypes : public DesignMenus {
 public:
  // A fresh stock database (Lamp 3, Desk 1) in the window.
  void reopen() {
    close_windows();
    start_desktop();
    open(make_stock_database("query_types.qb1"));
  }
  void pattern(const char* field, const char* text) {
    ASSERT_TRUE(texted_set_caret(w_, frame_of(field)->frame, 0).ok());
    type(text);
    EXPECT_TRUE(key(kKeyTab).ok());
  }
  FieldDesc* stock_field(const char* name) {
    for (FieldDesc* f = field_first(view_current_table_def(w_->view)); f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << name;
    return nullptr;
  }
  // A stored query made as the search and update windows make them: a
  // pattern for Item, and a new value for Qty when one is given.
  int32_t pattern_query(int32_t kind, const char* item, const char* qty) {
    DatabaseCatalogue* c = w_->view->database;
    TableDesc* t = view_current_table_def(w_->view);
    CatalogueItem* q = nullptr;
    EXPECT_FALSE(cat_item_create(&q, c, t, -1, -1, nullptr));
    q->table = t->table_number;
    EXPECT_FALSE(cat_item_set_name(q, ("Patterns " + std::to_string(kind)).c_str()));
    q->number = cat_alloc_number(c, ItemClass::kStoredQuery);
    cat_item_link(c, q);
    char label[256];
    FieldDesc* f = stock_field("Item");
    field_qualified_name(f, label, sizeof label);
    EXPECT_FALSE(cat_stream_add_text(q, 0, f->id, label, 0xFFF, item, long(std::strlen(item))));
    if (qty) {
      f = stock_field("Qty");
      field_qualified_name(f, label, sizeof label);
      EXPECT_FALSE(cat_stream_add_text(q, 1, f->id, label, 0xFFF, qty, long(std::strlen(qty))));
    }
    cat_item_set_kind(q, kind);
    return q->number;
  }
  // What the window shows, then every Stock record.
  struct Seen {
    std::string shown, table;
  };
  Seen seen() {
    Seen s;
    s.shown = records();
    EXPECT_FALSE(dbview_reset_query(w_));
    s.table = records();
    return s;
  }
};

struct SearchCase {
  const char* command;   // the type's Query menu entry
  bool read_only;
  const char* error;     // the run's error token, "" none
  int32_t kind;          // the view kind after the run
  bool active;           // the records found are the view's query
  const char* shown;     // what the window shows after the run
  const char* table;     // the Stock records afterwards
};

TEST_F(QueryTypes, ASearchRunDoesWhatTheTypeChosenSays) {
  const SearchCase cases[] = {
      {"QuSelect", false, "", 1, true, "Lamp=3", "Lamp=3 Desk=1"},
      {"QuSubview", false, "", 1, true, "Lamp=3", "Lamp=3 Desk=1"},
      {"QuUpdate", false, "", 6, true, "Lamp=3", "Lamp=3 Desk=1"},
      {"QuDelete", false, "", 1, false, "Desk=1", "Desk=1"},
      {"QuDelete", true, "ErNonUpdatable", 5, false, "", "Lamp=3 Desk=1"},
      {"QuAppend", false, "ErQuSQL", 5, false, "", "Lamp=3 Desk=1"},
      {"QuMakeTab", false, "ErQuSQL", 5, false, "", "Lamp=3 Desk=1"},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.read_only ? " read-only" : ""));
    reopen();
    ASSERT_FALSE(run("EdQuery"));
    ASSERT_FALSE(run(c.command));
    ASSERT_EQ(w_->view_kind, 5);
    w_->view->read_only = c.read_only ? 1 : 0;
    pattern("Item", "Lamp");
    const Err e = dbview_run_search(w_);
    EXPECT_STREQ(e.is_error() ? e.token() : "", c.error) << e.text();
    ASSERT_TRUE(dbwin_is_window(w_));
    EXPECT_EQ(w_->view_kind, c.kind);
    EXPECT_EQ(view_active_query(w_->view) != nullptr, c.active);
    w_->view->read_only = 0;
    if (w_->view_kind != 1) { ASSERT_FALSE(dbwin_switch_show(w_, 1)); }
    const Seen s = seen();
    if (*c.shown) { EXPECT_EQ(s.shown, c.shown); }
    EXPECT_EQ(s.table, c.table);
  }
}

TEST_F(QueryTypes, NothingTypedNeverDeletes) {
  ASSERT_FALSE(run("EdQuery"));
  ASSERT_FALSE(run("QuDelete"));
  answer_ = 0;  // "NullSrch": yes, every record
  EXPECT_FALSE(dbview_run_search(w_));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("haven't typed anything"), std::string::npos);
  EXPECT_EQ(records(), "Lamp=3 Desk=1");
}

struct StoredCase {
  const char* sql;       // the statement, or null: made of patterns
  int32_t kind;          // a pattern query's type
  const char* qty;       // a pattern update's new Qty
  const char* error;
  bool active;
  const char* shown;
  const char* table;
};

TEST_F(QueryTypes, AStoredQueryRunsAsItsTypeSays) {
  const StoredCase cases[] = {
      {"Select * From Stock Where Item = 'Desk'", 0, nullptr, "", true, "Desk=1", "Lamp=3 Desk=1"},
      {nullptr, kItemKindSelect, nullptr, "", true, "Desk=1", "Lamp=3 Desk=1"},
      {nullptr, kItemKindJoin, nullptr, "", true, "Desk=1", "Lamp=3 Desk=1"},
      {nullptr, kItemKindUpdate, "'Qty' + 10", "", false, "Lamp=3 Desk=11", "Lamp=3 Desk=11"},
      {nullptr, kItemKindDelete, nullptr, "", false, "Lamp=3", "Lamp=3"},
      {nullptr, kItemKindAppend, nullptr, "ErQuSQL", false, "Lamp=3 Desk=1", "Lamp=3 Desk=1"},
      {nullptr, kItemKindMakeTable, nullptr, "ErQuSQL", false, "Lamp=3 Desk=1", "Lamp=3 Desk=1"},
      {"Update Stock Set Qty = Qty * 2 Where Item = 'Lamp'", 0, nullptr, "", false, "Lamp=6 Desk=1",
       "Lamp=6 Desk=1"},
      {"Delete From Stock Where Item = 'Lamp'", 0, nullptr, "", false, "Desk=1", "Desk=1"},
      {"Insert Into Stock (Item, Qty) Select Item, Qty + 1 From Stock Where Item = 'Desk'", 0, nullptr, "", false,
       "Lamp=3 Desk=1 Desk=2", "Lamp=3 Desk=1 Desk=2"},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.sql ? c.sql : "patterns of type " + std::to_string(c.kind));
    reopen();
    const int32_t number = c.sql ? shop::stored_query(w_->view->database, "Stored", c.sql, false)->number
                                 : pattern_query(c.kind, "Desk", c.qty);
    const Err e = dbview_show_stored_query(w_, number);
    EXPECT_STREQ(e.is_error() ? e.token() : "", c.error) << e.text();
    EXPECT_EQ(view_active_query(w_->view) != nullptr, c.active);
    const Seen s = seen();
    EXPECT_EQ(s.shown, c.shown);
    EXPECT_EQ(s.table, c.table);
    EXPECT_NE(cat_find_item_by_number(w_->view->database, number), nullptr) << "the stored query stays";
  }
  // A make-table statement makes its table.
  reopen();
  const int32_t make = shop::stored_query(w_->view->database, "Make spare", "Create Table Spare (Name Text)", false)->number;
  const Err e = dbview_show_stored_query(w_, make);
  ASSERT_FALSE(e) << e.text();
  EXPECT_NE(cat_find_item_by_name(w_->view->database, "Spare"), nullptr);
}

}  // namespace QB_FILE_NS
