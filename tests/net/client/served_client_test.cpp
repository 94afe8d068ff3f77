// The client engine's open of a served database: a station of this process
// serves a folder on loopback, and another opens a database in it by name,
// takes its catalogue from the server, reads its records unpacked and adds
// one; the server's file holds it after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/services/network.h"
#include "host/services/upcalls.h"
#include "net/client/client_stubs.h"
#include "net/client/busy_state.h"
#include "net/transport/request_link.h"
#include "net/transport/rpc_calls.h"
#include "net/client/served_database.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "storage/system/catalogue_rows.h"
#include "storage/files/stdb_format.h"
#include "storage/cursors/cursor_states.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/remote/remote_files.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"
#include "catalogue/queries/query_items.h"
#include "language/compiler/compile_context.h"
#include "sql/compiler/query_part.h"
#include "recordsets/actions/action_query.h"
#include "storage/remote/request_link.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);
using Rows = std::vector<std::string>;

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

// The tool's command, as a station of its own told the server's port by a
// profile of its own: test servers take any free port, so that two test
// runs, or a test run beside a serving program, never answer each other.
std::string tool_reaching(const TestDir& dir, const Transport& server) {
  const std::string config = dir.path("config");
  ::mkdir(config.c_str(), 0777);
  ::mkdir((config + "/Quillbase").c_str(), 0777);
  std::ofstream(config + "/Quillbase/Quillbase.ini")
      << "[Network]\nport=" << port_word_to_udp(server.listen_port()) << "\n";
  return "XDG_CONFIG_HOME='" + config + "' " + QB_QBTOOL;
}

// The Stock table (Item, a key; Count) with two records.
void make_stock(const std::string& path) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Stock", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Item", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Count", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    cursortest::Cursor c(t);
    for (auto row : {std::vector<const char*>{"Pears", nullptr, "7"}, {"Apples", nullptr, "12"}})
      ASSERT_FALSE(cursortest::add_record(c, row));
  }
  save_and_close(h);
}

std::string text_of(FieldDesc* f, RecordBuffer* b) {
  const TypedValue* v = recbuf_current_value(f, b);
  if (!v) return "";
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(recbuf_current_type(f, b), *v, field_territory(f), nullptr, nullptr, &content, &anchor, &offset,
                   &length))
    return "?";
  return length > 0 ? std::string(anchor->bytes() + offset, static_cast<size_t>(length)) : std::string();
}

Rows read_all(ServedDatabase* db, TableDesc* t) {
  Rows rows;
  Err e = served_database_walk(db, t, [&](RecordBuffer* b) {
    std::string row;
    for (FieldDesc* f = field_first(t); f; f = field_next(f)) row += (f == field_first(t) ? "" : "|") + text_of(f, b);
    rows.push_back(row);
    return Err();
  });
  EXPECT_FALSE(e) << e.text();
  return rows;
}

TableDesc* stock(ServedDatabase* db) {
  const CatalogueItem* item = cat_find_item_by_name(served_database_catalogue(db), "Stock");
  return item ? cat_find_table(served_database_catalogue(db), item->number) : nullptr;
}

class ServedClient : public ::testing::Test {
 protected:
  ServedClient() : dir_("served_client") {
    ::mkdir(dir_.path("share").c_str(), 0777);
    served_ = dir_.path("share/stock.qb1");
    make_stock(served_);
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    EXPECT_FALSE(server_.start());
    EXPECT_FALSE(client_.start());
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    station_ = "\x02" + std::to_string(server_register_station(to)) + ":";
  }
  ~ServedClient() override {
    client_.stop();
    server_.stop();
    net_set_served_shares({});
  }

  // Lets the server finish what the client's close asked of it.
  void settle() {
    for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
    EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
  }

  TestDir dir_;
  std::string served_, station_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

TEST_F(ServedClient, OpensByNameReadsAndAddsThroughTheServer) {
  ServedDatabase* db = nullptr;
  Err e = served_database_open_on(client_, (station_ + "//127.0.0.1/share/stock.qb1").c_str(), &db);
  ASSERT_FALSE(e) << e.text();
  ASSERT_NE(db, nullptr);
  TableDesc* t = stock(db);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(cat_is_remote(served_database_catalogue(db)));
  EXPECT_EQ(read_all(db, t), (Rows{"Apples|2|12", "Pears|1|7"}));

  // Added here, numbered and stored by the server.
  e = served_database_add(db, t, [&](RecordBuffer* b) {
    FieldDesc* item = field_first(t);
    FieldDesc* count = field_next(field_next(item));
    TypedValue v;
    FlexAnchor source;
    QB_TRY(flex_strdup("Figs", &source));
    Err parsed = field_parse_text(item, &v, kContentText, &source, 0, 4);
    if (!parsed) parsed = recbuf_store_copy(item, b, &v);
    flex_free(&source).ignore();
    QB_TRY(parsed);
    TypedValue n;
    n.word = 3;
    return recbuf_store_copy(count, b, &n);
  });
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(read_all(db, t), (Rows{"Apples|2|12", "Figs|3|3", "Pears|1|7"}));
  ASSERT_FALSE(served_database_close(&db, Err()));
  EXPECT_EQ(db, nullptr);
  settle();
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>/dev/null");
  EXPECT_EQ(tool.out, "Item\tID\tCount\nApples\t2\t12\nFigs\t3\t3\nPears\t1\t7\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

// The tool as a station of its own: it finds the server on the port its
// profile names, on 127.0.0.1, and reads the table through it, while this
// process keeps serving.
TEST(ServedClientTool, RecordsOfAServedDatabaseByItsStationName) {
  TestDir dir("served_client_tool");
  ::mkdir(dir.path("share").c_str(), 0777);
  make_stock(dir.path("share/stock.qb1"));
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(loopback());
  server_install(server);
  ASSERT_FALSE(server.start());
  const std::string qbtool = tool_reaching(dir, server);
  auto run = [&](const std::string& args) {
    std::atomic<bool> done{false};
    ToolRun tool;
    std::thread worker([&] {
      tool = run_tool(qbtool + " records " + args + " 2>&1");
      done = true;
    });
    while (!done) rpc_poll_wimp();
    worker.join();
    return tool;
  };
  ToolRun tool = run("//127.0.0.1/share/stock.qb1 Stock");
  EXPECT_EQ(tool.status, 0);
  EXPECT_EQ(tool.out, "Item\tID\tCount\nApples\t2\t12\nPears\t1\t7\n");
  tool = run("//127.0.0.1/share/none.qb1 Stock");
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out, "qbtool: Error from server: //127.0.0.1/share/none.qb1 not found\n");
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  EXPECT_EQ(blockfile_list(), nullptr);
  server.stop();
  net_set_served_shares({});
}

// Every command of a batch that names a served database reaches it (each
// runs as a station for its own time), export reads one, and a server's
// refusal prints in the system's words without the byte that marks it.
TEST(ServedClientTool, EveryCommandNamingAServedDatabaseReachesIt) {
  TestDir dir("served_client_commands");
  ::mkdir(dir.path("share").c_str(), 0777);
  make_stock(dir.path("share/stock.qb1"));
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(loopback());
  server_install(server);
  ASSERT_FALSE(server.start());
  const std::string qbtool = tool_reaching(dir, server);
  const std::string served = "//127.0.0.1/share/stock.qb1";
  const std::string csv = dir.path("stock.csv");
  std::ofstream(dir.path("batch.txt")) << "records\t" << served << "\tStock\n"
                                       << "sql\t" << served << "\tSELECT Item FROM Stock\n"
                                       << "export\t" << served << "\tStock\t" << csv << "\n"
                                       << "records\t" << served << "\tStock\n";
  auto run = [&](const std::string& args) {
    std::atomic<bool> done{false};
    ToolRun tool;
    std::thread worker([&] {
      tool = run_tool(qbtool + " " + args + " 2>&1");
      done = true;
    });
    while (!done) rpc_poll_wimp();
    worker.join();
    return tool;
  };
  const std::string records = "Item\tID\tCount\nApples\t2\t12\nPears\t1\t7\n";
  ToolRun tool = run("batch " + dir.path("batch.txt"));
  EXPECT_EQ(tool.status, 0) << tool.out;
  EXPECT_EQ(tool.out, records + "\x1e" "0\n\x1e" "0\n" "Stock.Item\nApples\nPears\n\x1e" "0\n\x1e" "0\n" +
                          "2 records\n\x1e" "0\n\x1e" "0\n" + records + "\x1e" "0\n\x1e" "0\n");
  std::ifstream written(csv);
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "Item,Count\r");
  // Refusals of the server, by every route that prints one.
  const std::string missing = "//127.0.0.1/share/none.qb1";
  for (const std::string& args : {"records " + missing + " Stock", "sql " + missing + " \"SELECT Item FROM Stock\"",
                                  "export " + missing + " Stock " + csv}) {
    tool = run(args);
    EXPECT_EQ(tool.status, 1) << args;
    EXPECT_NE(tool.out.find("Error from server: " + missing + " not found\n"), std::string::npos) << tool.out;
    EXPECT_EQ(tool.out.find('\x01'), std::string::npos) << args;
  }
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  EXPECT_EQ(blockfile_list(), nullptr);
  server.stop();
  net_set_served_shares({});
}

TEST_F(ServedClient, RefusalsArriveAsTheServersMessagesAndLocalNamesOpenNothing) {
  ServedDatabase* db = nullptr;
  // A share not served, a path out of its share, a file the share does not
  // hold: as the user sees the server's message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"//127.0.0.1/other/stock.qb1", "Error from server: 'other' is not a folder that this station serves"},
      {"//127.0.0.1/share/../stock.qb1",
       "Error from server: '//127.0.0.1/share/../stock.qb1' leads outside its shared folder"},
      // Named as the client named it: the server's folders stay its own.
      {"//127.0.0.1/share/none.qb1", "Error from server: //127.0.0.1/share/none.qb1 not found"},
  };
  for (const auto& [name, shown] : cases) {
    Err e = served_database_open_on(client_, (station_ + name).c_str(), &db);
    EXPECT_EQ(error_box_text(e), shown) << name;
    EXPECT_EQ(db, nullptr);
  }
  // Not a station's name: a local file, nothing opened here.
  EXPECT_FALSE(served_name("share/stock.qb1"));
  EXPECT_FALSE(served_name("///x"));
  EXPECT_TRUE(served_name("//127.0.0.1/share/stock.qb1"));
  settle();
}

// The engine's own open of a served name: dbfile_open gives a handle whose
// catalogue came from the server and whose cursors read and write there.
class ServedEngine : public ServedClient {
 protected:
  ServedEngine() { served_files_install(&client_); }
  ~ServedEngine() override { served_files_uninstall(); }
  std::string name() const { return station_ + "//127.0.0.1/share/stock.qb1"; }
  static TableDesc* stock_of(DatabaseCatalogue* c) {
    const CatalogueItem* item = cat_find_item_by_name(c, "Stock");
    return item ? cat_find_table(c, item->number) : nullptr;
  }
  static FieldDesc* count_field(TableDesc* t) { return field_next(field_next(field_first(t))); }
  // The file held by another station through a link of its own.
  void open_elsewhere(Transport& other, RemoteFile* file) {
    ASSERT_FALSE(other.start());
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    ServerLink* link = nullptr;
    ASSERT_FALSE(rpc_connect(other, to, "127.0.0.1", &link));
    ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/stock.qb1", "//127.0.0.1/share/stock.qb1", -1, file));
  }
};

// A symbolic link in a share leads nowhere outside it, whether it names a
// file or a folder, is dangling, or sits deeper in the path: the server
// refuses to open through it, as it refuses "..".  Links that stay inside
// the share serve as any name does.
TEST_F(ServedClient, LinksInAShareNeverLeadOutOfIt) {
  ::mkdir(dir_.path("outside").c_str(), 0777);
  make_stock(dir_.path("outside/secret.qb1"));
  ::mkdir(dir_.path("share/inner").c_str(), 0777);
  make_stock(dir_.path("share/inner/kept.qb1"));
  const std::vector<std::pair<std::string, std::string>> links = {
      {"share/file.qb1", "../outside/secret.qb1"},
      {"share/absolute.qb1", dir_.path("outside/secret.qb1")},
      {"share/folder", "../outside"},
      {"share/inner/up", "../../outside"},
      {"share/dangling.qb1", "../outside/new.qb1"},
      {"share/same.qb1", "stock.qb1"},
      {"share/alias", "inner"},
  };
  for (const auto& [link, target] : links) ASSERT_EQ(::symlink(target.c_str(), dir_.path(link).c_str()), 0) << link;
  const std::string refused = "leads outside its shared folder";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"file.qb1", false},   {"absolute.qb1", false},   {"folder/secret.qb1", false},
      {"inner/up/secret.qb1", false}, {"dangling.qb1", false}, {"folder/new.qb1", false},
      {"same.qb1", true},    {"alias/kept.qb1", true},
  };
  for (const auto& [rest, served] : cases) {
    const std::string name = "//127.0.0.1/share/" + rest;
    ServedDatabase* db = nullptr;
    Err e = served_database_open_on(client_, (station_ + name).c_str(), &db);
    if (served) {
      EXPECT_FALSE(e) << name << ": " << e.text();
      ASSERT_NE(db, nullptr);
      EXPECT_EQ(read_all(db, stock(db)).size(), 2u) << name;
      ASSERT_FALSE(served_database_close(&db, Err()));
    } else {
      EXPECT_EQ(error_box_text(e), "Error from server: '" + name + "' " + refused) << name;
      EXPECT_EQ(db, nullptr);
    }
  }
  settle();
  // Writing through a link is refused the same way, and the outside file
  // keeps its records; nothing was made beside it.
  const std::string qbtool = tool_reaching(dir_, server_);
  for (const std::string rest : {"file.qb1", "folder/secret.qb1"}) {
    std::atomic<bool> done{false};
    ToolRun tool;
    std::thread worker([&] {
      tool = run_tool(qbtool + " sql //127.0.0.1/share/" + rest +
                      " \"UPDATE Stock SET Stock.Count = 99 WHERE Item = 'Pears'\" 2>&1");
      done = true;
    });
    while (!done) rpc_poll_wimp();
    worker.join();
    EXPECT_EQ(tool.status, 1) << rest;
    EXPECT_NE(tool.out.find(refused), std::string::npos) << tool.out;
  }
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + dir_.path("outside/secret.qb1") + " Stock 2>/dev/null").out,
            "Item\tID\tCount\nApples\t2\t12\nPears\t1\t7\n");
  struct stat st {};
  EXPECT_NE(::stat(dir_.path("outside/new.qb1").c_str(), &st), 0);
}

TEST_F(ServedEngine, OpensReadsAddsChangesAndDeletesThroughTheServer) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name().c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  EXPECT_NE(h->file->remote, nullptr);
  EXPECT_EQ(h->file->kind, kKindServedDatabase);
  EXPECT_TRUE(cat_is_remote(h->catalogue));
  EXPECT_STREQ(dbhandle_server_name(h), "127.0.0.1");
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  {
    cursortest::Cursor c(t);
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|12", "Pears|1|7"}));
    // Added: numbered by the server's counter.
    e = cursortest::add_record(c, {"Figs", nullptr, "3"});
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|12", "Figs|3|3", "Pears|1|7"}));
    // Changed: Pears, the third record.
    int32_t position = 2, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    EXPECT_EQ(count, 3);
    e = cursortest::set_field(c, count_field(t), "8");
    if (!e) e = cursor_change_state(c, kStateReading);
    ASSERT_FALSE(e) << e.text();
    // Deleted: Apples.
    position = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    e = cursor_change_state(c, kStatePrepareDelete);
    if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
    if (!e) e = cursor_change_state(c, kStateReading);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(cursortest::list(c), (Rows{"Figs|3|3", "Pears|1|8"}));
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>/dev/null");
  EXPECT_EQ(tool.out, "Item\tID\tCount\nFigs\t3\t3\nPears\t1\t8\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

// While a station works in a served database, its server has the file open
// for writing: another program on the serving host may read it but not
// write it, and the station's work goes on.
// The automatic ID of a record is its own: a station that sets it to the
// ID another record holds, by changing a record or adding one, is refused
// with nothing stored; an ID no record holds is taken.
TEST_F(ServedEngine, AnIdAnotherRecordHoldsIsRefused) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name().c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  FieldDesc* id = field_next(field_first(t));
  {
    cursortest::Cursor c(t);
    // Pears (ID 1) is the second record: set its ID.
    auto set_pears_id = [&](const char* value) {
      int32_t position = 1, count = 0;
      QB_TRY(cursor_locate(c, &position, &count, nullptr));
      Err set = cursortest::set_field(c, id, value);
      if (!set) set = cursor_change_state(c, kStateReading);
      // A refused change is given up, as the window's Cancel does.
      if (set) cursor_change_state(c, kStateCancel).ignore();
      return set;
    };
    e = set_pears_id("2");
    EXPECT_STREQ(e.token(), "ErDupKey") << e.text();
    e = cursortest::add_record(c, {"Figs", "2", "3"});
    EXPECT_STREQ(e.token(), "ErDupKey") << e.text();
    cursor_change_state(c, kStateCancel).ignore();
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|12", "Pears|1|7"}));
    e = set_pears_id("9");
    EXPECT_FALSE(e) << e.text();
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>/dev/null").out,
            "Item\tID\tCount\nApples\t2\t12\nPears\t9\t7\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

TEST_F(ServedEngine, AProgramOnTheServingHostIsRefusedTheServedFile) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name().c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  for (const std::string command : {"recover", "compact", "check", "records"}) {
    const bool writes = command == "recover" || command == "compact";
    const std::string table = command == "records" ? " Stock" : "";
    const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " " + command + " " + served_ + table + " 2>&1");
    EXPECT_EQ(tool.status, writes ? 1 : 0) << command << ": " << tool.out;
    EXPECT_EQ(tool.out.find("Sorry, the file '" + served_ + "' is in use by another program") != std::string::npos,
              writes)
        << command << ": " << tool.out;
  }
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  {
    cursortest::Cursor c(t);
    int32_t position = 1, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    e = cursortest::set_field(c, count_field(t), "9");
    if (!e) e = cursor_change_state(c, kStateReading);
    ASSERT_FALSE(e) << e.text();
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  // Closed by its last station, the file is the host's again.
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>&1").out,
            "Item\tID\tCount\nApples\t2\t12\nPears\t1\t9\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>&1").out, "ok\n");
}

// What runs while an UPDATE shows its progress, once (another station's
// change between the statement's scan and its writes).
std::function<void()> g_meanwhile;
Err poll_meanwhile(int) {
  if (auto f = std::exchange(g_meanwhile, nullptr)) f();
  return {};
}

// A change that another station stores after an UPDATE read the record and
// before it writes it is kept: the statement works its value out from the
// record as it stands under its lock, so no increment is lost.
TEST_F(ServedEngine, AnUpdateWorksFromTheRecordAsItStandsUnderItsLock) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name().c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  // The serving station's own handle (the server's open of the file).
  DatabaseHandle* here = nullptr;
  e = dbfile_open(&here, served_.c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(here->file->remote);
  g_meanwhile = [&] {
    // Pears, the second record, goes from 7 to 70 while Apples is written.
    cursortest::Cursor c(stock_of(here->catalogue));
    int32_t position = 1;
    Err changed = cursor_locate(c, &position, nullptr, nullptr);
    if (!changed) changed = cursortest::set_field(c, count_field(stock_of(here->catalogue)), "70");
    if (!changed) changed = cursor_change_state(c, kStateReading);
    EXPECT_FALSE(changed) << changed.text();
  };
  const RequestLinkHooks before = storage_request_link_hooks();
  storage_set_request_link_hooks({before.check_error, poll_meanwhile});
  CatalogueItem* item = nullptr;
  CompiledView* view = nullptr;
  e = cat_create_temp_item(h->catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, "Update Stock Set Stock.Count = Stock.Count + 1");
  if (!e) e = cat_query_open(item, &view);
  if (!e) e = cat_query_release(item, action_query_run(item, view->root));
  else e = cat_query_discard(item, e);
  storage_set_request_link_hooks(before);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(g_meanwhile, nullptr) << "the statement showed no progress";
  {
    cursortest::Cursor c(stock_of(h->catalogue));
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|13", "Pears|1|71"}));
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  ASSERT_FALSE(dbfile_close(here, Err()));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>&1").out,
            "Item\tID\tCount\nApples\t2\t13\nPears\t1\t71\n");
}

// What runs when an UPDATE shows a given progress (the record it has just
// found, before it takes that record's lock), once.
int g_meanwhile_at = -1;
Err poll_meanwhile_at(int percent) {
  if (percent == g_meanwhile_at) return poll_meanwhile(percent);
  return {};
}

// Runs an UPDATE (by default "Update Stock Set Stock.Count = Stock.Count +
// 1") from this station while, at the progress `at` (the record just found,
// before its lock is taken), the serving station itself changes the table
// with `other`; the rows the statement leaves.
Rows update_while(const std::string& name, const std::string& served, int at,
                  const std::function<Err(TableDesc*)>& other,
                  const char* statement = "Update Stock Set Stock.Count = Stock.Count + 1") {
  auto stock_of = [](DatabaseCatalogue* c) {
    const CatalogueItem* item = cat_find_item_by_name(c, "Stock");
    return item ? cat_find_table(c, item->number) : nullptr;
  };
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name.c_str(), kKindAny);
  EXPECT_FALSE(e) << e.text();
  DatabaseHandle* here = nullptr;
  if (!e) e = dbfile_open(&here, served.c_str(), kKindAny);
  EXPECT_FALSE(e) << e.text();
  if (e) return {};
  g_meanwhile_at = at;
  g_meanwhile = [&] {
    Err changed = other(stock_of(here->catalogue));
    EXPECT_FALSE(changed) << changed.text();
  };
  const RequestLinkHooks before = storage_request_link_hooks();
  storage_set_request_link_hooks({before.check_error, poll_meanwhile_at});
  CatalogueItem* item = nullptr;
  CompiledView* view = nullptr;
  e = cat_create_temp_item(h->catalogue, nullptr, &item);
  if (!e) e = cat_query_set_sql(item, kModeUser, statement);
  if (!e) e = cat_query_open(item, &view);
  if (!e) e = cat_query_release(item, action_query_run(item, view->root));
  else e = cat_query_discard(item, e);
  storage_set_request_link_hooks(before);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(g_meanwhile, nullptr) << "the other station did not act";
  g_meanwhile = nullptr;
  Rows rows;
  {
    cursortest::Cursor c(stock_of(h->catalogue));
    rows = cursortest::list(c);
  }
  EXPECT_FALSE(dbfile_close(h, Err()));
  EXPECT_FALSE(dbfile_close(here, Err()));
  return rows;
}

// A record that another station deletes once an UPDATE has found it is one
// the statement no longer finds: the others are changed, instead of the
// whole statement being refused and undone.
TEST_F(ServedEngine, AnUpdateLeavesARecordDeletedUnderIt) {
  const Rows rows = update_while(name(), served_, 50, [](TableDesc* t) {
    cursortest::Cursor c(t);
    int32_t position = 1;  // Pears
    Err e = cursor_locate(c, &position, nullptr, nullptr);
    if (!e) e = cursor_change_state(c, kStatePrepareDelete);
    if (!e) e = cursor_delete(c, kCursorByState | kCursorBracket);
    if (!e) e = cursor_change_state(c, kStateReading);
    return e;
  });
  EXPECT_EQ(rows, (Rows{"Apples|2|13"}));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>&1").out, "ok\n");
}

// A record that another station adds before the ones an UPDATE chose moves
// them along: each is found again by its key and changed once (found by
// where it stood, Apples would be changed twice and Pears not at all).
TEST_F(ServedEngine, AnUpdateChangesEachChosenRecordOnceWhateverIsAddedBeforeIt) {
  const Rows rows = update_while(name(), served_, 0, [](TableDesc* t) {
    cursortest::Cursor c(t);
    return cursortest::add_record(c, {"Aardvark", nullptr, "1"});
  });
  EXPECT_EQ(rows, (Rows{"Aardvark|3|1", "Apples|2|13", "Pears|1|8"}));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>&1").out, "ok\n");
}

// An UPDATE that moves keys works its values out again under each
// record's lock too: another station's change to a record the statement
// has found (Pears, the first it writes, its keys growing) is kept.
TEST_F(ServedEngine, AKeyMovingUpdateWorksFromTheRecordAsItStandsUnderItsLock) {
  const Rows rows = update_while(
      name(), served_, 0,
      [](TableDesc* t) {
        cursortest::Cursor c(t);
        int32_t position = 1;  // Pears
        Err e = cursor_locate(c, &position, nullptr, nullptr);
        if (!e) e = cursortest::set_field(c, field_next(field_next(field_first(t))), "70");
        if (!e) e = cursor_change_state(c, kStateReading);
        return e;
      },
      "Update Stock Set Stock.Item = Stock.Item + '!', Stock.Count = Stock.Count + 1");
  EXPECT_EQ(rows, (Rows{"Apples!|2|13", "Pears!|1|71"}));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>&1").out, "ok\n");
}

// The server keeps the record locks: a record one cursor edits is refused
// to another until the first has stored its change.
TEST_F(ServedEngine, AnEditedRecordIsLockedAgainstAnotherCursor) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  {
    cursortest::Cursor a(t), b(t);
    int32_t position = 0, count = 0;
    ASSERT_FALSE(cursor_locate(a, &position, &count, nullptr));
    position = 0;
    ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
    ASSERT_FALSE(cursortest::set_field(a, count_field(t), "13"));
    Err refused = cursor_change_state(b, kStateEditing);
    EXPECT_TRUE(refused.is_error());
    EXPECT_EQ(error_box_text(refused), "Error from server: Sorry, this record is already being edited");
    EXPECT_NE(cursor_state(b), kStateEditing);
    ASSERT_FALSE(cursor_change_state(a, kStateReading));
    // Stored and unlocked: the other cursor may edit it now.
    position = kMoveCurrent;
    ASSERT_FALSE(cursor_locate(b, &position, &count, nullptr));
    EXPECT_EQ(cursortest::shown(b, count_field(t)), "13");
    Err e = cursor_change_state(b, kStateEditing);
    EXPECT_FALSE(e) << e.text();
    ASSERT_FALSE(cursor_change_state(b, kStateCancel));
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
}

// A change made through another station reaches this one as a notice
// naming the file; the station that made it is not told.
TEST_F(ServedEngine, AnotherStationsChangeArrivesAsANotice) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dbhandle_remote_changes(h), 0u);
  std::vector<uint8_t> apples;
  {
    cursortest::Cursor c(t);
    int32_t position = 0, count = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
    ByteBuffer* entry = cursor_record_buffer(c)->entry;
    apples.assign(buffer_bytes(entry) + entry->offset, buffer_bytes(entry) + entry->offset + entry->key_length);
  }
  // Another station deletes Apples.
  Transport other{loopback()};
  RemoteFile file;
  ASSERT_NO_FATAL_FAILURE(open_elsewhere(other, &file));
  RemoteCursor cursor;
  ASSERT_FALSE(remote_cursor_open(file, t->table_number, kLockNone, &cursor));
  ASSERT_FALSE(remote_cursor_delete(cursor, apples, 0));
  int taken = 0;
  for (WaitDeadline d; d.running() && taken == 0;) {
    rpc_poll_wimp();
    taken = served_files_poll_notices();
  }
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(dbhandle_remote_changes(h), 1u);
  EXPECT_TRUE(other.take_notices().empty());
  {
    cursortest::Cursor c(t);
    EXPECT_EQ(cursortest::list(c), (Rows{"Pears|1|7"}));
  }
  ASSERT_FALSE(remote_cursor_free(&cursor));
  ASSERT_FALSE(remote_close(file));
  other.stop();
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
}

// Deleting every record of a served table is one call to its server,
// which deletes them as a local deletion would: while another station
// edits a record nothing goes; then the file is left empty and that
// station hears of it.
TEST_F(ServedEngine, EveryRecordOfATableIsDeletedByItsServerInOneCall) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  Transport other{loopback()};
  RemoteFile file;
  ASSERT_NO_FATAL_FAILURE(open_elsewhere(other, &file));
  RemoteCursor editing;
  ASSERT_FALSE(remote_cursor_open(file, t->table_number, kLockNone, &editing));
  int32_t reached = 0;
  ASSERT_FALSE(remote_cursor_lock(editing, 0, kStateEditing, &reached));
  ASSERT_EQ(reached, kStateEditing);
  auto packets = [&] {
    uint32_t n = 0;
    for (ServerLink* l : rpc_links(server_)) n += l->packet_count;
    return n;
  };
  {
    cursortest::Cursor c(t);
    ASSERT_FALSE(cursortest::add_record(c, {"Figs", nullptr, "3"}));
    auto delete_all = [&] {
      RecordCursor* all = nullptr;
      QB_TRY(cursor_reopen(c, kLockExclusive, &all));
      return cursor_close(all, cursor_delete_all_records(all));
    };
    Err refused = delete_all();
    EXPECT_TRUE(refused.is_error());
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|12", "Figs|3|3", "Pears|1|7"}));
    ASSERT_FALSE(remote_cursor_lock(editing, kMoveCurrent - 1, kStateReading, &reached));  // no move
    other.take_notices();

    const uint32_t before = packets();
    Err e = delete_all();
    ASSERT_FALSE(e) << e.text();
    const uint32_t used = packets() - before;
    EXPECT_LE(used, 8u) << "an open, the deletion and a free, not a call for each record";
    EXPECT_EQ(cursortest::list(c), Rows{});
  }
  bool heard = false;
  for (WaitDeadline d; d.running() && !heard;) {
    rpc_poll_wimp();
    heard = !other.take_notices().empty();
  }
  EXPECT_TRUE(heard);
  ASSERT_FALSE(remote_cursor_free(&editing));
  ASSERT_FALSE(remote_close(file));
  other.stop();
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + served_ + " Stock 2>/dev/null").out, "Item\tID\tCount\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

// A served file's version is its server's: asked there, and set there
// with its rows reshaped as a local change does; a version that would read
// the file's blocks another way, or one this program does not write, is
// refused and changes nothing.
TEST_F(ServedEngine, TheFileVersionIsTheServers) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  DatabaseLink* link = h->catalogue->handle;
  DatabaseFile* theirs = nullptr;
  for (DatabaseFile* d = blockfile_list(); d; d = d->next)
    if (d->kind != kKindServedDatabase) theirs = d;
  ASSERT_NE(theirs, nullptr);
  const uint32_t first = theirs->header.version;
  uint32_t version = 0;
  ASSERT_FALSE(link->file_version(&version, 0));
  EXPECT_EQ(version, first);
  EXPECT_EQ(h->file->header.version, first);
  ASSERT_FALSE(blockfile_is_scrambled(first));

  Err e = link->file_version(&version, 26);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(version, first);
  EXPECT_EQ(theirs->header.version, 26u);
  EXPECT_EQ(h->file->header.version, 26u);
  for (uint32_t refused : {22u, 27u, 99u, 0x80000000u}) {
    EXPECT_TRUE(link->file_version(&version, refused).is_error()) << refused;
    EXPECT_EQ(theirs->header.version, 26u);
  }
  {
    cursortest::Cursor c(stock_of(h->catalogue));
    EXPECT_EQ(cursortest::list(c), (Rows{"Apples|2|12", "Pears|1|7"}));
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

// The tables and items of a served database change only through a design
// sent whole to its server: writing them here is refused, never reported
// as stored.  Its rows go to the server, which answers for them: a value
// row is stored, a damaged password block and a layout that is not there
// are refused.
TEST_F(ServedEngine, DesignChangesAreRefusedNotLost) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  DatabaseLink* link = h->catalogue->handle;
  const uint8_t row[3] = {1, 2, 3};
  const std::vector<std::pair<Err, std::string>> cases = {
      {link->write_catalogue_rows(h->catalogue),
       "The design of a shared database can only be changed by saving the database's design"},
      {link->ensure_slot(9), "The design of a shared database can only be changed by saving the database's design"},
      {link->write_row(kRowDatabaseAction, row, sizeof row), ""},
      {link->store_passwords(row, sizeof row), "Sorry, this database appears to be corrupt"},
      {link->delete_layout(3, 300), "Error from server: Record '3 300' not found"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(error_box_text(e).substr(0, text.size()), text);
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
}

// A transport that stops and goes while a served file's cursor still
// stands on a record: the cursor's next read says the station is gone, and
// freeing the cursor and closing the file call through no freed link.
// A subview asked of a cursor over a served table (a script's
// CurrentRecSet with a name): a cursor of its own onto that table of the
// served database; a number the database holds no table under is
// "ErNoSlave".
TEST_F(ServedEngine, ASubviewOfAServedTableIsACursorOfItsOwnOrErNoSlave) {
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name().c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  TableDesc* t = stock_of(h->catalogue);
  ASSERT_NE(t, nullptr);
  const int32_t stock = cat_find_item_by_name(h->catalogue, "Stock")->number;
  {
    cursortest::Cursor c(t);
    int32_t position = 1;
    ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
    for (const bool strict : {false, true}) {
      RecordCursor* sub = nullptr;
      e = cursor_open_subview(c, stock, &sub, strict);
      ASSERT_FALSE(e) << e.text();
      ASSERT_NE(sub, nullptr);
      EXPECT_NE(sub, static_cast<RecordCursor*>(c));
      EXPECT_EQ(cursortest::list(sub), (Rows{"Apples|2|12", "Pears|1|7"}));
      EXPECT_FALSE(cursor_close(sub, Err()));
    }
    for (const int32_t number : {0x1FFFF, 0x7FFF}) {
      RecordCursor* sub = nullptr;
      e = cursor_open_subview(c, number, &sub);
      EXPECT_STREQ(e.is_error() ? e.token() : "", "ErNoSlave");
      EXPECT_STREQ(e.is_error() ? e.text() : "",
                   "Sorry, you can't open a slave cursor onto a subview that's not on the layout");
      EXPECT_EQ(sub, nullptr);
    }
    // The running cursor stands where it stood.
    int32_t here = -5;
    ASSERT_FALSE(cursor_locate(c, &here, nullptr, nullptr));
    EXPECT_EQ(here, 1);
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
}

TEST_F(ServedClient, CursorsOutliveTheirStoppedTransportSafely) {
  auto own = std::make_unique<Transport>(loopback());
  ASSERT_FALSE(own->start());
  served_files_install(own.get());
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, (station_ + "//127.0.0.1/share/stock.qb1").c_str(), kKindAny);
  ASSERT_FALSE(e) << e.text();
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "Stock");
  TableDesc* t = item ? cat_find_table(h->catalogue, item->number) : nullptr;
  ASSERT_NE(t, nullptr);
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  int32_t position = 0, count = 0;
  ASSERT_FALSE(cursor_locate(c, &position, &count, nullptr));
  EXPECT_EQ(count, 2);
  own->stop();
  own.reset();
  // Names are looked up on another transport from now on.
  served_files_install(&client_);
  position = 1;
  e = cursor_locate(c, &position, &count, nullptr);
  EXPECT_EQ(error_box_text(e), "Station 127.0.0.1 not listening");
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(dbfile_close(h, Err()));
  served_files_uninstall();
  // The server holds the file until it finds the link lost or stops.
  server_.stop();
  EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
}

// A station with a database open through its server is a client: a read
// error the engine checks is shown and the engine goes on; a station
// without one gets the error back.
TEST_F(ServedEngine, ErrorsAreCheckedAsAClientOnlyWhileADatabaseIsServedHere) {
  const Err damaged = err_make(1, "BadFile");
  EXPECT_FALSE(station_has_server());
  EXPECT_TRUE(rpc_check_error(damaged).is_error());
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, name().c_str(), kKindAny));
  EXPECT_TRUE(station_has_server());
  EXPECT_FALSE(rpc_check_error(damaged));
  ASSERT_FALSE(dbfile_close(h, Err()));
  settle();
  EXPECT_FALSE(station_has_server());
}

// The busy indication follows a long operation's progress.
TEST(BusyIndication, FollowsTheProgressOfALongOperation) {
  rpc_links_install();
  busy_set(101);
  EXPECT_FALSE(busy_is_on());
  ASSERT_FALSE(rpc_escape_poll(40));
  EXPECT_TRUE(busy_is_on());
  EXPECT_EQ(busy_percent(), 40);
  ASSERT_FALSE(rpc_escape_poll(100));
  EXPECT_EQ(busy_percent(), 100);
  ASSERT_FALSE(rpc_escape_poll(101));
  EXPECT_FALSE(busy_is_on());
  EXPECT_EQ(busy_percent(), 0);
}

// A local name is never sent to a server; a name that a share does not
// hold reaches the opener as the server's refusal.
TEST_F(ServedEngine, LocalNamesStayLocalAndRefusalsArriveWhole) {
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, served_.c_str(), kKindAny));
  EXPECT_EQ(h->file->remote, nullptr);
  EXPECT_STREQ(dbhandle_server_name(h), "");
  ASSERT_FALSE(dbfile_close(h, Err()));
  Err e = dbfile_open(&h, (station_ + "//127.0.0.1/share/none.qb1").c_str(), kKindAny);
  EXPECT_EQ(error_box_text(e), "Error from server: //127.0.0.1/share/none.qb1 not found");
  EXPECT_EQ(h, nullptr);
  settle();
}

// Two processes: this one serves on a port of its own on 127.0.0.1, and
// the tool, a station of its own with that port in its profile, runs
// queries and changes on the served database by its name.
TEST(ServedEngineTool, QueriesAndChangesFromAnotherProcess) {
  TestDir dir("served_engine_tool");
  ::mkdir(dir.path("share").c_str(), 0777);
  const std::string local = dir.path("share/stock.qb1");
  make_stock(local);
  net_set_served_shares({{"share", dir.path("share")}});
  Transport server(loopback());
  server_install(server);
  ASSERT_FALSE(server.start());
  const std::string qbtool = tool_reaching(dir, server);
  auto sql = [&](const std::string& statement) {
    std::atomic<bool> done{false};
    ToolRun tool;
    std::thread worker([&] {
      tool = run_tool(qbtool + " sql //127.0.0.1/share/stock.qb1 \"" + statement + "\" 2>&1");
      done = true;
    });
    while (!done) rpc_poll_wimp();
    worker.join();
    return tool;
  };
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"SELECT Item, Stock.Count FROM Stock", "Stock.Item\tStock.Count\nApples\t12\nPears\t7\n"},
      {"INSERT INTO Stock (Item, Stock.Count) SELECT 'Kiwis', 5 FROM Stock WHERE Item = 'Pears'", ""},
      {"UPDATE Stock SET Stock.Count = 20 WHERE Item = 'Apples'", ""},
      {"DELETE FROM Stock WHERE Item = 'Pears'", ""},
      {"SELECT Item, Stock.Count FROM Stock WHERE Stock.Count > 10", "Stock.Item\tStock.Count\nApples\t20\n"},
  };
  for (const auto& [statement, out] : steps) {
    const ToolRun tool = sql(statement);
    EXPECT_EQ(tool.status, 0) << statement << "\n" << tool.out;
    EXPECT_EQ(tool.out, out) << statement;
  }
  // The design is the server's: refused, and the file is left as it was.
  const ToolRun create = sql("CREATE TABLE Extra (Name TEXT)");
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.out,
            "ErSvrDsgn: The design of a shared database can only be changed by saving the database's design\n");
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  EXPECT_EQ(blockfile_list(), nullptr);
  server.stop();
  net_set_served_shares({});
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + local + " Extra 2>/dev/null").status, 1);
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + local + " Stock 2>/dev/null").out,
            "Item\tID\tCount\nApples\t2\t20\nKiwis\t3\t5\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + local + " 2>/dev/null").out, "ok\n");
}

}  // namespace QB_FILE_NS
