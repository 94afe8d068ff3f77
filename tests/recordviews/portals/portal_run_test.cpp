// Portals that follow their related records through notice runs: records
// changed through cursors of their own (no window is refreshed) reach the
// portal on the idle procedure's turn, by notices naming the rows where
// the related table's key leads with the link, by comparing the rows where
// it does not; the window is marked while it holds a run and its runs end
// with it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "host/base/flex.h"
#include "recordviews/portal_fixture.h"
#include "recordviews/portals/portal_notice.h"
#include "recordviews/portals/portal_run.h"
#include "sql/plan_fixture.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace QB_FILE_NS {

class PortalRunRows : public portal_fixture::PortalEdits {
 protected:
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(w_->view->database, nullptr); t;
         t = cat_next_real_table(w_->view->database, t))
      if (std::strcmp(tabledesc_item_name(t), name) == 0) return t;
    ADD_FAILURE() << "no " << name;
    return nullptr;
  }
  static FieldDesc* field(TableDesc* t, const char* name) {
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << "no " << name;
    return nullptr;
  }
  // The Id of each related record the portal shows, in its order.
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    PortalSource src;
    bool bound = false;
    EXPECT_FALSE(portal_source(object_subview(portal()), &src, &bound));
    if (!bound) return out;
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(src.rows.table, nullptr, kLockNone, kCursorKindTable, &c));
    for (int32_t position : src.rows.positions) {
      int32_t at = position;
      EXPECT_FALSE(cursor_locate(c, &at, nullptr, nullptr));
      const TypedValue* v = recbuf_current_value(field(src.rows.table, "Id"), cursor_record_buffer(c));
      out.push_back(v ? v->word : -1);
    }
    EXPECT_FALSE(cursor_close(c, Err()));
    return out;
  }
  // Sets a field of the record at a position of the table (its key order)
  // to a value, or deletes the record (no field), through a cursor of its
  // own: no window hears of it but through the runs.
  void write_at(const char* table_name, int32_t at, const char* field_name_or_null, const char* value = nullptr) {
    TableDesc* t = table(table_name);
    ASSERT_FALSE(portal_fixture::write_at(t, at, field_name_or_null ? field(t, field_name_or_null) : nullptr, value));
  }
  void poll() { ASSERT_FALSE(portal_runs_poll()); }
};

class PortalRunKeyed : public PortalRunRows {
 protected:
  PortalRunKeyed() { keyed_by_customer_ = true; }
};

TEST_F(PortalRunKeyed, ChangesAmongTheRowsArriveAsNoticesWithoutAComparison) {
  // Calls in key order: (1,10) (1,12) (2,11); Smith is customer 1.
  SubView* sv = object_subview(portal());
  ASSERT_EQ(ids(), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(portal_runs_alive(), 1);
  EXPECT_TRUE(w_->marks & kPortalRunMark);
  uint32_t due = 0;
  EXPECT_TRUE(wind_idle_next_due(&due)) << "the runs' idle procedure is claimed";
  // The portal stands on order 12.
  click(160000, -150000);
  ASSERT_EQ(sv->current, 1);
  EXPECT_EQ(row_frame("Id")->text, "12");
  const uint64_t compares = portal_row_compares();

  // Order 11 for Smith goes in between: the notice {1, +1} moves the
  // current row down with its record.
  ASSERT_FALSE(shop::add_record(table("Calls"), {"1", "11", "4", "2"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(sv->row_ids.size(), 3u);
  EXPECT_EQ(sv->current, 2);
  EXPECT_EQ(row_frame("Id")->text, "12");
  EXPECT_EQ(portal_row_compares(), compares) << "taken from the notices";

  // A quantity changed in the current row shows there (notice {2, 0}).
  write_at("Calls", 2, "Quantity", "77");
  poll();
  EXPECT_EQ(row_frame("Quantity")->text, "77");
  EXPECT_EQ(portal_row_compares(), compares);
  picture("portal_rows_run.png");  // orders 10, 11, 12: the third current, 77

  // Jones's calls lie outside the window: nothing to tell, nothing read.
  write_at("Calls", 3, "Quantity", "5");
  const std::string before = sv->row_images[0] + sv->row_images[1] + sv->row_images[2];
  poll();
  EXPECT_EQ(sv->row_images[0] + sv->row_images[1] + sv->row_images[2], before);
  EXPECT_EQ(portal_row_compares(), compares);

  // Order 10 deleted: the current row follows its record up.
  write_at("Calls", 0, nullptr);
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(sv->current, 1);
  EXPECT_EQ(row_frame("Id")->text, "12");
  EXPECT_EQ(portal_row_compares(), compares);

  // The current record deleted: no current row, and the caret is gone.
  write_at("Calls", 1, nullptr);
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{11}));
  EXPECT_EQ(sv->current, -7);
  EXPECT_EQ(portal_row_compares(), compares);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(PortalRunKeyed, ChangesAtTheEdgesOrTooManyAtOnceAreComparedAndComeOutRight) {
  SubView* sv = object_subview(portal());
  ASSERT_EQ(ids(), (std::vector<int32_t>{10, 12}));
  uint64_t compares = portal_row_compares();
  // Before the first row and after the last the run cannot tell whether
  // the record is Smith's: the rows are compared.
  ASSERT_FALSE(shop::add_record(table("Calls"), {"1", "5", "1", "1"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{5, 10, 12}));
  EXPECT_EQ(portal_row_compares(), ++compares);
  ASSERT_FALSE(shop::add_record(table("Calls"), {"1", "20", "1", "1"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{5, 10, 12, 20}));
  EXPECT_EQ(portal_row_compares(), ++compares);
  // Three changes before the turn: the run has lost track.
  write_at("Calls", 1, nullptr);
  write_at("Calls", 1, "Quantity", "9");
  ASSERT_FALSE(shop::add_record(table("Calls"), {"1", "15", "1", "1"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{5, 12, 15, 20}));
  EXPECT_EQ(portal_row_compares(), ++compares);
  EXPECT_EQ(sv->row_ids.size(), 4u);
  // A change inside is still named.
  write_at("Calls", 1, "Quantity", "31");  // Smith's order 12
  poll();
  EXPECT_EQ(portal_row_compares(), compares);
  click(160000, -150000);
  EXPECT_EQ(row_frame("Id")->text, "12");
  EXPECT_EQ(row_frame("Quantity")->text, "31");
}

TEST_F(PortalRunKeyed, AnotherCustomerShownStartsAFreshRunAndClosingEndsIt) {
  ASSERT_FALSE(dbwin_refresh(w_, kMoveNext));  // Jones
  EXPECT_EQ(ids(), (std::vector<int32_t>{11}));
  EXPECT_EQ(portal_runs_alive(), 1);
  const uint64_t compares = portal_row_compares();
  ASSERT_FALSE(shop::add_record(table("Calls"), {"2", "13", "2", "2"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{11, 13}));
  EXPECT_EQ(portal_row_compares(), compares + 1) << "an insert after the last row is compared";
  ASSERT_FALSE(shop::add_record(table("Calls"), {"2", "12", "2", "2"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{11, 12, 13}));
  EXPECT_EQ(portal_row_compares(), compares + 1);
  // A record of Smith's before the window moves the window's marks with
  // it: nothing to tell, and a change inside is still named.
  ASSERT_FALSE(shop::add_record(table("Calls"), {"1", "11", "2", "2"}));
  poll();
  EXPECT_EQ(portal_row_compares(), compares + 1);
  write_at("Calls", 5, "Quantity", "44");  // Jones's 13: (1,10) (1,11) (1,12) (2,11) (2,12) (2,13)
  poll();
  EXPECT_EQ(portal_row_compares(), compares + 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{11, 12, 13}));
  click(160000, -170000);  // the third row
  EXPECT_EQ(row_frame("Id")->text, "13");
  EXPECT_EQ(row_frame("Quantity")->text, "44");
  // The runs end with the window; the file is whole.
  const std::string out = records("Calls");
  EXPECT_EQ(portal_runs_alive(), 0);
  EXPECT_TRUE(has(out, "13")) << out;
  const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path_);
  EXPECT_EQ(check.status, 0) << check.out;
}

// Orders are keyed by their Id alone: Smith's lie anywhere, so every
// change to Orders is compared, and the portal still follows.
TEST_F(PortalRunRows, WhereTheKeyDoesNotLeadWithTheLinkEveryChangeIsCompared) {
  ASSERT_EQ(ids(), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(portal_runs_alive(), 1);
  const uint64_t compares = portal_row_compares();
  ASSERT_FALSE(shop::add_record(table("Orders"), {"13", "1", "4", "2", "1/1/2001"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{10, 12, 13}));
  EXPECT_EQ(portal_row_compares(), compares + 1);
  ASSERT_FALSE(shop::add_record(table("Orders"), {"30", "2", "4", "2", "1/1/2001"}));
  poll();
  EXPECT_EQ(ids(), (std::vector<int32_t>{10, 12, 13}));
  EXPECT_EQ(portal_row_compares(), compares + 2);
  // Nothing changed: nothing is read.
  poll();
  ASSERT_FALSE(dbwin_refresh(w_, kMoveCurrent));
  EXPECT_EQ(portal_row_compares(), compares + 2);
}

}  // namespace QB_FILE_NS
