// Layout saves between stations: a station of this process serves a
// folder on loopback and another holds a database of it with a window
// open.  A save on the server suspends the client's window through the
// notice and the turns 40 to 42, and resumes it after; a client editing a
// record refuses the save ("Locked3"); a client's own save (request 39)
// suspends the server's windows.
#include <gtest/gtest.h>
#include <utility>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/design_save.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_suspend.h"
#include "desktop/core/coroutine.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/server/held_objects.h"
#include "net/notices/design_notices.h"
#include "net/notices/layout_request.h"
#include "net/notices/layout_notices.h"
#include "net/transport/request_link.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/notices/table_shapes.h"
#include "net/notices/window_notices.h"
#include "storage/files/blockfile.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "storage/files/open_files.h"
#include "storage/passwords/passwd_login.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/sent_rows.h"
#include "support/test_dir.h"
#include "transfer/saved_imports.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

void make_stock(const std::string& path) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Stock", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Item", kFieldKey | kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  save_and_close(h);
}

std::vector<std::string>* g_log = nullptr;

// A save run by the server station while this thread is the client's
// desktop: the save goes in a coroutine, the client's idle procedure here.
struct Save {
  std::string file;
  int mode = -1;  // -1 suspend, 3 resume
  bool done = false;
  Err result;
};

void run_save(void* argument) {
  auto* s = static_cast<Save*>(argument);
  coroutine_acquire();
  s->result = s->mode == -1 ? dbwin_layout_save_suspend(s->file.c_str())
                            : dbwin_layout_save_resume(s->file.c_str(), Err());
  s->done = true;
}

class LayoutNotices : public ::testing::Test {
 protected:
  LayoutNotices() : dir_("layout_notices") {
    coroutine_init();
    saved_ = suspend_calls();
    g_log = &log_;
    SuspendCalls& c = suspend_calls();
    c = SuspendCalls{};
    c.release_view = [](DocumentViewData* v) {
      g_log->push_back(std::string("release ") + v->file_name);
      return Err();
    };
    c.reselect_layout = [](DocumentWindow*, int32_t* browse) {
      *browse = 2;
      return Err();
    };
    c.switch_kind = [](DocumentWindow* w, int32_t kind) {
      g_log->push_back("switch " + std::string(w->view->file_name) + " " + std::to_string(kind));
      return Err();
    };
    net_install_window_notices();
    ::mkdir(dir_.path("share").c_str(), 0777);
    make_stock(dir_.path("share/stock.qb1"));
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    EXPECT_FALSE(server_.start());
    EXPECT_FALSE(client_.start());
    served_files_install(&client_);
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    name_ = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/stock.qb1";
  }
  ~LayoutNotices() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
    EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    suspend_calls() = saved_;
    g_log = nullptr;
  }

  // A window of the client on the served database.
  DocumentWindow* client_window() {
    DatabaseHandle* h = nullptr;
    Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
    EXPECT_FALSE(e) << e.text();
    DocumentWindow* w = nullptr;
    EXPECT_FALSE(dbwin_create(2, nullptr, false, nullptr, name_.c_str(), &w));
    std::snprintf(w->view->file_name, sizeof w->view->file_name, "%s", name_.c_str());
    w->view->handle = h;
    w->view_kind = w->restore_kind = 2;
    return w;
  }
  // The server's own open of the file (its coroutine opened it for the
  // client).
  DatabaseFile* server_file() {
    for (DatabaseFile* d = blockfile_list(); d; d = d->next)
      if (d->kind != kKindServedDatabase) return d;
    return nullptr;
  }
  // Runs a save of the server's file, serving the client's news meanwhile.
  Err server_save(int mode) {
    DatabaseFile* d = server_file();
    EXPECT_NE(d, nullptr);
    Save s;
    s.file = d ? d->name : "";
    s.mode = mode;
    EXPECT_FALSE(coroutine_spawn(run_save, &s, 0, 256 * 1024));
    // The client's refusals come back to the save (and out of the poll).
    for (WaitDeadline d; d.running() && !s.done;) {
      rpc_poll_wimp();
      net_window_notices_poll().ignore();
    }
    EXPECT_TRUE(s.done);
    return s.result;
  }
  // Whether the server's link marks the file as suspended at its client.
  bool marked() {
    DatabaseFile* d = server_file();
    for (ServerLink* link : rpc_links(server_))
      if (link->held)
        for (const HeldObject& h : link->held->entries)
          if (h.kind == kHeldDatabase && static_cast<DatabaseHandle*>(h.object)->file == d && h.notified) return true;
    return false;
  }

  TestDir dir_;
  std::string name_;
  std::vector<std::string> log_;
  SuspendCalls saved_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

TEST_F(LayoutNotices, AServerSaveSuspendsAndResumesAClientsWindow) {
  DocumentWindow* w = client_window();
  ASSERT_NE(w, nullptr);
  Err e = server_save(-1);
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(w->suspended);
  EXPECT_TRUE(w->view->suspended);
  EXPECT_TRUE(dbwin_file_suspended(name_.c_str()));
  EXPECT_TRUE(marked());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "release " + name_);

  e = server_save(3);
  ASSERT_FALSE(e) << e.text();
  EXPECT_FALSE(w->suspended || w->view->suspended);
  EXPECT_FALSE(dbwin_file_suspended(name_.c_str()));
  EXPECT_FALSE(marked());
  EXPECT_EQ(log_.back(), "switch " + name_ + " 2");
}

TEST_F(LayoutNotices, AClientEditingARecordRefusesTheSave) {
  DocumentWindow* w = client_window();
  ASSERT_NE(w, nullptr);
  w->view->editing = 1;
  Err e = server_save(-1);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "Locked3");
  EXPECT_FALSE(w->suspended || w->view->suspended);
  EXPECT_EQ(w->view->editing, 1);
  EXPECT_FALSE(dbwin_file_suspended(name_.c_str()));
  DatabaseFile* d = server_file();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(dbwin_file_suspended(d->name.c_str()));
  EXPECT_FALSE(marked());
  // Done editing, the save goes ahead.
  w->view->editing = 0;
  ASSERT_FALSE(server_save(-1));
  EXPECT_TRUE(w->suspended);
  ASSERT_FALSE(server_save(3));
  EXPECT_FALSE(w->suspended);
}

// A station holding the file with no window on it answers all the same.
TEST_F(LayoutNotices, AClientWithoutWindowsAnswers) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name_.c_str(), kKindDatabase));
  Err e = server_save(-1);
  EXPECT_FALSE(e) << e.text();
  EXPECT_TRUE(marked());
  e = server_save(3);
  EXPECT_FALSE(e) << e.text();
  EXPECT_FALSE(marked());
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// The client saves: request 39 suspends the server's own windows on the
// file until the client says it is done, or its station goes.
TEST_F(LayoutNotices, AClientSaveSuspendsTheServersWindows) {
  DocumentWindow* mine = client_window();
  ASSERT_NE(mine, nullptr);
  DatabaseFile* d = server_file();
  ASSERT_NE(d, nullptr);
  const std::string local = d->name;  // the file closes on the server before the end
  DocumentWindow* theirs = nullptr;
  ASSERT_FALSE(dbwin_create(1, nullptr, false, nullptr, local.c_str(), &theirs));
  std::snprintf(theirs->view->file_name, sizeof theirs->view->file_name, "%s", local.c_str());
  theirs->view_kind = theirs->restore_kind = 1;

  Err e = dbwin_layout_save_suspend(name_.c_str());
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(mine->suspended);
  EXPECT_TRUE(theirs->suspended);
  EXPECT_TRUE(dbwin_file_suspended(local.c_str()));
  ASSERT_FALSE(dbwin_layout_save_resume(name_.c_str(), Err()));
  EXPECT_FALSE(mine->suspended || theirs->suspended);
  EXPECT_FALSE(dbwin_file_suspended(local.c_str()));

  // The server's window edits: the client's save is refused and nothing
  // stays suspended on either side.
  theirs->view->editing = 1;
  e = dbwin_layout_save_suspend(name_.c_str());
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("being edited"), std::string::npos) << e.text();
  EXPECT_FALSE(mine->suspended || theirs->suspended);
  theirs->view->editing = 0;

  // A client that goes in the middle of its save leaves nothing suspended.
  ASSERT_FALSE(dbwin_layout_save_suspend(name_.c_str()));
  EXPECT_TRUE(theirs->suspended);
  ASSERT_FALSE(dbwin_resume_file(name_.c_str(), Err()));
  dbwin_close(mine, Err()).ignore();
  for (ServerLink* link : rpc_links(server_))
    if (link->kind == kServerLink) rpc_link_close(link);
  for (WaitDeadline d; d.running() && theirs->suspended;) rpc_poll_wimp();
  EXPECT_FALSE(theirs->suspended);
  EXPECT_FALSE(dbwin_file_suspended(local.c_str()));
  dbwin_close(theirs, Err()).ignore();
}

// A client changes the design of the served database: the server stores
// the new table, the client's catalogue has it, and another station
// holding the file hears that the catalogue changed.
TEST_F(LayoutNotices, AClientsDesignChangeIsStoredByTheServer) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  Transport other{loopback()};
  ASSERT_FALSE(other.start());
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string other_name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/stock.qb1";
  ServedDatabase* db = nullptr;
  ASSERT_FALSE(served_database_open_on(other, other_name.c_str(), &db));
  ASSERT_TRUE(cat_is_remote(h->catalogue));
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(h->catalogue, &working));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, "Orders", &number));
  TableDesc* t = cat_find_table(working, number);
  ASSERT_NE(t, nullptr);
  cursortest::MemCatalogue::add(t, kTypeText, "Ref", kFieldKey | kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  e = cat_design_save(h->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Orders");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(cat_find_table(h->catalogue, item->number), nullptr);

  bool heard = false;
  for (WaitDeadline d; d.running() && !heard;) {
    rpc_poll_wimp();
    for (const Transport::ChangeNotice& n : other.take_notices()) heard = heard || n.mode == kNoticeCatalogueChanged;
  }
  EXPECT_TRUE(heard);
  ASSERT_FALSE(served_database_close(&db, Err()));
  other.stop();
  ASSERT_FALSE(dbfile_close(h, Err()));
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  const std::string path = dir_.path("share/stock.qb1");
  const ToolRun tables = run_tool(std::string(QB_QBTOOL) + " tables " + path + " 2>&1");
  EXPECT_NE(tables.out.find("Orders"), std::string::npos) << tables.out;
  EXPECT_NE(tables.out.find("Stock"), std::string::npos) << tables.out;
  const ToolRun records = run_tool(std::string(QB_QBTOOL) + " records " + path + " Stock 2>/dev/null");
  EXPECT_EQ(records.out, "Item\tID\n");
}

// The database the server holds for its client (its coroutine's open).
DatabaseHandle* served_handle(Transport& server) {
  for (ServerLink* link : rpc_links(server))
    if (link->held)
      for (const HeldObject& held : link->held->entries)
        if (held.kind == kHeldDatabase) return static_cast<DatabaseHandle*>(held.object);
  return nullptr;
}

// A layout of the working catalogue, with a definition and a page of its own.
LayoutEntry* add_layout(DatabaseCatalogue* working, int32_t table, int32_t number, const char* name,
                        const std::string& definition) {
  LayoutEntry* e = nullptr;
  EXPECT_FALSE(cat_layout_new(working, table, number, name, &e));
  e->page[0] = 1;
  e->page[9] = 595000;
  e->page[10] = 842000;
  e->page[16] = 100;
  EXPECT_FALSE(flex_alloc(long(definition.size()), &e->definition));
  std::memcpy(e->definition.bytes(), definition.data(), definition.size());
  e->definition_length = long(definition.size());
  e->stored_table = e->stored_number = -1;
  cat_layout_mark_dirty(e);
  return e;
}

std::string definition_of(DatabaseCatalogue* c, int32_t number) {
  const LayoutEntry* e = cat_find_layout(c, number, 0);
  if (!e) return "(none)";
  if (e->definition_length <= 0) return "";
  return std::string(e->definition.bytes(), size_t(e->definition_length));
}

// A client saves a design with layouts into the served database: the
// server stores the rows, its own catalogue follows, a renamed and a
// deleted layout follow too, and the file holds them after.
TEST_F(LayoutNotices, AClientsDesignSaveStoresItsLayoutsOnTheServer) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  const CatalogueItem* stock = cat_find_item_by_name(h->catalogue, "Stock");
  ASSERT_NE(stock, nullptr);
  const int32_t stock_table = stock->number;

  // A design saved as a whole into the served database (as a save-as onto
  // a share does): its two layouts are stored by the server.
  make_stock(dir_.path("source.qb1"));
  DatabaseHandle* source = nullptr;
  e = dbfile_open(&source, dir_.path("source.qb1").c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(source->catalogue, &working));
  add_layout(working, stock_table, 300, "Form", "form bytes");
  add_layout(working, stock_table, 301, "List", "list bytes");
  e = cat_design_save(h->catalogue->handle, working, true, false);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 300), "form bytes");
  EXPECT_EQ(definition_of(served->catalogue, 301), "list bytes");
  ASSERT_NE(cat_find_layout_by_name(served->catalogue, "List", 0), nullptr);

  // Renamed and given a new definition; the other one deleted.
  LayoutEntry* form = cat_find_layout(working, 300, 0);
  ASSERT_NE(form, nullptr);
  ASSERT_FALSE(cat_layout_set_name(form, "Card"));
  flex_free(&form->definition).ignore();
  ASSERT_FALSE(flex_alloc(10, &form->definition));
  std::memcpy(form->definition.bytes(), "card bytes", 10);
  form->definition_length = 10;
  cat_layout_mark_dirty(form);
  LayoutEntry** link = &working->layouts;
  while (*link && (*link)->number != 301) link = &(*link)->next;
  ASSERT_NE(*link, nullptr);
  ASSERT_FALSE(cat_layout_free(link, Err()));
  e = cat_design_save(h->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 300), "card bytes");
  EXPECT_EQ(definition_of(served->catalogue, 301), "(none)");
  ASSERT_NE(cat_find_layout_by_name(served->catalogue, "Card", 0), nullptr);
  ASSERT_FALSE(cat_release(working, Err()));
  ASSERT_FALSE(dbfile_close(source, Err()));
  ASSERT_FALSE(dbfile_close(h, Err()));
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();

  const std::string path = dir_.path("share/stock.qb1");
  const ToolRun listed = run_tool(std::string(QB_QBTOOL) + " catalogue " + path + " 2>&1");
  EXPECT_NE(listed.out.find("layout 300 table " + std::to_string(stock_table)), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("name Card"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("layout 301"), std::string::npos) << listed.out;
  const ToolRun check = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

// Replaces the password block of `c` by one whose only user, the owner,
// has the password `password`.
void set_owner(DatabaseCatalogue* c, const char* password) {
  PasswordBlock* block = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(c, 2, &block));
  PasswordBlock edited;
  uint32_t owner = 0;
  ASSERT_FALSE(passwd_first_user(&edited, password, &owner));
  Err e = cat_passwd_lock_release(c, 2, &edited);
  passwd_free(&edited);
  ASSERT_FALSE(e) << e.text();
}

// The requests carry no user, so the server grants a client what the
// database gives without a password.  A full save of a design with its
// own passwords is taken whole (its passwords last); after that only the
// blank password's rights count: with an owner whose password is secret
// a client's design, layouts and passwords are refused in the system's
// words and nothing changes; an owner with the blank password may.
TEST_F(LayoutNotices, AServedDesignChangesOnlyWithTheRightsOfTheBlankPassword) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  const int32_t stock_table = cat_find_item_by_name(h->catalogue, "Stock")->number;

  make_stock(dir_.path("source.qb1"));
  DatabaseHandle* source = nullptr;
  e = dbfile_open(&source, dir_.path("source.qb1").c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  set_owner(source->catalogue, "secret");
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(source->catalogue, &working));
  add_layout(working, stock_table, 300, "Form", "form bytes");
  e = cat_design_save(h->catalogue->handle, working, true, false);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 300), "form bytes");
  EXPECT_EQ(passwd_count(&served->catalogue->passwd_locks, 2), 1);
  EXPECT_EQ(passwd_count(&h->catalogue->passwd_locks, 2), 1);

  // A later design: a new table and a changed layout, refused at its first
  // request.
  auto said = [](const Err& e) { return std::string(e.is_error() && e.text()[0] == 1 ? e.text() + 1 : e.text()); };
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, "Orders", &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref",
                                kFieldKey | kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  LayoutEntry* form = cat_find_layout(working, 300, 0);
  ASSERT_NE(form, nullptr);
  std::memcpy(form->definition.bytes(), "FORM", 4);
  cat_layout_mark_dirty(form);
  e = cat_design_save(h->catalogue->handle, working, false, false);
  EXPECT_EQ(said(e), "Sorry, you are not allowed to change the design of this database");
  EXPECT_EQ(cat_find_item_by_name(served->catalogue, "Orders"), nullptr);
  EXPECT_EQ(cat_find_item_by_name(h->catalogue, "Orders"), nullptr);
  EXPECT_EQ(definition_of(served->catalogue, 300), "form bytes");

  // Each design request on its own: a layout row, its delete, a password
  // block, all refused.
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  SentRow row, key;
  ASSERT_FALSE(sent_layout_row(h, stock_table, 302, "Card", {}, {reinterpret_cast<const uint8_t*>("card"), 4}, &row));
  EXPECT_EQ(said(remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0)),
            "Sorry, you are not allowed to edit the layouts of this database");
  ASSERT_FALSE(sent_layout_key(h, stock_table, 300, &key));
  EXPECT_EQ(said(remote_delete_key(*remote, 2, key.bytes, 0)),
            "Sorry, you are not allowed to edit the layouts of this database");
  EXPECT_EQ(definition_of(served->catalogue, 300), "form bytes");
  EXPECT_EQ(cat_find_layout(served->catalogue, 302, 0), nullptr);
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(remote_passwords_take(*remote, 2, &bytes));
  const std::vector<uint8_t> before = bytes;
  std::vector<uint8_t> none;
  EXPECT_EQ(said(remote_passwords_release(*remote, 2, &none)),
            "Sorry, you are not allowed to change the passwords of this database");
  EXPECT_EQ(passwd_count(&served->catalogue->passwd_locks, 2), 1);
  ASSERT_FALSE(remote_passwords_take(*remote, 0, &bytes));
  EXPECT_EQ(bytes, before) << "the block is as it was";
  PasswordBlock* theirs = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(served->catalogue, 2, &theirs)) << "and its lock given back";
  ASSERT_FALSE(cat_passwd_lock_release(served->catalogue, 2, nullptr));

  // The serving station's own owner gives the blank password full access:
  // the same layout row is stored.
  ASSERT_FALSE(cat_release(working, Err()));
  ASSERT_FALSE(dbfile_close(source, Err()));
  set_owner(served->catalogue, "");
  e = remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 302), "card");
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// Restores the password prompt however a test leaves.
struct PromptGuard {
  explicit PromptGuard(PasswdPromptHook hook) : old(passwd_set_prompt_hook(std::move(hook))) {}
  ~PromptGuard() { passwd_set_prompt_hook(old); }
  PasswdPromptHook old;
};

// A client that logs in with the owner's password shows it to the server
// (request 62), which then takes that user's design changes from the
// link: a layout row, a new table, the passwords.  A wrong password is
// "Incorrect password" and takes the rights away again; a handle the link
// never opened is refused.
TEST_F(LayoutNotices, AClientGivingTheOwnersPasswordMayChangeTheDesign) {
  {
    DatabaseHandle* local = open_handle(dir_.path("share/stock.qb1"), kKindDatabase);
    ASSERT_NE(local, nullptr);
    set_owner(local->catalogue, "secret");
    save_and_close(local);
  }
  int asked = 0;
  DatabaseHandle* h = nullptr;
  Err e;
  {
    PromptGuard prompt([&asked](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
      if (++asked > 3) return 1;
      std::snprintf(buffer, length, "%s", "secret");
      return 0;
    });
    e = dbfile_open(&h, name_.c_str(), kKindDatabase);
    ASSERT_FALSE(e) << e.text();
    e = dbfile_ensure_loaded(h, false);
  }
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(asked, 1);
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  const int32_t stock_table = cat_find_item_by_name(h->catalogue, "Stock")->number;
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  auto said = [](const Err& e) { return std::string(e.is_error() && e.text()[0] == 1 ? e.text() + 1 : e.text()); };

  // A layout row, then a design with a new table.
  SentRow row;
  ASSERT_FALSE(sent_layout_row(h, stock_table, 302, "Card", {}, {reinterpret_cast<const uint8_t*>("card"), 4}, &row));
  e = remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 302), "card");
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(h->catalogue, &working));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, "Orders", &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref",
                                kFieldKey | kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  e = cat_design_save(h->catalogue->handle, working, false, false);
  EXPECT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
  EXPECT_NE(cat_find_item_by_name(served->catalogue, "Orders"), nullptr);

  // The passwords: taken for editing and stored back.
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(remote_passwords_take(*remote, 2, &bytes));
  e = remote_passwords_release(*remote, 2, &bytes);
  EXPECT_FALSE(e) << e.text();

  // A wrong password leaves the link with the blank password's rights.
  uint32_t user = 0;
  EXPECT_EQ(said(remote_prove_password(*remote, "wrong", &user)), "Incorrect password");
  EXPECT_EQ(user, 0u);
  ASSERT_FALSE(sent_layout_row(h, stock_table, 303, "List", {}, {reinterpret_cast<const uint8_t*>("list"), 4}, &row));
  EXPECT_EQ(said(remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0)),
            "Sorry, you are not allowed to edit the layouts of this database");
  EXPECT_EQ(definition_of(served->catalogue, 303), "(none)");
  // Passwords are matched without case, as at a log-in.
  e = remote_prove_password(*remote, "SECRET", &user);
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(passwd_is_user(user));
  e = remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(definition_of(served->catalogue, 303), "list");

  // Another handle, or a password longer than a prompt takes, is refused.
  RemoteFile other = *remote;
  other.handle += 100;
  EXPECT_TRUE(said(remote_prove_password(other, "secret", &user)).find("remote handle") != std::string::npos);
  EXPECT_TRUE(remote_prove_password(*remote, std::string(300, 'x').c_str(), &user).is_error());
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// A client that showed no password is refused the passwords; confirming
// the owner's password (as the password window does before a save) shows
// it to the server, which then stores them.
TEST_F(LayoutNotices, ConfirmingTheOwnersPasswordLetsAClientStoreThePasswords) {
  {
    DatabaseHandle* local = open_handle(dir_.path("share/stock.qb1"), kKindDatabase);
    ASSERT_NE(local, nullptr);
    set_owner(local->catalogue, "secret");
    save_and_close(local);
  }
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  auto said = [](const Err& e) { return std::string(e.is_error() && e.text()[0] == 1 ? e.text() + 1 : e.text()); };
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(remote_passwords_take(*remote, 2, &bytes));
  EXPECT_EQ(said(remote_passwords_release(*remote, 2, &bytes)),
            "Sorry, you are not allowed to change the passwords of this database");

  int asked = 0;
  uint32_t user = 0;
  char typed[256];
  {
    PromptGuard prompt([&asked](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
      // A wrong answer would be asked again: give up after a few.
      if (++asked > 3) return 1;
      std::snprintf(buffer, length, "%s", "secret");
      return 0;
    });
    // The block as the password window holds it: the database's own.
    DatabaseHandle* served = served_handle(server_);
    ASSERT_NE(served, nullptr);
    e = passwd_confirm_full(&served->catalogue->passwd_locks, &user, typed, sizeof typed);
  }
  if (e) {
    dbfile_close(h, Err()).ignore();
    FAIL() << e.text();
  }
  EXPECT_STREQ(typed, "secret");
  e = h->catalogue->handle->prove_password(typed);
  EXPECT_FALSE(e) << e.text();
  e = remote_passwords_take(*remote, 2, &bytes);
  if (!e) e = remote_passwords_release(*remote, 2, &bytes);
  EXPECT_FALSE(e) << e.text();
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// Rows a client may not write through the record requests: the password
// row (only under the passwords' lock), the items' row, table 1, and bytes
// that do not unpack.
TEST_F(LayoutNotices, RowsOutsideADesignSaveAreRefused) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  SentRow row;
  ASSERT_FALSE(sent_layout_row(h, kPasswordRowTable, kPasswordRowLayout, "", {}, {}, &row));
  // The server's refusals arrive as its messages.
  auto refused = [](const Err& e, const char* words) {
    return e.is_error() && std::string(e.text()).find(words) != std::string::npos;
  };
  EXPECT_TRUE(refused(remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0), "already being edited"));
  ASSERT_FALSE(sent_value_row(h, kRowCatalogue, reinterpret_cast<const uint8_t*>("abcd"), 4, &row));
  EXPECT_TRUE(refused(remote_write_key(*remote, 0, {}, row.key_length, row.bytes, 0), "65536"));
  EXPECT_TRUE(refused(remote_write_key(*remote, 1, {}, row.key_length, row.bytes, 0), "remote handle 1 "));
  // A row cut short: its texts' lengths run past its end.
  ASSERT_FALSE(sent_layout_row(h, 3, 300, "Form", {}, {reinterpret_cast<const uint8_t*>("0123456789ab"), 12}, &row));
  row.bytes.resize(row.bytes.size() - 8);
  EXPECT_TRUE(remote_write_key(*remote, 2, {}, row.key_length, row.bytes, 0).is_error());
  EXPECT_TRUE(remote_delete_key(*remote, 2, {1, 2}, 0).is_error());
  SentRow key;
  ASSERT_FALSE(sent_layout_key(h, 3, 999, &key));
  EXPECT_TRUE(remote_delete_key(*remote, 2, key.bytes, 0).is_error());
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// The database's own password lock is its server's: a client's editing
// lock keeps the server's windows from the passwords, the edited block is
// stored there, and a block given back without that lock is refused.
TEST_F(LayoutNotices, ADatabasesPasswordLockIsTakenOnItsServer) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseCatalogue* served = nullptr;
  for (ServerLink* link : rpc_links(server_))
    if (link->held)
      for (const HeldObject& held : link->held->entries)
        if (held.kind == kHeldDatabase) served = static_cast<DatabaseHandle*>(held.object)->catalogue;
  ASSERT_NE(served, nullptr);

  PasswordBlock* block = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &block));
  PasswordBlock* theirs = nullptr;
  EXPECT_STREQ(cat_passwd_lock_take(served, 1, &theirs).token(), "PlckF1");
  e = cat_passwd_lock_take(h->catalogue, 2, &block);
  EXPECT_NE(std::string(e.text()).find("already being edited"), std::string::npos) << e.text();

  PasswordBlock edited;
  ASSERT_FALSE(passwd_copy(&edited, block));
  uint32_t owner = 0;
  ASSERT_FALSE(passwd_first_user(&edited, "secret", &owner));
  e = cat_passwd_lock_release(h->catalogue, 2, &edited);
  ASSERT_FALSE(e) << e.text();
  passwd_free(&edited);
  EXPECT_EQ(passwd_count(block, 2), 1);

  // Free on the server again, and its block has the new user.
  ASSERT_FALSE(cat_passwd_lock_take(served, 1, &theirs));
  ASSERT_FALSE(cat_passwd_lock_release(served, 1, nullptr));
  ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 1, &block));
  EXPECT_EQ(passwd_count(block, 2), 1);
  ASSERT_FALSE(cat_passwd_lock_release(h->catalogue, 1, nullptr));

  // A block given back without the editing lock is not stored.
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(remote_passwords_take(*remote, 1, &bytes));
  e = remote_passwords_release(*remote, 1, &bytes);
  EXPECT_NE(std::string(e.text()).find("already being edited"), std::string::npos) << e.text();
  ASSERT_FALSE(remote_passwords_release(*remote, 1, nullptr));
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// A design stored on the server reaches a client's catalogue when a script
// is about to show a layout by name there.
TEST_F(LayoutNotices, TheCatalogueIsFetchedAgainBeforeAScriptShowsALayout) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* served = nullptr;
  for (ServerLink* link : rpc_links(server_))
    if (link->held)
      for (const HeldObject& held : link->held->entries)
        if (held.kind == kHeldDatabase) served = static_cast<DatabaseHandle*>(held.object);
  ASSERT_NE(served, nullptr);
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(served->catalogue, &working));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, "Orders", &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref", kFieldKey | kFieldStored);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  e = cat_design_save(served->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));

  EXPECT_EQ(cat_find_item_by_name(h->catalogue, "Orders"), nullptr);
  // The field lists the client had stay the same objects (windows and
  // cursors point into them); the new table is added.
  std::vector<TableDesc*> lists;
  for (TableDesc* t = h->catalogue->tables; t; t = t->catalogue_link) lists.push_back(t);
  e = rpc_req54(h, h->catalogue, 1);
  ASSERT_FALSE(e) << e.text();
  const CatalogueItem* orders = cat_find_item_by_name(h->catalogue, "Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_NE(cat_find_table(h->catalogue, orders->number), nullptr);
  EXPECT_FALSE(lists.empty());
  for (TableDesc* t : lists) EXPECT_EQ(cat_find_table(h->catalogue, t->table_number), t);
  // A local catalogue is left alone.
  EXPECT_FALSE(rpc_req54(served, served->catalogue, 1));

  // Request 54 sends the parts the mask names, and refuses bits and
  // positions it does not know.
  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  std::vector<uint8_t> tables, all;
  const uint32_t table_parts = kWriteUpdatable | kWriteNotUpdatable | kWriteTables | kWriteTableFields;
  ASSERT_FALSE(remote_fetch_parts(*remote, table_parts, 0, 1, &tables));
  ASSERT_FALSE(remote_fetch_parts(*remote, kWriteStations, 0, 1, &all));
  EXPECT_FALSE(tables.empty());
  EXPECT_LE(tables.size(), all.size());
  DatabaseCatalogue* scratch = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &scratch));
  e = cat_item_read_chunks(scratch, {tables.data(), long(tables.size())}, nullptr, false);
  EXPECT_FALSE(e) << e.text();
  EXPECT_NE(cat_find_item_by_name(scratch, "Orders"), nullptr);
  ASSERT_FALSE(cat_release(scratch, Err()));
  std::vector<uint8_t> none;
  EXPECT_TRUE(remote_fetch_parts(*remote, 0x80, 0, 1, &none).is_error());
  EXPECT_TRUE(remote_fetch_parts(*remote, kWriteTables, 5, 1, &none).is_error());
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// A station that holds the database hears that its design changed on the
// server: its catalogue is fetched again at the next poll of the windows'
// news, without a script asking.
TEST_F(LayoutNotices, ADesignChangeElsewhereIsFetchedAtTheNotice) {
  DocumentWindow* w = client_window();
  ASSERT_NE(w, nullptr);
  DatabaseHandle* h = w->view->handle;
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(served->catalogue, &working));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, "Orders", &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref", kFieldKey | kFieldStored);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  Err e = cat_design_save(served->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
  EXPECT_EQ(cat_find_item_by_name(h->catalogue, "Orders"), nullptr);
  std::vector<TableDesc*> lists;
  for (TableDesc* t = h->catalogue->tables; t; t = t->catalogue_link) lists.push_back(t);
  EXPECT_FALSE(lists.empty());

  ASSERT_FALSE(station_notify_others(nullptr, served->file, kNoticeCatalogueChanged));
  for (WaitDeadline d; d.running() && !cat_find_item_by_name(h->catalogue, "Orders");) {
    rpc_poll_wimp();
    e = net_window_notices_poll();
    ASSERT_FALSE(e) << e.text();
  }
  const CatalogueItem* orders = cat_find_item_by_name(h->catalogue, "Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_NE(cat_find_table(h->catalogue, orders->number), nullptr);

  // A layout save on the server: the resumed window's catalogue is the
  // server's again.
  ASSERT_FALSE(cat_derive(served->catalogue, &working));
  ASSERT_FALSE(cat_new_table(working, "Invoices", &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref", kFieldKey | kFieldStored);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  ASSERT_FALSE(server_save(-1));
  e = cat_design_save(served->catalogue->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
  ASSERT_FALSE(server_save(3));
  EXPECT_FALSE(w->suspended);
  EXPECT_NE(cat_find_item_by_name(h->catalogue, "Invoices"), nullptr);
  // The field lists the station had are the same objects still.
  for (TableDesc* t : lists) EXPECT_EQ(cat_find_table(h->catalogue, t->table_number), t);
}

// The names of a table node's fields, in order.
std::string field_names(const TableDesc* t) {
  std::string names;
  for (const FieldDesc* f = t ? t->fields : nullptr; f; f = f->next) {
    const char* n = field_name(f);
    names += std::string(names.empty() ? "" : ",") + (n ? n : "?");
  }
  return names;
}

// A design saved at the server itself: Stock gets another field, and a new
// table shows that the design arrived.
void widen_stock(DatabaseCatalogue* served, const char* field, const char* table) {
  DatabaseCatalogue* working = nullptr;
  ASSERT_FALSE(cat_derive(served, &working));
  const CatalogueItem* stock = cat_find_item_by_name(working, "Stock");
  ASSERT_NE(stock, nullptr);
  TableDesc* t = cat_find_table(working, stock->number);
  ASSERT_NE(t, nullptr);
  cursortest::MemCatalogue::add(t, kTypeText, field, kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(working, table, &number));
  cursortest::MemCatalogue::add(cat_find_table(working, number), kTypeText, "Ref", kFieldKey | kFieldStored);
  ASSERT_FALSE(table_reorder_fields(cat_find_table(working, number)));
  Err e = cat_design_save(served->handle, working, false, false);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(cat_release(working, Err()));
}

// A table whose fields changed at the server takes its new list at the
// station holding the file, at the notice the server's own save sends;
// while a cursor there still reads the old list it is kept (and the cursor
// goes on reading), and the next notice after the cursor closed takes it.
TEST_F(LayoutNotices, AChangedTableTakesItsNewFieldsUnlessACursorReadsIt) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  const CatalogueItem* stock = cat_find_item_by_name(h->catalogue, "Stock");
  ASSERT_NE(stock, nullptr);
  const int32_t number = stock->number;
  TableDesc* old = cat_find_table(h->catalogue, number);
  const std::string before = field_names(old);
  RecordCursor* reading = nullptr;
  ASSERT_FALSE(cursor_open_on_table(old, nullptr, kLockNone, table_cursor_kind(old), &reading));
  int32_t position = kMoveFirst, count = 0;
  EXPECT_FALSE(cursor_locate(reading, &position, &count, nullptr));

  // The server's own node goes on under the cursor it holds for this
  // station: retired, not freed.
  widen_stock(served->catalogue, "Price", "Orders");
  EXPECT_NE(served->catalogue->retired_tables, nullptr);
  net_design_saves_poll();
  for (WaitDeadline d; d.running() && !cat_find_item_by_name(h->catalogue, "Orders");) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  ASSERT_NE(cat_find_item_by_name(h->catalogue, "Orders"), nullptr);
  EXPECT_EQ(cat_find_table(h->catalogue, number), old);
  EXPECT_EQ(field_names(old), before);
  position = kMoveLast;
  EXPECT_FALSE(cursor_locate(reading, &position, &count, nullptr));
  ASSERT_FALSE(cursor_close(reading, Err()));

  // Nothing more was written at the server: its poll sends nothing.  The
  // next design change is taken whole.
  widen_stock(served->catalogue, "Colour", "Invoices");
  net_design_saves_poll();
  TableDesc* now = nullptr;
  for (WaitDeadline d; d.running() && (now = cat_find_table(h->catalogue, number)) == old;) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old);
  EXPECT_EQ(field_names(now), field_names(cat_find_table(served->catalogue, number)));
  EXPECT_NE(field_names(now).find("Price"), std::string::npos) << field_names(now);
  EXPECT_NE(field_names(now).find("Colour"), std::string::npos) << field_names(now);
  EXPECT_EQ(cat_find_table(h->catalogue, number), now);
  // The new list reads the server's records.
  ASSERT_FALSE(cursor_open_on_table(now, nullptr, kLockNone, table_cursor_kind(now), &reading));
  position = kMoveFirst;
  EXPECT_FALSE(cursor_locate(reading, &position, &count, nullptr));
  ASSERT_FALSE(cursor_close(reading, Err()));
  // The server freed the node it retired once the station's cursor on it
  // went.
  EXPECT_EQ(served->catalogue->retired_tables, nullptr);
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// The cursor the server's own window reads its table with in the test
// below; its window lets go of it when suspended.
RecordCursor* g_window_cursor = nullptr;

// A client changes a table's fields while a window of the serving station
// reads the table: the server's node is retired under the window's cursor,
// then the window is suspended (letting go of it) and resumed on the new
// fields at the server's next poll; a window that is editing is tried
// again later.
TEST_F(LayoutNotices, TheServersWindowTakesAClientsChangedFields) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  DatabaseFile* d = server_file();
  ASSERT_NE(d, nullptr);
  const std::string local = d->name;
  // The window shares the server's one handle on the file (not its own to
  // close), and its cursor is closed however the test ends.
  DatabaseHandle* own = d->handle;
  ASSERT_NE(own, nullptr);
  ASSERT_FALSE(cat_is_remote(own->catalogue));
  DocumentWindow* theirs = nullptr;
  ASSERT_FALSE(dbwin_create(1, nullptr, false, nullptr, local.c_str(), &theirs));
  std::snprintf(theirs->view->file_name, sizeof theirs->view->file_name, "%s", local.c_str());
  theirs->view->handle = own;
  theirs->view_kind = theirs->restore_kind = 1;
  struct LetGo {
    DocumentWindow* w;
    void now() {
      if (g_window_cursor) cursor_close(std::exchange(g_window_cursor, nullptr), Err()).ignore();
      w->view->handle = nullptr;
      w->view->editing = 0;
    }
    ~LetGo() { now(); }
  } let_go{theirs};
  const CatalogueItem* stock = cat_find_item_by_name(own->catalogue, "Stock");
  ASSERT_NE(stock, nullptr);
  const int32_t number = stock->number;
  TableDesc* old = cat_find_table(own->catalogue, number);
  ASSERT_FALSE(cursor_open_on_table(old, nullptr, kLockNone, table_cursor_kind(old), &g_window_cursor));
  suspend_calls().release_view = [](DocumentViewData* v) {
    g_log->push_back(std::string("release ") + v->file_name);
    return g_window_cursor ? cursor_close(std::exchange(g_window_cursor, nullptr), Err()) : Err();
  };
  theirs->view->editing = 1;

  widen_stock(h->catalogue, "Price", "Orders");
  TableDesc* now = cat_find_table(own->catalogue, number);
  ASSERT_NE(now, old);
  EXPECT_NE(field_names(now).find("Price"), std::string::npos) << field_names(now);
  ASSERT_NE(own->catalogue->retired_tables, nullptr);
  EXPECT_EQ(field_names(old).find("Price"), std::string::npos) << field_names(old);

  // Editing: the window keeps its cursor on the old fields.
  for (int i = 0; i < 200; ++i) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  EXPECT_NE(g_window_cursor, nullptr);
  EXPECT_FALSE(theirs->suspended);
  // The edit ends: a later try suspends and resumes it.
  theirs->view->editing = 0;
  for (WaitDeadline d; d.running() && g_window_cursor;) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
    ::usleep(1000);  // the retry comes a second after the refusal
  }
  EXPECT_EQ(g_window_cursor, nullptr);
  EXPECT_FALSE(theirs->suspended);
  const std::string released = "release " + local;
  EXPECT_EQ(std::count(log_.begin(), log_.end(), released), 1);
  for (const TableDesc* t = own->catalogue->retired_tables; t; t = t->catalogue_link)
    EXPECT_FALSE(net_table_node_held(own->catalogue, t));
  // Its last user gone, the retired node was freed at the poll.
  EXPECT_EQ(own->catalogue->retired_tables, nullptr);
  // Resumed, the window's table is the new node.
  EXPECT_EQ(cat_find_table(own->catalogue, number), now);
  // The server's handle goes with the client's close: the window lets go
  // of it (and of any cursor left) first.
  let_go.now();
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// Design rows written at the serving station reach each station holding
// the file once: a second poll with nothing new written sends nothing.
TEST_F(LayoutNotices, TheServersOwnDesignSaveIsToldOnce) {
  Transport other{loopback()};
  ASSERT_FALSE(other.start());
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string other_name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/stock.qb1";
  ServedDatabase* db = nullptr;
  ASSERT_FALSE(served_database_open_on(other, other_name.c_str(), &db));
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  net_design_saves_poll();
  for (int i = 0; i < 200; ++i) rpc_poll_wimp();
  (void)other.take_notices();
  widen_stock(served->catalogue, "Price", "Orders");
  net_design_saves_poll();
  net_design_saves_poll();
  int heard = 0;
  for (WaitDeadline d; d.running() && heard == 0;) {
    rpc_poll_wimp();
    for (const Transport::ChangeNotice& n : other.take_notices()) heard += n.mode == kNoticeCatalogueChanged;
  }
  for (int i = 0; i < 200; ++i) {
    rpc_poll_wimp();
    for (const Transport::ChangeNotice& n : other.take_notices()) heard += n.mode == kNoticeCatalogueChanged;
  }
  EXPECT_EQ(heard, 1);
  ASSERT_FALSE(served_database_close(&db, Err()));
  other.stop();
}

// A station opening the shared database sees the layouts its server holds
// (directory and rows), and cannot write the built-in tables through a
// cursor of its own.
TEST_F(LayoutNotices, AClientSeesTheLayoutsTheServerHolds) {
  const std::string definition = "a stored layout";
  {
    DatabaseHandle* local = open_handle(dir_.path("share/stock.qb1"), kKindDatabase);
    ASSERT_NE(local, nullptr);
    ASSERT_FALSE(dbfile_ensure_loaded(local, false));
    const CatalogueItem* stock = cat_find_item_by_name(local->catalogue, "Stock");
    ASSERT_NE(stock, nullptr);
    LayoutEntry* e = add_layout(local->catalogue, stock->number, 300, "Stock list", definition);
    ASSERT_FALSE(local->catalogue->handle->store_layout(e));
    ASSERT_FALSE(catalogue_write_layout_directory(local->catalogue));
    save_and_close(local);
  }
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  e = dbfile_ensure_loaded(h, false);
  ASSERT_FALSE(e) << e.text();
  const LayoutEntry* shown = cat_find_layout(h->catalogue, 300, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(cat_layout_name(shown), "Stock list");
  EXPECT_EQ(definition_of(h->catalogue, 300), definition);
  EXPECT_EQ(cat_find_layout(h->catalogue, kLayoutFirstNumber, 0), nullptr);

  const RemoteFile* remote = served_files_remote(h);
  ASSERT_NE(remote, nullptr);
  RemoteCursor cursor;
  ASSERT_FALSE(remote_cursor_open(*remote, 2, kLockNone, &cursor));
  RemoteRecord row;
  ASSERT_FALSE(remote_cursor_read(cursor, kMoveFirst, &row));
  EXPECT_FALSE(row.image.empty());
  EXPECT_TRUE(remote_cursor_write(cursor, {}, row.key_length, row.image, 0, 0).is_error());
  EXPECT_TRUE(remote_cursor_delete(cursor, std::vector<uint8_t>(row.image.begin(), row.image.begin() + row.key_length), 0)
                  .is_error());
  ASSERT_FALSE(remote_cursor_free(&cursor));
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// A layout saved at the server reaches a station that holds the file at
// the end of the save.
TEST_F(LayoutNotices, ALayoutSavedAtTheServerIsReadAgainByAClient) {
  {
    DatabaseHandle* local = open_handle(dir_.path("share/stock.qb1"), kKindDatabase);
    ASSERT_NE(local, nullptr);
    ASSERT_FALSE(dbfile_ensure_loaded(local, false));
    const CatalogueItem* stock = cat_find_item_by_name(local->catalogue, "Stock");
    ASSERT_NE(stock, nullptr);
    LayoutEntry* e = add_layout(local->catalogue, stock->number, 300, "Stock list", "first");
    ASSERT_FALSE(local->catalogue->handle->store_layout(e));
    ASSERT_FALSE(catalogue_write_layout_directory(local->catalogue));
    save_and_close(local);
  }
  DocumentWindow* w = client_window();
  ASSERT_NE(w, nullptr);
  DatabaseHandle* h = w->view->handle;
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  EXPECT_EQ(definition_of(h->catalogue, 300), "first");
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(served, false));
  ASSERT_FALSE(server_save(-1));
  LayoutEntry* there = cat_find_layout(served->catalogue, 300, 0);
  ASSERT_NE(there, nullptr);
  const std::string second = "second definition";
  ASSERT_FALSE(flex_free(&there->definition));
  ASSERT_FALSE(flex_alloc(long(second.size()), &there->definition));
  std::memcpy(there->definition.bytes(), second.data(), second.size());
  there->definition_length = long(second.size());
  ASSERT_FALSE(served->catalogue->handle->store_layout(there));
  ASSERT_FALSE(catalogue_write_layout_directory(served->catalogue));
  ASSERT_FALSE(server_save(3));
  for (WaitDeadline d; d.running() && definition_of(h->catalogue, 300) != second;) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  EXPECT_EQ(definition_of(h->catalogue, 300), second);
  EXPECT_FALSE(w->suspended);
}

// Layouts deleted at the server leave a client's list at the end of the
// save, unless the client still needs the entry: one with changes not yet
// stored, or one a window shows (kept, marked as having no stored row, and
// dropped at a later notice once no window shows it).
TEST_F(LayoutNotices, LayoutsDeletedAtTheServerLeaveAClientsListUnlessInUse) {
  struct Case {
    int32_t number;
    bool deleted;
    bool dirty_here;
    bool shown_here;
    bool listed_after;
  };
  const Case cases[] = {
      {300, false, false, false, true},
      {301, true, false, false, false},
      {302, true, true, false, true},
      {303, true, false, true, true},
  };
  {
    DatabaseHandle* local = open_handle(dir_.path("share/stock.qb1"), kKindDatabase);
    ASSERT_NE(local, nullptr);
    ASSERT_FALSE(dbfile_ensure_loaded(local, false));
    const CatalogueItem* stock = cat_find_item_by_name(local->catalogue, "Stock");
    ASSERT_NE(stock, nullptr);
    for (const Case& c : cases) {
      LayoutEntry* e = add_layout(local->catalogue, stock->number, c.number, "Form", "layout");
      ASSERT_FALSE(local->catalogue->handle->store_layout(e));
    }
    ASSERT_FALSE(catalogue_write_layout_directory(local->catalogue));
    save_and_close(local);
  }
  DocumentWindow* w = client_window();
  ASSERT_NE(w, nullptr);
  DatabaseHandle* h = w->view->handle;
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  // The window shows one layout; nothing is left marked for the end of the
  // test, however it ends.
  struct LetGo {
    DocumentWindow* w;
    DatabaseCatalogue* c;
    ~LetGo() {
      for (LayoutEntry* e = c->layouts; e; e = e->next) e->state &= ~kLayoutChanged;
      w->view->default_entry = nullptr;
    }
  } let_go{w, h->catalogue};
  for (const Case& c : cases) {
    LayoutEntry* e = cat_find_layout(h->catalogue, c.number, 0);
    ASSERT_NE(e, nullptr) << c.number;
    if (c.dirty_here) cat_layout_mark_dirty(e);
    if (c.shown_here) w->view->default_entry = e;
  }
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  ASSERT_FALSE(dbfile_ensure_loaded(served, false));
  ASSERT_FALSE(server_save(-1));
  for (const Case& c : cases)
    if (c.deleted) {
      LayoutEntry* there = cat_find_layout(served->catalogue, c.number, 0);
      ASSERT_NE(there, nullptr) << c.number;
      cat_layout_delete(there);
    }
  ASSERT_FALSE(catalogue_write_layout_directory(served->catalogue));
  ASSERT_FALSE(server_save(3));
  for (WaitDeadline d; d.running() && cat_find_layout(h->catalogue, 301, 0);) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  for (const Case& c : cases) {
    const LayoutEntry* e = cat_find_layout(h->catalogue, c.number, 0);
    EXPECT_EQ(e != nullptr, c.listed_after) << c.number;
    if (e && c.deleted) { EXPECT_EQ((e->state & kLayoutMissing) != 0, c.shown_here) << c.number; }
  }
  EXPECT_FALSE(w->suspended);

  // The window lets go of the layout: the next notice drops it.
  w->view->default_entry = nullptr;
  ASSERT_FALSE(server_save(-1));
  ASSERT_FALSE(server_save(3));
  for (WaitDeadline d; d.running() && cat_find_layout(h->catalogue, 303, 0);) {
    rpc_poll_wimp();
    ASSERT_FALSE(net_window_notices_poll());
  }
  EXPECT_EQ(cat_find_layout(h->catalogue, 303, 0), nullptr);
  EXPECT_NE(cat_find_layout(h->catalogue, 302, 0), nullptr);
}

// A saved import of a shared database is stored on its server: another
// opening of the file (the server's own) lists it, and deleting it there
// through the client leaves none.
TEST_F(LayoutNotices, SavedImportsOfASharedDatabaseAreStoredOnTheServer) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name_.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  const CatalogueItem* stock = cat_find_item_by_name(h->catalogue, "Stock");
  ASSERT_NE(stock, nullptr);
  SavedImport import;
  import.name = "Prices";
  import.path = dir_.path("share/prices.csv");
  import.source_table = import.destination_table = stock->number;
  import.pairs = {{1, 1}};
  int32_t id = 0;
  e = import_store(h->catalogue, dir_.path("share/stock.qb1").c_str(), &id, &import);
  ASSERT_FALSE(e) << e.text();
  EXPECT_GE(id, kFirstImportId);
  std::vector<SavedImport> listed;
  ASSERT_FALSE(import_list(h->catalogue, &listed, nullptr));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Prices");
  EXPECT_EQ(listed[0].path, "\\prices.csv") << "relative to the database's folder";
  DatabaseHandle* served = served_handle(server_);
  ASSERT_NE(served, nullptr);
  ASSERT_FALSE(import_list(served->catalogue, &listed, nullptr));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
  ASSERT_FALSE(import_store(h->catalogue, dir_.path("share/stock.qb1").c_str(), &id, nullptr));
  ASSERT_FALSE(import_list(served->catalogue, &listed, nullptr));
  EXPECT_TRUE(listed.empty());
  ASSERT_FALSE(dbfile_close(h, Err()));
}

}  // namespace QB_FILE_NS
