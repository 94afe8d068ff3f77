// A record window on a database that another station serves: a station of
// this process serves a folder on loopback, and the window opens the
// database by its "//host/share/file" name.  It shows the records the
// server reads, stores an edit there, and a picture of it goes to
// winshots/served_window.png.
#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/compile_context.h"
#include "language/scripts/language_services.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/compiler/query_compile.h"
#include "recordviews/queries/query_runs.h"
#include "recordviews/queries/search_run.h"
#include "recordviews/queries/stored_query_views.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "host/services/network.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "catalogue/database/design_save.h"
#include "net/notices/design_notices.h"
#include "net/notices/layout_notices.h"
#include "net/notices/layout_request.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/notices/window_notices.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "platform/keyboard.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursor_support.h"
#include "storage/handles/database_handle.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/remote/remote_files.h"
#include "storage/files/blockfile.h"
#include "dbwindows/views/window_suspend.h"
#include "support/form_database.h"
#include "support/served_folder.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

// Stock: Item (Text), Count (Integer), three records and one form layout.
std::string make_stock(const std::string& folder) {
  FormDatabase d;
  d.path = folder + "/stock.qb1";
  d.table = "Stock";
  d.fields = {{kTypeText, "Item"}, {kTypeInteger, "Count"}};
  d.rows = {{"Apples", "12"}, {"Figs", "3"}, {"Pears", "7"}};
  return write_form_database(d);
}

void let_server_run() { ServedFolder::let_server_run(); }

// A layout save run by the serving station while this thread is the
// client's desktop: the save goes in a coroutine, the client's idle
// procedure runs here.
struct ServerSave {
  std::string file;
  int mode = -1;  // -1 suspend, 3 resume
  bool done = false;
  Err result;
};

void run_server_save(void* argument) {
  auto* s = static_cast<ServerSave*>(argument);
  coroutine_acquire();
  s->result = s->mode == -1 ? dbwin_layout_save_suspend(s->file.c_str())
                            : dbwin_layout_save_resume(s->file.c_str(), Err());
  s->done = true;
}

class ServedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    ASSERT_TRUE(widevent_init(wind_register_event_handler, nullptr).ok());
    set_host_window_factory(nullptr);
    Err loaded = template_find_block("ToolData") ? Err() : template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    dbwin_cascade_reset();
    keyboard_release_all();
    folder_ = std::string(QB_TEST_TMP) + "/served_window";
    ::mkdir(folder_.c_str(), 0777);
    path_ = make_stock(folder_);
    served_.start(folder_);
    name_ = served_.name("stock.qb1");
  }
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    window_delete_all();
    keyboard_release_all();
    served_.stop();
  }
  RecordCursor* cursor() const { return static_cast<RecordCursor*>(w_->view->cursor); }
  FieldDesc* field(const char* name) const {
    for (FieldDesc* f = field_first(cursor_table(cursor())); f; f = field_next(f))
      if (std::strcmp(field_name(f), name) == 0) return f;
    ADD_FAILURE() << name;
    return nullptr;
  }
  // A label and a bordered frame for each field, one line each.
  void add_field_frames() {
    WindowRecord* chain = w_->view->first_chain;
    ASSERT_NE(chain, nullptr);
    static const char* const labels[] = {"Item", "Count"};
    for (int i = 0; i < 2; ++i) {
      const int32_t top = -(12 + 44 * i) * 400;
      for (int part = 0; part < 2; ++part) {
        LayoutObject* o = nullptr;
        ASSERT_TRUE(layout_object_alloc(&o, chain).ok());
        TextStyle s;
        ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
        s.border.border = part ? kBorderThin : kBorderNone;
        s.paper_colour = part ? 0xFFFFFF00 : 0xFFFFFFFF;
        const int32_t box[4] = {(part ? 140 : 16) * 400, top - 36 * 400, (part ? 460 : 130) * 400, top};
        const char* text = part ? "" : labels[i];
        ASSERT_TRUE(frame_new(&o->frame, o, &s, box, 0xFFF, text, long(std::strlen(text))).ok());
        ASSERT_TRUE(textstyle_release(&s).ok());
        std::copy(box, box + 4, o->box);
        if (part) o->field = field(labels[i]);
        layout_object_compute_extent(o);
        o->next = chain->objects;
        chain->objects = o;
      }
    }
  }
  // The frames name their fields as a stored layout's do, so that they
  // follow a query's fields.
  void name_frames() {
    for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
      if (o->field) {
        o->field_id = o->field->id;
        o->field_name = field_name(o->field);
      }
  }
  std::string frame_text(const char* name) const {
    for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
      if (o->field == field(name)) return o->frame->text;
    return "?";
  }
  void picture(const char* leaf) {
    for (int i = 0; i < 200; ++i) {
      WimpEvent e;
      if (wimp_poll(0, &e) == 0) break;
      int claimed = 0;
      ASSERT_TRUE(wind_process_event(&e, &claimed).ok());
    }
    QApplication::processEvents();
    HostWindow* host = window_host(w_->handle);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->save_image((std::string(QB_WINSHOTS) + "/" + leaf).c_str()));
  }

  // Saves the layouts of the server's open file (-1 before, 3 after),
  // serving this station's news meanwhile.
  Err server_save(int mode) {
    ServerSave s;
    for (DatabaseFile* d = blockfile_list(); d; d = d->next)
      if (d->kind != kKindServedDatabase) s.file = d->name;
    EXPECT_FALSE(s.file.empty());
    s.mode = mode;
    EXPECT_TRUE(coroutine_spawn(run_server_save, &s, 0, 256 * 1024).ok());
    for (WaitDeadline d; d.running() && !s.done;) {
      let_server_run();
      net_window_notices_poll().ignore();
    }
    EXPECT_TRUE(s.done);
    return s.result;
  }

  // Another station of this process opens the served file; its Stock.
  void open_elsewhere(Transport& other, ServedDatabase** db, TableDesc** t) {
    ASSERT_FALSE(other.start());
    StationAddress to{kAcceptedStationId, served_.server().listen_port(), host_address(127, 0, 0, 1), 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/stock.qb1";
    ASSERT_FALSE(served_database_open_on(other, name.c_str(), db));
    const CatalogueItem* item = cat_find_item_by_name(served_database_catalogue(*db), "Stock");
    *t = item ? cat_find_table(served_database_catalogue(*db), item->number) : nullptr;
    ASSERT_NE(*t, nullptr);
  }
  // Adds a Stock record through another station's open database.
  static Err add_stock(ServedDatabase* db, TableDesc* t, const char* name, int32_t count) {
    return served_database_add(db, t, [&](RecordBuffer* b) {
      for (FieldDesc* f = field_first(t); f; f = field_next(f)) {
        TypedValue v;
        if (std::strcmp(field_name(f), "Count") == 0) {
          v.word = count;
          QB_TRY(recbuf_store_copy(f, b, &v));
        } else if (std::strcmp(field_name(f), "Item") == 0) {
          FlexAnchor source;
          QB_TRY(flex_strdup(name, &source));
          Err parsed = field_parse_text(f, &v, kContentText, &source, 0, int32_t(std::strlen(name)));
          if (!parsed) parsed = recbuf_store_copy(f, b, &v);
          flex_free(&source).ignore();
          QB_TRY(parsed);
        }
      }
      return Err();
    });
  }
  // Opens the window on `file` (the served name or the file itself) with
  // a frame for each field, at its second record.
  void open_at_second_record(const std::string& file) {
    Err e = dbwin_open_file(-1, file.c_str(), nullptr, true, &w_);
    ASSERT_TRUE(e.ok()) << e.text();
    ASSERT_NE(w_, nullptr);
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    add_field_frames();
    ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  }
  // Closes every window and waits for the files to close: the Stock
  // records as the tool reads them from the file.
  std::string stored_stock() {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    for (WaitDeadline d; d.running() && blockfile_list();) let_server_run();
    return run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Stock 2>/dev/null").out;
  }
  // Polls as the idle procedure does until the window shows `count`.
  int32_t wait_for_shown(int32_t count) {
    for (WaitDeadline d; d.running() && w_->shown_count != count;) {
      let_server_run();
      Err polled = net_window_notices_poll();
      EXPECT_TRUE(polled.ok()) << polled.text();
    }
    return w_->shown_count;
  }

  std::string folder_, path_, name_;
  ServedFolder served_;
  DocumentWindow* w_ = nullptr;
};

TEST_F(ServedWindow, ShowsTheServersRecordsAndStoresAnEditThere) {
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(name_));
  EXPECT_EQ(frame_text("Item"), "Pears");
  EXPECT_EQ(frame_text("Count"), "7");
  // An edit typed into the window is stored by the server.
  ASSERT_TRUE(dbwin_start_editing(w_).ok());
  Err e = cursortest::set_field(cursor(), field("Count"), "9");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  EXPECT_EQ(frame_text("Item"), "Figs");
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(frame_text("Count"), "9");
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window.png");
  const std::string stored = stored_stock();
  EXPECT_NE(stored.find("Pears\t9"), std::string::npos) << stored;
}

// Another station adds a record: the server's notice reaches this
// station, and the window shows the new count at the next idle pass; a
// window in the middle of an edit keeps its typed value until the next
// notice after the edit.
TEST_F(ServedWindow, RedrawsWhenAnotherStationChangesTheRecords) {
  net_install_window_notices();
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(name_));
  EXPECT_EQ(frame_text("Item"), "Pears");
  EXPECT_EQ(w_->shown_count, 3);

  Transport other{ServedFolder::loopback()};
  ServedDatabase* db = nullptr;
  TableDesc* t = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_elsewhere(other, &db, &t));
  auto add = [&](const char* name, int32_t count) { return add_stock(db, t, name, count); };
  auto wait_for_count = [&](int32_t count) { return wait_for_shown(count); };
  ASSERT_FALSE(add("Kiwis", 4));
  EXPECT_EQ(wait_for_count(4), 4);
  EXPECT_EQ(frame_text("Item"), "Pears");
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window_notice.png");

  // Editing: the typed value stays while notices come.
  ASSERT_TRUE(dbwin_start_editing(w_).ok());
  Err e = cursortest::set_field(cursor(), field("Count"), "8");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  ASSERT_FALSE(add("Limes", 6));
  for (int i = 0; i < 300; ++i) {
    let_server_run();
    ASSERT_TRUE(net_window_notices_poll().ok());
  }
  EXPECT_EQ(w_->shown_count, 4);
  EXPECT_EQ(cursortest::shown(cursor(), field("Count")), "8");
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_FALSE(add("Mangos", 2));
  EXPECT_EQ(wait_for_count(6), 6);
  EXPECT_EQ(frame_text("Count"), "8");

  ASSERT_FALSE(served_database_close(&db, Err()));
  other.stop();
}

// The serving station saves its layouts: the window here is suspended
// through the server's notice and comes back after; while it edits a
// record the save is refused ("Locked3") and the edit stays.
TEST_F(ServedWindow, AServerLayoutSaveSuspendsTheWindowAndAnEditRefusesIt) {
  net_install_window_notices();
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(name_));
  EXPECT_EQ(frame_text("Item"), "Pears");

  Err e = server_save(-1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(w_->suspended);
  EXPECT_TRUE(w_->view->suspended);
  e = server_save(3);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_is_window(w_));
  EXPECT_FALSE(w_->suspended || w_->view->suspended);
  // The window shows the layout as the server stored it, built again (the
  // frames added here were never stored): they are added once more.
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  add_field_frames();
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(frame_text("Item"), "Pears");

  ASSERT_TRUE(dbwin_start_editing(w_).ok());
  e = cursortest::set_field(cursor(), field("Count"), "5");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  e = server_save(-1);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "Locked3");
  EXPECT_FALSE(w_->suspended || w_->view->suspended);
  EXPECT_EQ(cursortest::shown(cursor(), field("Count")), "5");
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(server_save(-1).ok());
  EXPECT_TRUE(w_->suspended);
  ASSERT_TRUE(server_save(3).ok());
  EXPECT_FALSE(w_->suspended);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  add_field_frames();
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(frame_text("Count"), "5");
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window_after_save.png");
}

// Before a script shows a layout by name the catalogue here is fetched
// again from the server, which meanwhile has a new table and a wider
// Stock.  The new table arrives; the window's field list stays the one it
// points into (the wider Stock waits for the next open), and the window
// still moves, draws and stores an edit.
TEST_F(ServedWindow, AFetchBeforeAScriptShowsALayoutKeepsTheWindowsFields) {
  net_install_window_notices();
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(name_));
  EXPECT_EQ(frame_text("Item"), "Pears");
  DatabaseCatalogue* here = w_->view->handle->catalogue;
  const CatalogueItem* stock = cat_find_item_by_name(here, "Stock");
  ASSERT_NE(stock, nullptr);
  const int32_t stock_number = stock->number;
  TableDesc* shown = cat_find_table(here, stock_number);
  ASSERT_EQ(shown, cursor_table(cursor()));
  FieldDesc* count = field("Count");

  // The server's own catalogue of the file (its coroutine opened it for
  // this station).
  DatabaseFile* served_file = nullptr;
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (d->kind != kKindServedDatabase && d->handle) served_file = d;
  DatabaseCatalogue* served = served_file ? served_file->handle->catalogue : nullptr;
  ASSERT_NE(served, nullptr);
  ASSERT_NE(served, here);
  auto add_table = [&](const char* name) {
    DatabaseCatalogue* working = nullptr;
    ASSERT_TRUE(cat_derive(served, &working).ok());
    int32_t number = -1;
    ASSERT_TRUE(cat_new_table(working, name, &number).ok());
    cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref", kFieldKey | kFieldStored);
    ASSERT_TRUE(table_reorder_fields(cat_find_table(working, number)).ok());
    Err saved = cat_design_save(served->handle, working, false, false);
    ASSERT_TRUE(saved.ok()) << saved.text();
    ASSERT_TRUE(cat_release(working, Err()).ok());
  };
  add_table("Orders");

  EXPECT_EQ(cat_find_item_by_name(here, "Orders"), nullptr);
  Err e = rpc_req54(w_->view->handle, here, 1);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_NE(cat_find_item_by_name(here, "Orders"), nullptr);
  EXPECT_EQ(cat_find_table(here, stock_number), shown);
  EXPECT_EQ(cursor_table(cursor()), shown);
  EXPECT_EQ(field("Count"), count);
  // Twice over: nothing changed, nothing moves.
  ASSERT_TRUE(rpc_req54(w_->view->handle, here, 1).ok());
  EXPECT_EQ(cat_find_table(here, stock_number), shown);
  // The server's news that the design changed: the catalogue here is
  // fetched again the same way at the next poll, under the open window.
  add_table("Invoices");
  ASSERT_TRUE(station_notify_others(nullptr, served_file, kNoticeCatalogueChanged).ok());
  for (WaitDeadline d; d.running() && !cat_find_item_by_name(here, "Invoices");) {
    let_server_run();
    Err polled = net_window_notices_poll();
    ASSERT_TRUE(polled.ok()) << polled.text();
  }
  ASSERT_EQ(w_->view->handle->catalogue, here);
  EXPECT_NE(cat_find_item_by_name(here, "Invoices"), nullptr);
  EXPECT_EQ(cat_find_table(here, stock_number), shown);
  EXPECT_EQ(cursor_table(cursor()), shown);

  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(frame_text("Item"), "Apples");
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(frame_text("Item"), "Pears");
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  EXPECT_EQ(frame_text("Item"), "Figs");
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window_refetched.png");
  ASSERT_TRUE(dbwin_start_editing(w_).ok());
  e = cursortest::set_field(cursor(), field("Count"), "11");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  const std::string stored = stored_stock();
  EXPECT_NE(stored.find("Figs\t11"), std::string::npos) << stored;
}

// A design saved at the server changes the table an open window shows: at
// the server's notice the window is suspended, the catalogue here takes
// the table's new field list and the window comes back reading through
// it; the old list is gone without anything left pointing into it.  A
// window in the middle of an edit keeps the old list until the edit is
// stored.
TEST_F(ServedWindow, AChangedTableReachesTheOpenWindowAtTheNotice) {
  net_install_window_notices();
  Err e = dbwin_open_file(-1, name_.c_str(), nullptr, true, &w_);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  DatabaseCatalogue* here = w_->view->handle->catalogue;
  // The window shows the server's own layout.
  ASSERT_NE(cat_find_layout(here, 300, 0), nullptr);
  const CatalogueItem* stock = cat_find_item_by_name(here, "Stock");
  ASSERT_NE(stock, nullptr);
  const int32_t stock_number = stock->number;
  TableDesc* shown = cat_find_table(here, stock_number);
  ASSERT_EQ(shown, cursor_table(cursor()));
  DatabaseFile* served_file = nullptr;
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (d->kind != kKindServedDatabase && d->handle) served_file = d;
  ASSERT_NE(served_file, nullptr);
  DatabaseCatalogue* served = served_file->handle->catalogue;
  auto widen = [&](const char* name) {
    DatabaseCatalogue* working = nullptr;
    ASSERT_TRUE(cat_derive(served, &working).ok());
    TableDesc* t = cat_find_table(working, stock_number);
    ASSERT_NE(t, nullptr);
    cursortest::MemCatalogue::add(t, kTypeText, name, kFieldStored | kFieldEditable);
    Err saved = cat_design_save(served->handle, working, false, false);
    ASSERT_TRUE(saved.ok()) << saved.text();
    ASSERT_TRUE(cat_release(working, Err()).ok());
  };
  auto wait_for_new_list = [&](TableDesc* old) {
    for (WaitDeadline d; d.running() && cat_find_table(here, stock_number) == old;) {
      let_server_run();
      net_design_saves_poll();
      Err polled = net_window_notices_poll();
      ASSERT_TRUE(polled.ok()) << polled.text();
    }
  };
  widen("Price");
  wait_for_new_list(shown);
  TableDesc* now = cat_find_table(here, stock_number);
  ASSERT_NE(now, shown);
  EXPECT_EQ(w_->suspended, 0);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_NE(cursor(), nullptr);
  EXPECT_EQ(cursor_table(cursor()), now);
  ASSERT_NE(field("Price"), nullptr);
  EXPECT_EQ(cursortest::shown(cursor(), field("Item")), "Apples");
  ASSERT_TRUE(dbwin_refresh(w_, 2).ok());
  EXPECT_EQ(cursortest::shown(cursor(), field("Item")), "Pears");
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window_new_fields.png");

  // An edit under way holds the list; stored, the window takes the next.
  ASSERT_TRUE(dbwin_start_editing(w_).ok());
  ASSERT_TRUE(cursortest::set_field(cursor(), field("Price"), "2.50").ok());
  ASSERT_TRUE(dbwin_edit_changed(w_).ok());
  widen("Colour");
  for (int i = 0; i < 200; ++i) {
    let_server_run();
    net_design_saves_poll();
    ASSERT_TRUE(net_window_notices_poll().ok());
  }
  EXPECT_EQ(cat_find_table(here, stock_number), now);
  EXPECT_EQ(cursor_table(cursor()), now);
  e = dbwin_store_edited_record(w_, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();
  wait_for_new_list(now);
  TableDesc* last = cat_find_table(here, stock_number);
  ASSERT_NE(last, now);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_NE(cursor(), nullptr);
  EXPECT_EQ(cursor_table(cursor()), last);
  ASSERT_NE(field("Colour"), nullptr);
  const std::string stored = stored_stock();
  EXPECT_NE(stored.find("Pears\t7\t2.50"), std::string::npos) << stored;
}

// The modes of request 58 this station sent, in order.
std::vector<uint32_t> g_query_modes;
Err (*g_query_forward)(void*, int32_t, uint32_t, int32_t*) = nullptr;
Err counted_served_query(void* remote, int32_t number, uint32_t mode, int32_t* count) {
  g_query_modes.push_back(mode);
  return g_query_forward(remote, number, mode, count);
}

// A stored query chosen from the window's Query menu: an action runs on
// the server, where the records are (opened, run and given back there),
// and the window reads the changed records; a select becomes the window's
// query here, its rows read through the server as the table's are.
TEST_F(ServedWindow, AStoredQueryChosenInTheWindowRunsOnTheServer) {
  // Statements compile and run as in the program.
  language_install_services();
  sql_install_services();
  recordsets_install_hooks();
  int32_t add_ten = -1, figs = -1;
  {
    DatabaseHandle* h = nullptr;
    ASSERT_TRUE(dbfile_open(&h, path_.c_str(), kKindDatabase).ok());
    for (const auto& [name, sql, number] :
         {std::tuple<const char*, const char*, int32_t*>{"Add ten", "Update Stock Set Stock.Count = Stock.Count + 10", &add_ten},
          {"Figs", "Select * From Stock Where Item = 'Figs'", &figs}}) {
      CatalogueItem* item = nullptr;
      ASSERT_FALSE(cat_item_create(&item, h->catalogue, nullptr, -1, -1, nullptr));
      ASSERT_FALSE(cat_item_set_name(item, name));
      item->number = cat_alloc_number(h->catalogue, ItemClass::kStoredQuery);
      cat_item_link(h->catalogue, item);
      Err set = cat_query_set_sql(item, kModeUser, sql);
      EXPECT_FALSE(set) << set.text();
      *number = item->number;
    }
    ASSERT_FALSE(h->catalogue->handle->write_catalogue_rows(h->catalogue));
    ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
  }
  const RemoteFileServices saved = remote_file_services();
  RemoteFileServices counted = saved;
  g_query_forward = saved.served_query;
  counted.served_query = counted_served_query;
  storage_set_remote_file_services(counted);
  g_query_modes.clear();
  Err e = dbwin_open_file(-1, name_.c_str(), nullptr, true, &w_);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  add_field_frames();
  name_frames();
  e = dbview_show_stored_query(w_, add_ten);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(g_query_modes, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_TRUE(dbwin_refresh(w_, 1).ok());
  EXPECT_EQ(frame_text("Item"), "Figs");
  EXPECT_EQ(frame_text("Count"), "13");
  g_query_modes.clear();
  e = dbview_show_stored_query(w_, figs);
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_TRUE(g_query_modes.empty()) << "a select is read as the table is";
  EXPECT_EQ(std::atoi(w_->record_count), 1);
  EXPECT_NE(view_active_query(w_->view), nullptr);
  EXPECT_EQ(cursor_table(cursor()), static_cast<TableDesc*>(w_->view->query_view)) << "the window reads its rows";
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(frame_text("Item"), "Figs") << "the row's values reach the frames";
  EXPECT_EQ(frame_text("Count"), "13");
  storage_set_remote_file_services(saved);
  const std::string stored = stored_stock();
  EXPECT_NE(stored.find("Apples\t22"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Pears\t17"), std::string::npos) << stored;
}

// The SQL window's Run on the served database: a select's rows, read
// through the server, show their values; a field the select leaves out
// shows nothing.
TEST_F(ServedWindow, TheSqlWindowsRunShowsTheValuesOfASelectsRows) {
  language_install_services();
  sql_install_services();
  recordsets_install_hooks();
  Err e = dbwin_open_file(-1, name_.c_str(), nullptr, true, &w_);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  add_field_frames();
  name_frames();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  LayoutObject* count_frame = nullptr;
  for (LayoutObject* o = w_->view->first_chain->objects; o; o = o->next)
    if (o->field == field("Count")) count_frame = o;
  ASSERT_NE(count_frame, nullptr);
  EXPECT_EQ(count_frame->frame->text, "12");
  e = dbview_run_statement(w_, "SELECT Item FROM Stock WHERE Stock.Count > 5 ORDER BY Item");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(std::atoi(w_->record_count), 2);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(frame_text("Item"), "Apples");
  EXPECT_EQ(count_frame->frame->text, "") << "a field the select leaves out";
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_EQ(frame_text("Item"), "Pears");
  e = dbview_run_statement(w_, "SELECT * FROM Stock WHERE Item = 'Figs'");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_EQ(frame_text("Item"), "Figs");
  EXPECT_EQ(frame_text("Count"), "3");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The serving station's own window on the file: records another station
// adds through the server show there at the next idle pass, and the file
// holds them.
TEST_F(ServedWindow, TheServersOwnWindowShowsAnotherStationsChanges) {
  net_install_window_notices();
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(path_));
  EXPECT_EQ(w_->shown_count, 3);

  Transport other{ServedFolder::loopback()};
  ServedDatabase* db = nullptr;
  TableDesc* t = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_elsewhere(other, &db, &t));
  ASSERT_FALSE(add_stock(db, t, "Kiwis", 4));
  EXPECT_EQ(wait_for_shown(4), 4);
  ASSERT_FALSE(add_stock(db, t, "Limes", 6));
  EXPECT_EQ(wait_for_shown(5), 5);
  const int32_t asked[4] = {100, 100, 1300, 900};
  ASSERT_TRUE(dbwin_open_with_panes(w_, asked, false).ok());
  picture("served_window_at_server.png");
  ASSERT_FALSE(served_database_close(&db, Err()));
  other.stop();
  const std::string stored = stored_stock();
  EXPECT_NE(stored.find("Kiwis\t"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Limes\t"), std::string::npos) << stored;
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The serving station's own window stores a record of the file it serves:
// the station whose window shows the file through the server hears of it
// at the server's next idle pass, as it hears of another station's
// change, and shows the stored value.  Before, only changes that came
// through a station's request were told: a person at the serving machine
// could change a record that every other station went on showing as it
// was.
TEST_F(ServedWindow, AStationShowsARecordStoredByTheServersOwnWindow) {
  net_install_window_notices();
  ASSERT_NO_FATAL_FAILURE(open_at_second_record(name_));
  const std::string item = frame_text("Item");
  ASSERT_EQ(frame_text("Count"), item == "Pears" ? "7" : item == "Figs" ? "3" : "12");

  // The same record, in a window of the serving station on the file itself.
  DocumentWindow* here = nullptr;
  Err e = dbwin_open_file(-1, path_.c_str(), nullptr, true, &here);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_refresh(here, kMoveFirst).ok());
  ASSERT_TRUE(dbwin_refresh(here, 2).ok());
  auto* local = static_cast<RecordCursor*>(here->view->cursor);
  FieldDesc* count = nullptr;
  for (FieldDesc* f = field_first(cursor_table(local)); f; f = field_next(f))
    if (std::strcmp(field_name(f), "Count") == 0) count = f;
  ASSERT_NE(count, nullptr);
  ASSERT_TRUE(dbwin_start_editing(here).ok());
  e = cursortest::set_field(local, count, "40");
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(dbwin_edit_changed(here).ok());
  e = dbwin_store_edited_record(here, 0, 0, 0);
  ASSERT_TRUE(e.ok()) << e.text();

  // The program's idle procedures: the server's, then the windows'.
  for (WaitDeadline d; d.running() && frame_text("Count") != "40";) {
    let_server_run();
    uint32_t due = 0;
    ASSERT_TRUE(server_idle(&served_.server(), &due).ok());
    Err polled = net_window_notices_poll();
    ASSERT_TRUE(polled.ok()) << polled.text();
  }
  EXPECT_EQ(frame_text("Count"), "40");
  EXPECT_EQ(frame_text("Item"), item);
}

}  // namespace QB_FILE_NS
