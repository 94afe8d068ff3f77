// The join window on the offscreen platform: two tables of an engine-made
// database are joined by dragging a field onto another, the join's kind is
// set in the join dialogue, the query is saved, and the reopened database
// keeps the picture and runs the stored query.  PNGs of the window and the
// dialogues go to the test's folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/queries/join_commit.h"
#include "dbwindows/queries/join_dialogues.h"
#include "dbwindows/queries/join_draw.h"
#include "dbwindows/queries/join_list.h"
#include "dbwindows/queries/join_window.h"
#include "dbwindows/views/kind_handlers.h"
#include "desktop/widgets/add_table.h"
#include "desktop/widgets/icon_list.h"
#include "dbwindows/views/window_services.h"
#include "desktop/core/handlers.h"
#include "host/base/bytes.h"
#include "desktop/core/template_store.h"
#include "platform/window_system.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "language/scripts/language_services.h"
#include "recordsets/cursors/query_cursor.h"
#include "render/graphics/desktop_services.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

class JoinWindowShot : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    language_install_services();
    sql_install_services();
    recordsets_install_hooks();
    joinwin_install();
    if (!template_find_block("JoinEdit")) {
      ASSERT_TRUE(template_store_load("Template3D").ok());
    }
    dbwin_cascade_reset();
    path_ = std::string(QB_TEST_TMP) + "/join-window.qb1";
    std::remove(path_.c_str());
    handle_ = shop::make_shop(path_);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_) { EXPECT_FALSE(dbfile_close(handle_, Err())); }
    window_delete_all();
  }

  DatabaseCatalogue* cat() { return handle_->catalogue; }
  CatalogueItem* table_item(const char* name) { return cat_find_item_by_name(cat(), name); }

  // A click of the window system's, at a work-area point of the window.
  void click(WindowHandle w, int32_t x, int32_t y, int buttons) {
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(w, &s));
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[1] = x + s.visible[0] - s.scroll_x;
    e.word[2] = y + s.visible[3] - s.scroll_y;
    e.word[3] = buttons;
    e.word[4] = w;
    e.word[5] = -1;  // on the work area, at no icon
    int claimed = 0;
    Err r = wind_call_handlers(w, &e, &claimed);
    ASSERT_FALSE(r) << r.text();
    EXPECT_TRUE(claimed);
  }
  void drag_end(WindowHandle w, int32_t x, int32_t y) {
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(w, &s));
    WimpEvent e;
    e.word[0] = wimp::kUserDragBox;
    e.word[1] = e.word[3] = x + s.visible[0] - s.scroll_x;
    e.word[2] = e.word[4] = y + s.visible[3] - s.scroll_y;
    int claimed = 0;
    Err r = wind_call_handlers(w, &e, &claimed);
    ASSERT_FALSE(r) << r.text();
  }
  void dialogue_click(WindowHandle d, int icon, int buttons) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = d;
    e.word[5] = icon;
    int claimed = 0;
    ASSERT_FALSE(wind_call_handlers(d, &e, &claimed));
    EXPECT_TRUE(claimed);
  }
  void shot(WindowHandle w, const char* leaf) {
    QApplication::processEvents();
    WindowObject* o = window_lookup(w);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->host(), nullptr);
    EXPECT_TRUE(o->host()->save_image((std::string(QB_TEST_TMP) + "/" + leaf).c_str()));
  }

  // A model of an unlinked query item with the shop's tables named, in order.
  QueryModel* model_of(CatalogueItem** item, std::initializer_list<const char*> names,
                       std::vector<QueryTable*>* tables) {
    EXPECT_FALSE(cat_item_create(item, cat(), nullptr, -1, -1, nullptr));
    QueryModel* model = nullptr;
    EXPECT_FALSE(query_model_new(cat(), *item, &model));
    for (const char* name : names) {
      tables->push_back(nullptr);
      EXPECT_FALSE(query_add_table(model, table_item(name), false, &tables->back()));
    }
    return model;
  }

  std::string path_;
  DatabaseHandle* handle_ = nullptr;
};

std::string text_of(FieldDesc* f, RecordBuffer* b) {
  const FieldType type = field_value_type(f);
  TypedValue v;
  EXPECT_FALSE(field_get_value(f, b, &v));
  if (value_is_null(type, v)) return "-";
  if (type == kTypeInteger) return std::to_string(v.word);
  if (type != kTypeText) return "?";
  return std::string(v.text.anchor_ref()->bytes() + v.text.offset, static_cast<size_t>(v.text.length));
}

int32_t row_y(const QueryTable* t, int row) { return t->box[3] + t->scroll - 56 - 40 * row - 20; }

TEST_F(JoinWindowShot, AJoinDrawnSetAndSavedGivesItsRows) {
  // A new stored query of Customers and Orders in a join window.
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Customer orders"));
  item->number = cat_alloc_number(cat(), ItemClass::kStoredQuery);
  cat_item_link(cat(), item);
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), item, &model));
  QueryTable *customers = nullptr, *orders = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
  customers->flags |= kQTableMain;
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  // Customers' box a little lower and shorter, to show its scroll bar.
  const int32_t box[4] = {customers->box[0], -220, customers->box[2] + 30, -80};
  ASSERT_FALSE(joinwin_move_table(view, customers, box, 0));
  shot(w->handle, "join-window-tables.png");

  // Orders.Customer dragged onto Customers.Id.
  click(w->handle, (orders->box[0] + orders->box[2]) / 2, row_y(orders, 1), kJoinSelectDrag);
  ASSERT_TRUE(view->dragging);
  drag_end(w->handle, customers->box[0] + 40, row_y(customers, 0));
  ASSERT_NE(model->joins, nullptr);
  QueryJoin* j = model->joins;
  EXPECT_EQ(j->a.table, orders);
  EXPECT_EQ(j->b.table, customers);
  EXPECT_EQ(j->flags, 0u);
  EXPECT_EQ(j->reversed, 1);

  // Selected, then clicked again: the join dialogue.  All rows of
  // Customers (side B) are kept.
  const int32_t mx = (j->ends[0] + j->ends[2]) / 2, my = (j->ends[1] + j->ends[3]) / 2;
  click(w->handle, mx, my, kJoinSelectClick);
  EXPECT_EQ(model->selected_join, j);
  click(w->handle, mx, my, kJoinSelectClick);
  const WindowHandle d = joindlg_window();
  ASSERT_NE(d, 0);
  EXPECT_TRUE(wimp_icon_is_selected(d, 4));
  ASSERT_FALSE(wimp_set_icon_selected(d, 4, false));
  ASSERT_FALSE(wimp_set_icon_selected(d, 8, true));
  shot(d, "join-dialogue.png");
  dialogue_click(d, 1, kJoinSelectClick);
  EXPECT_EQ(joindlg_window(), 0);
  EXPECT_EQ(j->flags, uint32_t(kJoinKeepB));
  shot(w->handle, "join-window-joined.png");

  // Saved with the database; the window closes.
  const int32_t saved_box[4] = {orders->box[0], orders->box[1], orders->box[2], orders->box[3]};
  ASSERT_FALSE(dbwin_close(w, Err()));
  EXPECT_EQ(joinwin_view_of(w), nullptr);
  ASSERT_FALSE(query_free(&model, Err()));
  Err e = cat()->handle->write_catalogue_rows(cat());
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(dbfile_close(handle_, dbfile_flush(handle_, Err())));
  handle_ = nullptr;

  // Reopened: the boxes and the join with its kind, and the query's rows
  // (every customer, joined to its orders).
  ASSERT_FALSE(dbfile_open(&handle_, path_.c_str(), kKindDatabase));
  CatalogueItem* again = cat_find_item_by_name(cat(), "Customer orders");
  ASSERT_NE(again, nullptr);
  QueryModel* reread = nullptr;
  ASSERT_FALSE(cat_item_query_model(again, &reread));
  ASSERT_NE(reread->tables, nullptr);
  ASSERT_NE(reread->joins, nullptr);
  EXPECT_EQ(reread->joins->flags, uint32_t(kJoinKeepB));
  EXPECT_STREQ(query_table_title(reread->joins->a.table), "Orders");
  const QueryTable* o2 = query_find_table(reread, table_item("Orders")->number);
  ASSERT_NE(o2, nullptr);
  EXPECT_EQ(std::vector<int32_t>(o2->box, o2->box + 4), std::vector<int32_t>(saved_box, saved_box + 4));
  // The stored query's rows: every customer, with its orders.
  CompiledView* compiled = nullptr;
  e = cat_query_open(again, &compiled);
  ASSERT_FALSE(e) << e.text();
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(compiled->view, nullptr, kLockNone, kCursorKindMainView, &c));
  std::vector<std::string> rows;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request;
    ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
    if (position < 0) break;
    std::string row;
    for (FieldDesc* f = cursor_table(c)->fields; f; f = f->next) {
      char name[64];
      field_display_name(f, cursor_table(c), name, sizeof name);
      const std::string n = name;
      if (n == "Name" || n == "Customers.Name" || n == "Orders.Id") row += text_of(f, cursor_record_buffer(c)) + " ";
    }
    rows.push_back(row);
  }
  ASSERT_FALSE(cursor_close(c, Err()));
  ASSERT_FALSE(cat_query_release(again, Err()));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Brown - ", "Jones 11 ", "Smart - ", "Smith 10 ", "Smith 12 "}));
}


// Whatever the window holds, its query runs as the tables and joins show:
// one table (its own query), an alias, tables no join reaches (every
// pairing), and a query that was SQL text before.
TEST_F(JoinWindowShot, EveryModelCommittedRunsAsItsTablesAndJoinsShow) {
  struct Case {
    const char* what;
    std::vector<const char*> tables;  // "Customers As C" gives an alias
    bool join_customers_orders;
    const char* sql_before;
    int32_t rows;
  };
  const Case cases[] = {
      {"one table", {"Customers"}, false, nullptr, 4},
      {"one table, aliased", {"Customers As C"}, false, nullptr, 4},
      {"two unjoined", {"Customers", "People"}, false, nullptr, 16},
      {"a join and an unjoined table", {"Customers", "Orders", "People"}, true, nullptr, 12},
      {"the unjoined table first", {"People", "Customers", "Orders"}, true, nullptr, 12},
      {"SQL text before", {"Customers"}, false, "Select * From 'People' Where 'Years' > 40", 4},
  };
  int n = 0;
  for (const Case& c : cases) {
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item, ("Q" + std::to_string(++n)).c_str()));
    item->number = cat_alloc_number(cat(), ItemClass::kStoredQuery);
    cat_item_link(cat(), item);
    if (c.sql_before) { ASSERT_FALSE(cat_query_set_sql(item, 2, c.sql_before)); }
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(cat(), item, &model));
    QueryTable *customers = nullptr, *orders = nullptr;
    for (const char* spec : c.tables) {
      const std::string name = spec;
      const size_t as = name.find(" As ");
      QueryTable* t = nullptr;
      ASSERT_FALSE(query_add_table(model, table_item(name.substr(0, as).c_str()), false, &t)) << c.what;
      if (as != std::string::npos) { ASSERT_FALSE(query_table_set_name(t, name.substr(as + 4).c_str())); }
      if (name == "Customers") customers = t;
      if (name == "Orders") orders = t;
    }
    if (c.join_customers_orders) { ASSERT_FALSE(query_join_add(model, customers, 0, orders, 1, 0)); }
    query_mark_changed(model, true);
    ASSERT_FALSE(join_query_commit(model)) << c.what;
    EXPECT_FALSE(cat_item_has_sql_text(item)) << c.what;
    ASSERT_FALSE(query_free(&model, Err()));

    CompiledView* compiled = nullptr;
    Err e = cat_query_open(item, &compiled);
    ASSERT_FALSE(e) << c.what << ": " << e.text();
    RecordCursor* cursor = nullptr;
    ASSERT_FALSE(cursor_open_on_table(compiled->view, nullptr, kLockNone, kCursorKindMainView, &cursor));
    int32_t rows = 0;
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      ASSERT_FALSE(cursor_locate(cursor, &position, nullptr, nullptr));
      if (position < 0) break;
      ++rows;
    }
    ASSERT_FALSE(cursor_close(cursor, Err()));
    ASSERT_FALSE(cat_query_release(item, Err()));
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

TEST_F(JoinWindowShot, ARelationshipIsDrawnEnforcedAndStored) {
  CatalogueItem* rel = cat_find_item_by_number(cat(), 0x30000);
  if (!rel) {
    ASSERT_FALSE(cat_item_new(&rel));
    rel->number = 0x30000;
    ASSERT_FALSE(cat_item_set_name(rel, "Relationships"));
    cat_item_link(cat(), rel);
  }
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), rel, &model));
  QueryTable *customers = nullptr, *orders = nullptr, *lines = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
  ASSERT_FALSE(query_add_table(model, table_item("Lines"), false, &lines));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(9, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  // Lines below Orders, so that its join line bends down.
  const int32_t below[4] = {lines->box[0] + 60, -420, lines->box[2] + 60, -420 + (lines->box[3] - lines->box[1])};
  ASSERT_FALSE(joinwin_move_table(view, lines, below, 0));

  // Orders.Customer onto Customers.Id, Lines.Ord onto Orders.Id.
  click(w->handle, (orders->box[0] + orders->box[2]) / 2, row_y(orders, 1), kJoinSelectDrag);
  drag_end(w->handle, customers->box[0] + 40, row_y(customers, 0));
  click(w->handle, (lines->box[0] + lines->box[2]) / 2, row_y(lines, 1), kJoinSelectDrag);
  drag_end(w->handle, orders->box[0] + 40, row_y(orders, 0));
  ASSERT_NE(model->joins, nullptr);
  ASSERT_NE(model->joins->next, nullptr);
  QueryJoin* j = model->joins;
  ASSERT_EQ(j->a.table, orders);
  // Lines.Ord made Lines' only key: Lines and Orders become one to one.
  // The key is the table's primary key as relationships see it; the
  // fields the table's records are stored by keep their own key flags.
  const bool stored_key = query_table_field(lines, 0)->flags & kFieldKey;
  click(w->handle, (lines->box[0] + lines->box[2]) / 2, row_y(lines, 1), kJoinSelectDouble);
  EXPECT_TRUE(query_table_key_field(lines, query_table_field(lines, 1)));
  EXPECT_FALSE(query_table_key_field(lines, query_table_field(lines, 0)));
  EXPECT_EQ(bool(query_table_field(lines, 0)->flags & kFieldKey), stored_key);
  CatalogueItem* key = cat_find_item_by_number(cat(), 0x20000 + table_item("Lines")->number);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->select_list.empty());

  // The relationships dialogue: Customers is the primary ("one") side,
  // although it is side B.
  const int32_t mx = (j->ends[0] + j->ends[2]) / 2, my = (j->ends[1] + j->ends[3]) / 2;
  click(w->handle, mx, my, kJoinSelectClick);
  click(w->handle, mx, my, kJoinSelectClick);
  const WindowHandle d = reldlg_window();
  ASSERT_NE(d, 0);
  EXPECT_EQ(joindlg_window(), 0);
  EXPECT_STREQ(wimp_get_icon_text(d, 8), "Customers");
  EXPECT_STREQ(wimp_get_icon_text(d, 10), "Orders");
  EXPECT_STREQ(wimp_get_icon_text(d, 12), "Enforce one to many");
  // Enforce on, cascade delete on; turning enforce off clears the cascades.
  dialogue_click(d, 12, kJoinSelectClick);
  dialogue_click(d, 6, kJoinSelectClick);
  EXPECT_EQ(reldlg_flags(), uint32_t(kJoinEnforced | kJoinCascadeDelete));
  dialogue_click(d, 12, kJoinSelectClick);
  EXPECT_EQ(reldlg_flags(), 0u);
  dialogue_click(d, 12, kJoinSelectClick);
  dialogue_click(d, 6, kJoinSelectClick);
  shot(d, "relationship-dialogue.png");
  dialogue_click(d, 1, kJoinAdjustClick);  // Adjust: applied, still open
  EXPECT_EQ(reldlg_window(), d);
  EXPECT_EQ(j->flags, uint32_t(kJoinEnforced | kJoinCascadeDelete));
  // The other join enforced too, through the window's selection.
  QueryJoin* k = j->next;
  const int32_t kx = (k->ends[0] + k->ends[2]) / 2, ky = (k->ends[1] + k->ends[3]) / 2;
  click(w->handle, kx, ky, kJoinSelectClick);
  EXPECT_EQ(model->selected_join, k);
  ASSERT_FALSE(rel_set_flags(view, kJoinEnforced));
  EXPECT_EQ(k->flags, uint32_t(kJoinEnforced));
  // Closing the window closes the dialogue with it.
  shot(w->handle, "relationships-window.png");
  ASSERT_FALSE(dbwin_close(w, Err()));
  EXPECT_EQ(reldlg_window(), 0);
  ASSERT_FALSE(relations_store(model));
  int relations = 0, cascades = 0;
  for (CatalogueItem* i = cat()->items; i; i = i->next) {
    const int32_t cls = i->number & ~0xFFFF;
    relations += cls == 0x40000;
    cascades += cls == 0x50000;
  }
  EXPECT_EQ(relations, 2);
  EXPECT_EQ(cascades, 1);  // the one-to-one relationship has none
  // Saved and reopened: the boxes, the joins and their flags.
  const int32_t lines_box[4] = {lines->box[0], lines->box[1], lines->box[2], lines->box[3]};
  query_mark_changed(model, true);
  ASSERT_FALSE(cat_item_store_query_model(rel, model));
  ASSERT_FALSE(query_free(&model, Err()));
  Err e = cat()->handle->write_catalogue_rows(cat());
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(dbfile_close(handle_, dbfile_flush(handle_, Err())));
  handle_ = nullptr;
  ASSERT_FALSE(dbfile_open(&handle_, path_.c_str(), kKindDatabase));
  QueryModel* again = nullptr;
  ASSERT_FALSE(cat_item_query_model(cat_find_item_by_number(cat(), 0x30000), &again));
  int tables = 0;
  for (QueryTable* t = again->tables; t; t = t->next) ++tables;
  EXPECT_EQ(tables, 3);
  ASSERT_NE(again->joins, nullptr);
  ASSERT_NE(again->joins->next, nullptr);
  EXPECT_EQ(again->joins->flags, uint32_t(kJoinEnforced | kJoinCascadeDelete));
  EXPECT_EQ(again->joins->next->flags, uint32_t(kJoinEnforced));
  const QueryTable* l2 = query_find_table(again, table_item("Lines")->number);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(std::vector<int32_t>(l2->box, l2->box + 4), std::vector<int32_t>(lines_box, lines_box + 4));
  // The key toggled in the window is in the file.
  const CatalogueItem* key_again = cat_find_item_by_number(cat(), 0x20000 + table_item("Lines")->number);
  ASSERT_NE(key_again, nullptr);
  EXPECT_FALSE(key_again->select_list.empty());
  // The file tool lists the key item and the relationships as stored.
  const int32_t key_number = key_again->number;
  ASSERT_FALSE(dbfile_close(handle_, Err()));
  handle_ = nullptr;
  const ToolRun listed = run_tool(std::string(QB_QBTOOL) + " catalogue " + path_ + " 2>&1");
  EXPECT_EQ(listed.status, 0) << listed.out;
  const std::string key_line = "item " + std::to_string(key_number) + " primary key";
  EXPECT_NE(listed.out.find(key_line), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("join type 20: 1.'Customer' = 0.'Id'"), std::string::npos) << listed.out;
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + path_ + " 2>&1").out, "ok\n");
}


TEST_F(JoinWindowShot, KeysAndThePointerDuringADrag) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), item, &model));
  QueryTable *customers = nullptr, *orders = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  const int32_t start[4] = {orders->box[0], orders->box[1], orders->box[2], orders->box[3]};
  // The title bar dragged: the box follows the pointer on null events.
  click(w->handle, orders->box[0] + 60, orders->box[3] - 30, kJoinSelectDrag);
  ASSERT_TRUE(view->dragging);
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w->handle, &s));
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  ASSERT_FALSE(wimp_set_pointer_position(ox + start[0] + 60 + 100, oy + start[3] - 30 - 80));
  int32_t pointer[5] = {};
  ASSERT_FALSE(wimp_get_pointer_info(pointer));
  WimpEvent null_event;
  int claimed = 0;
  ASSERT_FALSE(joinwin_event(&null_event, view, &claimed));
  // (Where the offscreen platform leaves the pointer is its own affair.)
  int32_t expected[4];
  // A pointer outside the visible area scrolls the window by as much.
  WindowState after;
  ASSERT_FALSE(wimp_get_window_state(w->handle, &after));
  const int32_t px = pointer[0] - (after.visible[0] - after.scroll_x), py = pointer[1] - (after.visible[3] - after.scroll_y);
  int32_t sdx = 0, sdy = 0;
  joinwin_autoscroll(s.visible, pointer[0], pointer[1], &sdx, &sdy);
  if (!sdx && !sdy) { EXPECT_EQ(after.scroll_x, s.scroll_x); }
  joinwin_drag_box(orders, start, kJoinHitTitle, px - (start[0] + 60), py - (start[3] - 30), expected);
  EXPECT_EQ(std::vector<int32_t>(orders->box, orders->box + 4), std::vector<int32_t>(expected, expected + 4));
  EXPECT_NE(std::vector<int32_t>(orders->box, orders->box + 4), std::vector<int32_t>(start, start + 4));
  // Escape puts it back.
  WimpEvent key;
  key.word[0] = wimp::kKeyPressed;
  key.word[1] = w->handle;
  key.word[7] = 27;
  ASSERT_FALSE(joinwin_event(&key, view, &claimed));
  EXPECT_FALSE(view->dragging);
  EXPECT_EQ(std::vector<int32_t>(orders->box, orders->box + 4), std::vector<int32_t>(start, start + 4));
  // A move of the top table copies it on screen: the picture equals a full
  // redraw.
  shot(w->handle, "join-window-before-move.png");
  const int32_t moved[4] = {start[0] + 150, start[1] - 100, start[2] + 150, start[3] - 100};
  ASSERT_EQ(model->tables->next, orders);
  ASSERT_FALSE(joinwin_move_table(view, orders, moved, 0));
  shot(w->handle, "join-window-moved.png");
  ASSERT_FALSE(joinwin_redraw_all(view));
  shot(w->handle, "join-window-moved-redrawn.png");
  const QImage copied(QString::fromStdString(std::string(QB_TEST_TMP) + "/join-window-moved.png"));
  const QImage redrawn(QString::fromStdString(std::string(QB_TEST_TMP) + "/join-window-moved-redrawn.png"));
  ASSERT_FALSE(copied.isNull());
  EXPECT_TRUE(copied == redrawn);
  // Delete removes the selected table from the query.
  click(w->handle, customers->box[0] + 60, customers->box[3] - 30, kJoinSelectClick);
  EXPECT_EQ(model->caret_table, customers);
  key.word[7] = 0x7F;
  ASSERT_FALSE(joinwin_event(&key, view, &claimed));
  EXPECT_EQ(model->tables, orders);
  EXPECT_EQ(orders->next, nullptr);
  ASSERT_FALSE(dbwin_close(w, Err()));
  ASSERT_FALSE(query_free(&model, Err()));
  ASSERT_FALSE(cat_item_free(item, Err()));
}


TEST_F(JoinWindowShot, TheJoinDialogueWithoutAJoinAndWithAdjust) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), item, &model));
  QueryTable *customers = nullptr, *orders = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  // No join selected: placeholders, no choice, everything shaded.
  ASSERT_FALSE(joindlg_open(view));
  const WindowHandle d = joindlg_window();
  ASSERT_NE(d, 0);
  EXPECT_NE(std::string(wimp_get_icon_text(d, 7)).find("'Table1'"), std::string::npos);
  EXPECT_NE(std::string(wimp_get_icon_text(d, 11)).find("'Table2'"), std::string::npos);
  for (int icon : {4, 6, 8, 10}) {
    EXPECT_FALSE(wimp_icon_is_selected(d, icon)) << icon;
    uint8_t block[32] = {};
    ASSERT_FALSE(wimp_get_icon_state(d, icon, block));
    EXPECT_TRUE(get_le32(block + wimp::kIconFlags) & wimp::kIconShaded) << icon;
  }
  shot(d, "join-dialogue-empty.png");
  // A join from Customers to Orders kept whole on both sides; the choice
  // shows and is refilled when the selection changes.
  ASSERT_FALSE(join_add(model, customers, 0, orders, 1, kJoinKeepA | kJoinKeepB));
  join_layout_table(model, nullptr);
  QueryJoin* j = model->joins;
  click(w->handle, (j->ends[0] + j->ends[2]) / 2, (j->ends[1] + j->ends[3]) / 2, kJoinSelectClick);
  EXPECT_TRUE(wimp_icon_is_selected(d, 10));
  EXPECT_NE(std::string(wimp_get_icon_text(d, 7)).find("from 'Customers'"), std::string::npos);
  // Inner, with Adjust on OK: applied, and the dialogue stays.
  ASSERT_FALSE(wimp_set_icon_selected(d, 10, false));
  ASSERT_FALSE(wimp_set_icon_selected(d, 4, true));
  dialogue_click(d, 1, kJoinAdjustClick);
  EXPECT_EQ(joindlg_window(), d);
  EXPECT_EQ(j->flags & 3u, 0u);
  // Cancel closes; closing the window closes an open dialogue too.
  dialogue_click(d, 2, kJoinSelectClick);
  EXPECT_EQ(joindlg_window(), 0);
  ASSERT_FALSE(joindlg_open(view));
  ASSERT_FALSE(dbwin_close(w, Err()));
  EXPECT_EQ(joindlg_window(), 0);
  ASSERT_FALSE(query_free(&model, Err()));
  ASSERT_FALSE(cat_item_free(item, Err()));
}

// The numbered menus the window opens, recorded by a stand-in opener.
struct MenuCall {
  int32_t menu, x, y;
};
std::vector<MenuCall>* g_menu_calls = nullptr;
Err record_menu(DocumentWindow*, int32_t menu, int32_t x, int32_t y) {
  g_menu_calls->push_back({menu, x, y});
  return Err();
}

TEST_F(JoinWindowShot, TheMenuButtonOpensMenu1AndADoubleClickOnATitleMenu21) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), item, &model));
  QueryTable *customers = nullptr, *orders = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));

  // Without an opener installed the click says what is missing.
  {
    auto* const opener = window_services().menu_open_numbered;
    window_services().menu_open_numbered = nullptr;
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(w->handle, &s));
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[1] = orders->box[0] + 20 + s.visible[0] - s.scroll_x;
    e.word[2] = orders->box[3] - 30 + s.visible[3] - s.scroll_y;
    e.word[3] = kJoinMenuButton;
    e.word[4] = w->handle;
    e.word[5] = -1;  // at no icon
    int claimed = 0;
    const Err r = wind_call_handlers(w->handle, &e, &claimed);
    EXPECT_STREQ(r.text(), "Internal error: WindowServices.menu_open_numbered is not installed");
    window_services().menu_open_numbered = opener;
  }

  std::vector<MenuCall> calls;
  g_menu_calls = &calls;
  auto* const saved = window_services().menu_open_numbered;
  window_services().menu_open_numbered = record_menu;
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w->handle, &s));
  const int32_t ox = s.visible[0] - s.scroll_x, oy = s.visible[3] - s.scroll_y;
  const int32_t tx = (orders->box[0] + orders->box[2]) / 2, ty = orders->box[3] - 30;
  struct Case {
    const char* what;
    int32_t x, y;
    int buttons;
    int32_t menu;  // -1: none
    QueryTable* selected;
  };
  const Case cases[] = {
      {"Menu on nothing", 3900, -2900, kJoinMenuButton, 1, nullptr},
      {"Menu on a table: selects nothing", tx, ty, kJoinMenuButton, 1, nullptr},
      {"Select on the title", tx, ty, kJoinSelectClick, -1, orders},
      {"Select double on the title", tx, ty, kJoinSelectDouble, 21, orders},
      {"Adjust double on the title", tx, ty, kJoinAdjustDouble, -1, orders},
      {"Select double on a field row toggles, no menu", tx, row_y(orders, 0), kJoinSelectDouble, -1, orders},
      {"Select double on another title", (customers->box[0] + customers->box[2]) / 2, customers->box[3] - 30,
       kJoinSelectDouble, 21, customers},
  };
  for (const Case& c : cases) {
    calls.clear();
    click(w->handle, c.x, c.y, c.buttons);
    if (c.menu < 0) {
      EXPECT_TRUE(calls.empty()) << c.what;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.what;
      EXPECT_EQ(calls[0].menu, c.menu) << c.what;
      EXPECT_EQ(calls[0].x, c.x + ox) << c.what;
      EXPECT_EQ(calls[0].y, c.y + oy) << c.what;
    }
    EXPECT_EQ(model->caret_table, c.selected) << c.what;
  }
  window_services().menu_open_numbered = saved;
  g_menu_calls = nullptr;
  ASSERT_FALSE(dbwin_close(w, Err()));
  ASSERT_FALSE(query_free(&model, Err()));
  ASSERT_FALSE(cat_item_free(item, Err()));
}

// The tables window's Add Table button: the Add Table window opens for the
// window's query; a table picked there joins the query at a free place,
// selected, and the query is stored; the window goes when the tables
// window closes.  Pictures: join-add-table.png (the two windows) and
// join-add-table-added.png.
TEST_F(JoinWindowShot, TheAddTableButtonAddsATableToTheQueryShown) {
  CatalogueItem* item = nullptr;
  ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
  ASSERT_FALSE(cat_item_set_name(item, "Orders and customers"));
  item->number = cat_alloc_number(cat(), ItemClass::kStoredQuery);
  cat_item_link(cat(), item);
  QueryModel* model = nullptr;
  ASSERT_FALSE(query_model_new(cat(), item, &model));
  QueryTable* customers = nullptr;
  ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));

  // Select on the window's icon 1.
  {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = w->handle;
    e.word[5] = 1;
    int claimed = 0;
    ASSERT_FALSE(dbwin_join_events(&e, w, &claimed));
    EXPECT_TRUE(claimed);
  }
  AddTableWindow* r = addtable_record();
  ASSERT_NE(r->window, 0);
  EXPECT_EQ(r->owner, &view->add_table);
  EXPECT_EQ(r->owner->query, model);
  // At the scale measured from the dialogue font the radios' labels are
  // whole: each box holds its label and mark (two units a pixel), inside
  // the window.
  {
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(r->window, &s));
    for (int32_t icon : {5, 6, 7}) {
      uint8_t block[wimp::kIconSize] = {};
      ASSERT_FALSE(wimp_get_icon_state(r->window, icon, block));
      const char* label = wimp_get_icon_text(r->window, icon);
      ASSERT_NE(label, nullptr);
      EXPECT_GE(wimp::word(block, 8) - wimp::word(block, 0), 2 * window_system_radio_width(label)) << label;
      EXPECT_LE(wimp::word(block, 8), s.visible[2] - s.visible[0] + s.scroll_x) << label;
    }
  }
  ASSERT_EQ(addtable_rows(r), 4) << "the shop's four tables";
  std::vector<std::string> names;
  for (int32_t row = 0; row < 4; ++row) {
    const std::string t = wimp_get_icon_text(r->list.window, row) ? wimp_get_icon_text(r->list.window, row) : "";
    names.push_back(t.substr(0, t.find_first_of("\t\r")));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "Lines", "Orders", "People"}));

  // "Orders" selected, then Add.
  const int32_t pitch = iconlist_pitch(&r->list);
  {
    WindowState s;
    ASSERT_FALSE(wimp_get_window_state(r->list.window, &s));
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[1] = s.visible[0] - s.scroll_x + 40;
    e.word[2] = s.visible[3] - s.scroll_y - 2 * pitch - pitch / 2;
    e.word[3] = 1024;
    e.word[4] = r->list.window;
    e.word[5] = 2;
    int claimed = 0;
    ASSERT_FALSE(wind_process_event(&e, &claimed));
  }
  ASSERT_EQ(r->selected, 2);
  {
    QApplication::processEvents();
    const std::string at = std::string(QB_TEST_TMP) + "/join-add-table.png";
    shot(w->handle, "join-add-table.png");
    QImage both(QString::fromStdString(at));
    ASSERT_FALSE(both.isNull());
    QImage dialogue(both.width() + 260, std::max(both.height(), 400), QImage::Format_RGB32);
    dialogue.fill(Qt::gray);
    QPainter p(&dialogue);
    p.drawImage(0, 0, both);
    // The dialogue as it stands (its rows are a pane that the shell
    // places; the desktop's own test pictures them, winshots/addtable.png).
    shot(r->window, "join-add-table-dialogue.png");
    const QImage box(QString::fromStdString(std::string(QB_TEST_TMP) + "/join-add-table-dialogue.png"));
    p.drawImage(both.width() + 10, 10, box);
    p.end();
    ASSERT_TRUE(dialogue.save(QString::fromStdString(at)));
  }
  {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;
    e.word[4] = r->window;
    e.word[5] = 1;  // Add
    int claimed = 0;
    ASSERT_FALSE(wind_process_event(&e, &claimed));
    EXPECT_TRUE(claimed);
  }
  QueryTable* orders = query_find_table(model, table_item("Orders")->number);
  ASSERT_NE(orders, nullptr);
  EXPECT_GE(orders->box[0], customers->box[2]) << "placed beside Customers";
  EXPECT_EQ(model->caret_table, orders) << "selected";
  EXPECT_EQ(r->selected, -1) << "the rows were refreshed";
  // Stored: the item's model read again has both tables.
  EXPECT_GT(item->definition.length, 0);
  {
    QueryModel* reread = nullptr;
    ASSERT_FALSE(query_model_new(cat(), item, &reread));
    ASSERT_FALSE(query_model_build(cat(), item, &reread));
    int tables = 0;
    for (QueryTable* t = reread->tables; t; t = t->next) ++tables;
    EXPECT_EQ(tables, 2);
    ASSERT_FALSE(query_free(&reread, Err()));
  }
  shot(w->handle, "join-add-table-added.png");

  // Add with no row selected adds nothing.
  ASSERT_FALSE(addtable_open(&view->add_table));
  r->selected = -1;
  EXPECT_FALSE(addtable_add_selected(r)) << "nothing selected: nothing added";
  int tables = 0;
  for (QueryTable* t = model->tables; t; t = t->next) ++tables;
  EXPECT_EQ(tables, 2);

  // Closing the tables window closes the Add Table window.
  ASSERT_FALSE(dbwin_close(w, Err()));
  EXPECT_EQ(r->window, 0);
  EXPECT_EQ(r->owner, nullptr);
  ASSERT_FALSE(query_free(&model, Err()));
}

// The tables and relationships windows' Delete (icon 5) and Clear (icon 6)
// buttons act on the window's join view: Clear empties an ordinary query
// and stores it, refuses an aggregate one, and in the relationships window
// hides the tables that have relationships and removes the others.
TEST_F(JoinWindowShot, TheClearAndDeleteButtonsActOnTheQueryShown) {
  struct Case {
    const char* what;
    int32_t kind;
    bool aggregate;
    int icon;
    const char* token;  // the error the button gives, or null
    std::vector<std::string> shown;  // tables left and not hidden, in order
    int hidden, joins;
  };
  const Case cases[] = {
      {"Clear a query", 8, false, 6, nullptr, {}, 0, 0},
      {"Clear an aggregate query", 8, true, 6, "ErSQL13", {"Customers", "Orders", "People"}, 0, 1},
      {"Delete the selected table", 8, false, 5, nullptr, {"Customers", "Orders"}, 0, 1},
      {"Clear the relationships", 9, false, 6, nullptr, {}, 2, 1},
      {"Delete a related table", 9, false, 5, nullptr, {"Customers", "People"}, 1, 1},
  };
  for (const Case& c : cases) {
    CatalogueItem* item = nullptr;
    if (c.kind == 9) {
      item = cat_find_item_by_number(cat(), 0x30000);
      if (!item) {
        ASSERT_FALSE(cat_item_new(&item));
        item->number = 0x30000;
        ASSERT_FALSE(cat_item_set_name(item, "Relationships"));
        cat_item_link(cat(), item);
      }
    } else {
      ASSERT_FALSE(cat_item_create(&item, cat(), nullptr, -1, -1, nullptr));
      ASSERT_FALSE(cat_item_set_name(item, c.what));
      item->number = cat_alloc_number(cat(), ItemClass::kStoredQuery);
      cat_item_link(cat(), item);
      cat_item_set_flag13(item, c.aggregate);
    }
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(cat(), item, &model));
    QueryTable *customers = nullptr, *orders = nullptr, *people = nullptr;
    ASSERT_FALSE(query_add_table(model, table_item("Customers"), false, &customers));
    ASSERT_FALSE(query_add_table(model, table_item("Orders"), false, &orders));
    ASSERT_FALSE(query_add_table(model, table_item("People"), false, &people));
    ASSERT_FALSE(join_add(model, customers, 0, orders, 1, c.kind == 9 ? uint32_t(kJoinEnforced) : 0u));
    join_layout_table(model, nullptr);
    DocumentWindow* w = nullptr;
    ASSERT_FALSE(dbwin_create(c.kind, nullptr, true, nullptr, path_.c_str(), &w));
    JoinView* view = nullptr;
    ASSERT_FALSE(query_window_open(w, model, &view));
    // Delete takes the selected table: People in a query, Orders (which
    // has a relationship) in the relationships window.
    model->caret_table = c.kind == 9 ? orders : people;
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = 4;  // Select on an icon
    e.word[4] = w->handle;
    e.word[5] = c.icon;
    int claimed = 0;
    Err r = dbwin_join_events(&e, w, &claimed);
    EXPECT_TRUE(claimed) << c.what;
    if (c.token) {
      ASSERT_TRUE(r.is_error()) << c.what;
      EXPECT_STREQ(r.token(), c.token) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what << ": " << r.text();
    }
    std::vector<std::string> shown;
    int hidden = 0, joins = 0;
    for (QueryTable* t = model->tables; t; t = t->next)
      if (t->flags & kQTableHidden) ++hidden;
      else shown.push_back(query_table_title(t));
    for (QueryJoin* j = model->joins; j; j = j->next) ++joins;
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(hidden, c.hidden) << c.what;
    EXPECT_EQ(joins, c.joins) << c.what;
    if (!c.token) { EXPECT_FALSE(query_is_changed(model)) << c.what << ": stored"; }
    if (c.kind == 8 && !c.token) {
      // The stored query, read again, holds what the window shows.
      QueryModel* reread = nullptr;
      ASSERT_FALSE(query_model_new(cat(), item, &reread));
      ASSERT_FALSE(query_model_build(cat(), item, &reread));
      std::vector<std::string> stored;
      for (QueryTable* t = reread->tables; t; t = t->next) stored.push_back(query_table_title(t));
      EXPECT_EQ(stored, c.shown) << c.what;
      ASSERT_FALSE(query_free(&reread, Err()));
    }
    if (c.kind == 8 && c.icon == 6 && !c.token) shot(w->handle, "join-window-cleared.png");
    if (c.kind == 9 && c.icon == 6) shot(w->handle, "relationships-window-cleared.png");
    ASSERT_FALSE(dbwin_close(w, Err()));
    ASSERT_FALSE(query_free(&model, Err()));
  }
}

// The relationships dialogue by the kind of the selected relationship: the
// unique side is the primary table, whichever side of the join it is; a
// pair with no unique side can only be shown; turning enforcement off
// clears and shades both cascades.
TEST_F(JoinWindowShot, TheRelationshipDialogueByKind) {
  struct Case {
    const char* what;
    const char* a;  // side A's table and field, then side B's
    int32_t field_a;
    const char* b;
    int32_t field_b;
    const char* primary;
    const char* related;
    const char* enforce;
    bool can_enforce;
  };
  const Case cases[] = {
      {"many to one, the unique side B", "Orders", 1, "Customers", 0, "Customers", "Orders", "Enforce one to many",
       true},
      {"one to many, the unique side A", "Customers", 0, "Orders", 1, "Customers", "Orders", "Enforce one to many",
       true},
      {"key to key", "Orders", 0, "Customers", 0, "Orders", "Customers", "Enforce one to one", true},
      {"no unique side", "Orders", 1, "Customers", 1, "Orders", "Customers", "Enforce", false},
  };
  CatalogueItem* rel = nullptr;
  ASSERT_FALSE(cat_item_new(&rel));
  rel->number = 0x30000;
  ASSERT_FALSE(cat_item_set_name(rel, "Relationships"));
  cat_item_link(cat(), rel);
  for (const Case& c : cases) {
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(cat(), rel, &model));
    QueryTable *a = nullptr, *b = nullptr;
    ASSERT_FALSE(query_add_table(model, table_item(c.a), false, &a));
    ASSERT_FALSE(query_add_table(model, table_item(c.b), false, &b));
    ASSERT_FALSE(join_add(model, a, c.field_a, b, c.field_b, 0));
    join_layout_table(model, nullptr);
    DocumentWindow* w = nullptr;
    ASSERT_FALSE(dbwin_create(9, nullptr, true, nullptr, path_.c_str(), &w));
    JoinView* view = nullptr;
    ASSERT_FALSE(query_window_open(w, model, &view));
    model->selected_join = model->joins;
    ASSERT_FALSE(reldlg_open(view));
    const WindowHandle d = reldlg_window();
    ASSERT_NE(d, 0) << c.what;
    auto shaded = [&](int icon) {
      uint8_t block[32] = {};
      EXPECT_FALSE(wimp_get_icon_state(d, icon, block));
      return (get_le32(block + wimp::kIconFlags) & wimp::kIconShaded) != 0;
    };
    EXPECT_STREQ(wimp_get_icon_text(d, 8), c.primary) << c.what;
    EXPECT_STREQ(wimp_get_icon_text(d, 10), c.related) << c.what;
    EXPECT_STREQ(wimp_get_icon_text(d, 12), c.enforce) << c.what;
    EXPECT_EQ(shaded(12), !c.can_enforce) << c.what;
    EXPECT_TRUE(shaded(5) && shaded(6)) << c.what << ": nothing to cascade before enforcing";
    if (c.can_enforce) {
      dialogue_click(d, 12, kJoinSelectClick);
      EXPECT_FALSE(shaded(5) || shaded(6)) << c.what;
      dialogue_click(d, 5, kJoinSelectClick);
      dialogue_click(d, 6, kJoinSelectClick);
      EXPECT_EQ(reldlg_flags(), uint32_t(kJoinEnforced | kJoinCascadeUpdate | kJoinCascadeDelete)) << c.what;
      dialogue_click(d, 12, kJoinSelectClick);
      EXPECT_EQ(reldlg_flags(), 0u) << c.what;
      EXPECT_TRUE(shaded(5) && shaded(6)) << c.what;
      EXPECT_FALSE(wimp_icon_is_selected(d, 5) || wimp_icon_is_selected(d, 6)) << c.what;
    }
    if (c.field_a == 0 && c.field_b == 0) shot(d, "relationship-dialogue-one-to-one.png");
    ASSERT_FALSE(dbwin_close(w, Err()));
    EXPECT_EQ(reldlg_window(), 0);
    ASSERT_FALSE(query_free(&model, Err()));
  }
}

// The join dialogue's texts name both tables however long their names: each
// stays within its icon's 400 bytes.
TEST_F(JoinWindowShot, TheJoinDialoguesTextsStayWithinTheirIcons) {
  CatalogueItem* item = nullptr;
  std::vector<QueryTable*> tables;
  QueryModel* model = model_of(&item, {"Customers", "Orders"}, &tables);
  QueryTable *customers = tables[0], *orders = tables[1];
  const std::string long_a(250, 'C'), long_b(250, 'O');
  ASSERT_FALSE(query_table_set_name(customers, long_a.c_str()));
  ASSERT_FALSE(query_table_set_name(orders, long_b.c_str()));
  ASSERT_FALSE(join_add(model, customers, 0, orders, 1, kJoinKeepA));
  join_layout_table(model, nullptr);
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  model->selected_join = model->joins;
  ASSERT_FALSE(joindlg_open(view));
  const WindowHandle d = joindlg_window();
  ASSERT_NE(d, 0);
  for (int icon : {7, 9, 11}) {
    const std::string text = wimp_get_icon_text(d, icon);
    EXPECT_LT(text.size(), 400u) << icon;
    EXPECT_NE(text.find("'" + long_a.substr(0, 100)), std::string::npos) << icon;
    EXPECT_NE(text.find("'" + long_b.substr(0, 100)), std::string::npos) << icon;
  }
  EXPECT_TRUE(wimp_icon_is_selected(d, 6));
  shot(d, "join-dialogue-long-names.png");
  ASSERT_FALSE(dbwin_close(w, Err()));
  EXPECT_EQ(joindlg_window(), 0);
  ASSERT_FALSE(query_free(&model, Err()));
  ASSERT_FALSE(cat_item_free(item, Err()));
}

// A main table is labelled "Main" above its box and a sub-view table
// "Subview"; other tables have no label.  The label's area above each box is
// read from the window's picture.
TEST_F(JoinWindowShot, AMainAndASubViewTableAreLabelled) {
  CatalogueItem* item = nullptr;
  std::vector<QueryTable*> tables;
  QueryModel* model = model_of(&item, {"Customers", "Orders", "Lines"}, &tables);
  QueryTable *customers = tables[0], *orders = tables[1], *lines = tables[2];
  customers->flags |= kQTableMain;
  orders->flags |= kQTableSub;
  ASSERT_FALSE(join_add(model, customers, 0, orders, 1, kJoinKeepA));
  ASSERT_FALSE(join_add(model, orders, 0, lines, 1, 0));
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  JoinView* view = nullptr;
  ASSERT_FALSE(query_window_open(w, model, &view));
  // Every box low enough to leave room for a label above it.
  for (QueryTable* t : {customers, orders, lines}) {
    const int32_t box[4] = {t->box[0], t->box[1] - 60, t->box[2], t->box[3] - 60};
    ASSERT_FALSE(joinwin_move_table(view, t, box, 0));
  }
  shot(w->handle, "join-window-labels.png");
  const QImage image =
      QImage(QString::fromStdString(std::string(QB_TEST_TMP) + "/join-window-labels.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  WindowState s;
  ASSERT_FALSE(wimp_get_window_state(w->handle, &s));
  // Dark pixels in the band above a box (work area to pixels: 2 units each).
  auto inked_above = [&](const QueryTable* t) {
    int n = 0;
    for (int32_t y = t->box[3] + 8; y < t->box[3] + 44; y += 2)
      for (int32_t x = t->box[0]; x < t->box[0] + 140; x += 2) {
        const int px = (x - s.scroll_x) / 2, py = (s.scroll_y - y) / 2;
        if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
        n += qGray(image.pixel(px, py)) < 96;
      }
    return n;
  };
  EXPECT_GT(inked_above(customers), 10) << "Main";
  EXPECT_GT(inked_above(orders), inked_above(customers)) << "Subview is the longer word";
  EXPECT_EQ(inked_above(lines), 0) << "no label";
  ASSERT_FALSE(dbwin_close(w, Err()));
  ASSERT_FALSE(query_free(&model, Err()));
  ASSERT_FALSE(cat_item_free(item, Err()));
}

// A window without a join view opens no Add Table window.
TEST_F(JoinWindowShot, WithoutAJoinViewTheAddTableButtonOpensNothing) {
  DocumentWindow* w = nullptr;
  ASSERT_FALSE(dbwin_create(8, nullptr, true, nullptr, path_.c_str(), &w));
  ASSERT_FALSE(joinwin_open_add_table(w));
  EXPECT_EQ(addtable_record()->window, 0);
  ASSERT_FALSE(dbwin_close(w, Err()));
}

}  // namespace
