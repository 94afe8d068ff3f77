// Change notices of portal rows: the notices worked out between two lists
// of rows, and a second window on the same file whose portal keeps its
// current row while the first window's portal adds, changes and deletes
// related records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/refresh_windows.h"
#include "desktop/core/caret.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "fields/typed_value.h"
#include "host/base/flex.h"
#include "sql/plan_fixture.h"
#include "storage/cursors/cursor_states.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "recordviews/portal_fixture.h"
#include "recordviews/portals/portal_notice.h"

namespace QB_FILE_NS {

// The rows a list of notices makes of `rows`, applied one after another.
std::vector<std::string> applied(std::vector<std::string> rows, const std::vector<std::string>& after,
                                 const std::vector<PortalNotice>& notices) {
  for (const PortalNotice& n : notices) {
    if (n.delta > 0)
      rows.insert(rows.begin() + n.index, after.begin() + n.index, after.begin() + n.index + n.delta);
    else if (n.delta < 0)
      rows.erase(rows.begin() + n.index, rows.begin() + n.index - n.delta);
    else
      rows[size_t(n.index)] = after[size_t(n.index)];
  }
  return rows;
}

TEST(PortalNotices, TheNoticesTurnTheOldRowsIntoTheNew) {
  struct Case {
    std::vector<std::string> before, after;
    std::vector<std::pair<int32_t, int32_t>> want;
  };
  // Identities are the letters; an image differs where a "'" follows.
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, {}},
      {{"a", "b", "c"}, {"a", "c"}, {{1, -1}}},
      {{"a", "c"}, {"a", "b", "c"}, {{1, 1}}},
      {{"a", "b"}, {"a", "b'"}, {{1, 0}}},
      {{"a", "b", "c"}, {}, {{0, -3}}},
      {{}, {"a", "b"}, {{0, 2}}},
      {{"x", "y", "z"}, {"y", "z", "x"}, {{0, -1}, {2, 1}}},  // x moved: out, then in again
      {{"a", "d"}, {"a", "b", "c", "d", "e"}, {{1, 2}, {4, 1}}},
      {{"a", "b", "c", "d"}, {"b'", "d"}, {{0, -1}, {0, 0}, {1, -1}}},
  };
  for (const Case& c : cases) {
    auto ids = [](const std::vector<std::string>& rows) {
      std::vector<std::string> out;
      for (const std::string& r : rows) out.push_back(r.substr(0, 1));
      return out;
    };
    const std::vector<PortalNotice> got = portal_notices_between(ids(c.before), c.before, ids(c.after), c.after);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const PortalNotice& n : got) pairs.emplace_back(n.index, n.delta);
    EXPECT_EQ(pairs, c.want) << c.before.size() << " -> " << c.after.size();
    EXPECT_EQ(applied(c.before, c.after, got), c.after);
  }
}

// Another window on the file (another cursor) adds, changes and deletes
// orders of the customer shown; the other windows are then refreshed as
// after any store.  Windows showing the same layout share its portal.
class PortalNoticeWindows : public portal_fixture::PortalEdits {
 protected:
  TableDesc* orders() {
    for (TableDesc* t = cat_next_real_table(w_->view->database, nullptr); t;
         t = cat_next_real_table(w_->view->database, t))
      if (std::strcmp(tabledesc_item_name(t), "Orders") == 0) return t;
    ADD_FAILURE() << "no Orders";
    return nullptr;
  }
  FieldDesc* field(TableDesc* t, const char* name) {
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }
  // Changes (a quantity) or deletes (none) the order at a position of
  // Orders (in Id order) through a cursor of its own, then refreshes the
  // windows on the file.
  void change(int32_t at, const char* quantity) {
    ASSERT_FALSE(portal_fixture::write_at(orders(), at, quantity ? field(orders(), "Quantity") : nullptr, quantity));
    ASSERT_FALSE(db_refresh_windows_all(w_, 1));
  }
  void add(const char* id) {
    ASSERT_FALSE(shop::add_record(orders(), {id, "1", "5", "1", "1/1/2001"}));
    ASSERT_FALSE(db_refresh_windows_all(w_, 1));
  }
  std::string shown_id() { return row_frame("Id")->text; }
  // The portal's row (record index) that holds the window's caret mark,
  // or -1 when the window shows none.
  int32_t caret_row() {
    int32_t caret[6] = {};
    EXPECT_FALSE(wimp_get_caret_position(caret));
    if (caret[0] != int32_t(w_->handle) || caret[1] >= 0 || (uint32_t(caret[4]) & kCaretInvisible)) return -1;
    SubView* sv = object_subview(portal());
    for (int32_t i = 0; i < int32_t(sv->row_ids.size()) + 1; ++i) {
      int32_t cell[4], out[4];
      portal_cell_box(sv, i, cell);
      layout_box_to_window(w_->view->first_chain, cell, w_->scale > 0 ? w_->scale : kLayoutScale100, out);
      if (caret[2] >= out[0] && caret[2] < out[2] && caret[3] >= out[1] && caret[3] < out[3]) return i;
    }
    return -1;
  }
};

TEST_F(PortalNoticeWindows, ThePortalKeepsItsRowWhileAnotherWindowChangesTheRows) {
  // The portal stands on Smith's order 12, its rows scrolled a little.
  // The caret stays in its Id.
  click(160000, -150000);
  SubView* sv = object_subview(portal());
  ASSERT_EQ(sv->current, 1);
  EXPECT_EQ(shown_id(), "12");
  EXPECT_EQ(caret_row(), 1);
  sv->scroll[1] = 4000;
  ASSERT_FALSE(portal_after_scroll(sv));
  EXPECT_EQ(caret_row(), 1);
  // Order 9 for Smith comes before 12, which moves down a row and stays
  // the current record.
  add("9");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(sv->current, 2) << "order 12 is now the third row";
  EXPECT_EQ(caret_row(), 2) << "the caret mark moved with its row";
  EXPECT_EQ(sv->scroll[1], 4000) << "not started again";
  EXPECT_EQ(shown_id(), "12");
  EXPECT_EQ(sv->row_ids.size(), 3u);
  // Another customer's new order changes none of Smith's rows.
  ASSERT_FALSE(shop::add_record(orders(), {"30", "2", "1", "1", "1/1/2001"}));
  ASSERT_FALSE(db_refresh_windows_all(w_, 1));
  EXPECT_EQ(sv->current, 2);
  // Order 12's quantity changes: the current row shows the new value.
  change(3, "80");  // orders 9, 10, 11, 12, 30
  EXPECT_EQ(sv->current, 2);
  EXPECT_EQ(row_frame("Quantity")->text, "80");
  EXPECT_EQ(caret_row(), 2);
  picture("portal_rows_noticed.png");
  // Order 9 goes: the current row moves up with its record.
  change(0, nullptr);
  EXPECT_EQ(sv->current, 1);
  EXPECT_EQ(caret_row(), 1);
  EXPECT_EQ(shown_id(), "12");
  // Typing into the current row still stores into order 12.
  click(250000, -150000);
  ASSERT_EQ(texted_state().frame, row_frame("Quantity"));
  type("1");
  ASSERT_FALSE(texted_finish_edit());
  EXPECT_EQ(caret_row(), -1) << "no caret mark is left where typing no longer goes";
  // Order 12 itself goes, the caret in it: no current row is left, nor
  // the caret's mark.
  click(250000, -150000);
  EXPECT_EQ(caret_row(), sv->current);
  change(2, nullptr);  // orders 10, 11, 12, 30
  EXPECT_EQ(sv->current, -7);
  EXPECT_EQ(texted_state().frame, nullptr);
  EXPECT_EQ(caret_row(), -1) << "no caret mark is left where the row was";
  EXPECT_EQ(sv->row_ids.size(), 1u);
  EXPECT_EQ(sv->scroll[1], 4000);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Moving to another record starts the portal again: no current row,
// scrolled home.
TEST_F(PortalNoticeWindows, AnotherRecordStartsThePortalAgain) {
  SubView* sv = object_subview(portal());
  ASSERT_TRUE(portal_step(portal(), false));
  sv->scroll[1] = 4000;
  ASSERT_TRUE(dbwin_refresh(w_, kMoveCurrent).ok());
  EXPECT_EQ(sv->current, 0) << "the same record keeps its row";
  EXPECT_EQ(sv->scroll[1], 4000);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(sv->current, -7);
  EXPECT_EQ(sv->scroll[1], 0);
  EXPECT_EQ(sv->row_ids.size(), 1u) << "Jones's one order";
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace QB_FILE_NS
