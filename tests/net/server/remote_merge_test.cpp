// Request 47: a record merge between two tables of one served database,
// described by the client and run by the server's engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/client/served_files.h"
#include "storage/files/open_files.h"
#include "transfer/record_merge.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/wait_deadline.h"
#include "transfer/remote_merge_block.h"

namespace QB_FILE_NS {

// Runs merges from People into Copy, two tables of one file that a server in this same process
// serves over loopback. The fixture builds the file, shares its folder and starts one transport as
// the server and one as the client. The first test writes request 47 by hand through merge(); the
// other two open the file under a station name and let merge_tables_with() reach the server. Each
// test then reads Copy through a handle opened directly on the file's path. Handles must be closed
// before a test ends, because the fixture's destructor expects no file to be left open.
const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  // Port 0 lets the system pick a free port, so both transports can run on one machine; tests ask
  // server_.listen_port() for the number to connect to.
  c.listen_port = 0;
  return c;
}

// Goes from name to item number to table; null when the catalogue has no item of that name, which
// the callers assert against.
TableDesc* table_named(DatabaseHandle* h, const char* name) {
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, name);
  return item ? cat_find_table(h->catalogue, item->number) : nullptr;
}

FieldDesc* field_named(TableDesc* t, const char* name) {
  for (FieldDesc* f = field_first(t); f; f = field_next(f))
    if (std::string(field_name(f)) == name) return f;
  return nullptr;
}

// People (Name, Age) with three records, and an empty Copy of the same
// fields, in one file.
void make_tables(const std::string& path) {
  // A failed ASSERT returns from this function only: the fixture's constructor still goes on to
  // start the transports.
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  for (const char* name : {"People", "Copy"}) {
    int32_t number = -1;
    // An Err tests true when something went wrong, so ASSERT_FALSE around a call means it must
    // succeed.
    ASSERT_FALSE(cat_new_table(h->catalogue, name, &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldStored | kFieldEditable);
    cursortest::MemCatalogue::add(t, kTypeInteger, "Age", kFieldStored | kFieldEditable);
    ASSERT_FALSE(table_reorder_fields(t));
    ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  }
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    TableDesc* t = table_named(h, "People");
    // The cursor lives in a block of its own so that it is gone before save_and_close() takes the
    // handle.
    cursortest::Cursor c(t);
    for (auto [name, age] : {std::pair<const char*, const char*>{"Alice", "30"}, {"Bob", "40"}, {"Carol", "52"}}) {
      // In the table's own field order.
      std::vector<const char*> row;
      // The row needs one entry for each field of the table, in its order. A field that is neither
      // Name nor Age gets nullptr; for the first record "Alice" lands at Name and "30" at Age,
      // wherever those stand.
      for (FieldDesc* f = field_first(t); f; f = field_next(f))
        row.push_back(std::string(field_name(f)) == "Name" ? name : std::string(field_name(f)) == "Age" ? age : nullptr);
      ASSERT_FALSE(cursortest::add_record(c, row));
    }
  }
  save_and_close(h);
}

class RemoteMerge : public ::testing::Test {
 protected:
  RemoteMerge() : dir_("remote_merge") {
    ::mkdir(dir_.path("share").c_str(), 0777);
    served_ = dir_.path("share/shop.qb1");
    make_tables(served_);
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    // A constructor cannot use the ASSERT macros, which return from the function, so failures here
    // are only recorded and the test body still runs.
    EXPECT_FALSE(server_.start());
    EXPECT_FALSE(client_.start());
  }
  ~RemoteMerge() override {
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
  }

  // A failed connection is recorded but the link is returned all the same, so the caller has to
  // check it for null before use.
  ServerLink* connect() {
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    ServerLink* link = nullptr;
    Err e = rpc_connect(client_, to, "127.0.0.1", &link);
    EXPECT_FALSE(e) << e.text();
    return link;
  }

  // Request 47 with the description's bytes.
  static Err merge(ServerLink* link, const std::vector<uint8_t>& description) {
    // The request goes out in two parts: a four-byte block with the description's length, then the
    // description itself. A 20-byte description is announced as 20. An error in either part
    // returns at once; otherwise the result is the server's answer, which carries no data back.
    uint8_t block[4];
    put_le32(block, uint32_t(description.size()));
    QB_TRY(rpc_call(link, kReqMerge, block, sizeof block));
    QB_TRY(rpc_putargs(link, kTagText, description.data(), description.size()));
    return rpc_getargs(link, kReqMerge, nullptr, 0);
  }

  TestDir dir_;
  std::string served_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

TEST_F(RemoteMerge, TwoTablesOfTheServerMergeThroughItsEngine) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  Err e = remote_open(link, "//127.0.0.1/share/shop.qb1", "//127.0.0.1/share/shop.qb1", -1, &file);
  ASSERT_FALSE(e) << e.text();
  // A second handle on the same file, opened directly, supplies the table and field numbers for
  // the description and later shows what the server stored.
  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_NE(theirs, nullptr);
  TableDesc* people = table_named(theirs, "People");
  TableDesc* copy = table_named(theirs, "Copy");
  ASSERT_TRUE(people && copy);
  RemoteMergeBlock b;
  // Both tables are in one file, so the one handle the server gave this link serves as source and
  // destination.
  b.source_handle = b.destination_handle = file.handle;
  b.source_table = tabledesc_number(people);
  b.destination_table = tabledesc_number(copy);
  b.options = 4;
  // Each pair is source field id, then destination field id. Name goes in first, which the
  // shortened list further down relies on.
  for (const char* name : {"Name", "Age"})
    b.pairs.emplace_back(int32_t(field_named(people, name)->id), int32_t(field_named(copy, name)->id));

  // Damaged descriptions and handles the link never opened are refused.
  std::vector<uint8_t> bytes = remote_merge_block_write(b);
  // The length sent is that of the shortened bytes, so the request itself is complete and it is
  // the description that gets refused.
  EXPECT_STREQ(merge(link, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)).text(),
               "\x01The field map sent for a merge is damaged");
  RemoteMergeBlock stranger = b;
  // The number sent must come back in the message: were the open handle 1, both would say 100.
  stranger.source_handle = file.handle + 99;
  EXPECT_STREQ(merge(link, remote_merge_block_write(stranger)).text(),
               ("\x01Unknown remote handle " + std::to_string(file.handle + 99) + " for request 47").c_str());
  RemoteMergeBlock missing = b;
  missing.destination_table = 99;
  EXPECT_STREQ(merge(link, remote_merge_block_write(missing)).text(),
               "\x01The destination layout is not attached to any data");
  {
    cursortest::Cursor c(copy);
    EXPECT_TRUE(cursortest::list(c).empty()) << "nothing merged by a refused request";
  }

  // Name only: every record goes in.
  RemoteMergeBlock names = b;
  // Keeps the first pair, Name to Name, and drops Age.
  names.pairs.resize(1);
  e = merge(link, remote_merge_block_write(names));
  EXPECT_FALSE(e) << e.text();
  {
    cursortest::Cursor c(copy);
    EXPECT_EQ(cursortest::list(c).size(), 3u);
  }
  ASSERT_FALSE(remote_close(file));
  close_handle(theirs);
}

// A merge asked for on this station between two tables that its server
// holds goes there as request 47: the records are stored by the server,
// none pass through here.
TEST_F(RemoteMerge, AClientsMergeOfTwoServedTablesRunsOnTheServer) {
  served_files_install(&client_);
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  TableDesc* people = table_named(h, "People");
  TableDesc* copy = table_named(h, "Copy");
  ASSERT_TRUE(people && copy);
  MergeSettings settings;
  settings.options = kMapAddIfNotFound;
  const std::vector<std::pair<int32_t, int32_t>> pairs = {
      {int32_t(field_named(people, "Name")->id), int32_t(field_named(copy, "Name")->id)},
      {int32_t(field_named(people, "Age")->id), int32_t(field_named(copy, "Age")->id)}};
  // Settings hold only a pointer to the pairs, so the vector must outlive the merge call.
  settings.saved_pairs = &pairs;
  MergeOutcome outcome;
  // Starting from -1 means that the 0 expected below has to be written by the merge and cannot be
  // a leftover initial value.
  outcome.read = -1;
  e = merge_tables_with(people, copy, 0, settings, &outcome);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(outcome.read, 0) << "no record was read here";
  ASSERT_FALSE(dbfile_close(h, Err()));
  // Server and client share this process, so polling here gives the close its chance to finish.
  // The loop ends when no file is open or the deadline passes.
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  // The installed layer uses client_, so it is removed before the destructor stops that transport.
  served_files_uninstall();

  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_NE(theirs, nullptr);
  {
    cursortest::Cursor c(table_named(theirs, "Copy"));
    const auto rows = cursortest::list(c);
    ASSERT_EQ(rows.size(), 3u);
  }
  close_handle(theirs);
}

// The server's value questions reach the client's own question (group 48):
// names into Age are refused; the answer "use 7 on any error" stores every
// record with 7.  Without a question the first refusal stops the merge
// with its record named, nothing before it lost.
std::vector<int32_t>* g_asked = nullptr;
// A database whose People this station reads while the question is open
// (as a window behind it redrawing would), through the merge's own link.
DatabaseHandle* g_reading = nullptr;
// How many People records use_seven() read while the question was open; it stays 0 if no read took
// place.
size_t g_read_during = 0;

// The context pointer goes unused and the globals carry the state instead, so g_asked must point
// to a vector before a merge with this question starts. A null g_reading skips the read.
MergeAnswer use_seven(void*, const MergeValueAsk& ask, std::string* text) {
  g_asked->push_back(ask.record);
  if (g_reading) {
    cursortest::Cursor c(table_named(g_reading, "People"));
    g_read_during = cursortest::list(c).size();
  }
  EXPECT_STREQ(ask.field_name, "Age");
  EXPECT_EQ(ask.old_contents, "Alice");
  *text = "7";
  // This answer also covers later errors, so the function runs once although all three names fail
  // to fit Age.
  return MergeAnswer::kUseAlways;
}

TEST_F(RemoteMerge, ValueQuestionsOfTheServersMergeAreAnsweredHere) {
  served_files_install(&client_);
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
  DatabaseHandle* h = nullptr;
  Err e = dbfile_open(&h, name.c_str(), kKindDatabase);
  ASSERT_FALSE(e) << e.text();
  TableDesc* people = table_named(h, "People");
  TableDesc* copy = table_named(h, "Copy");
  ASSERT_TRUE(people && copy);
  // Name is text and Age an integer, so "Alice" in record 1 is already refused.
  const std::vector<std::pair<int32_t, int32_t>> names_into_age = {
      {int32_t(field_named(people, "Name")->id), int32_t(field_named(copy, "Age")->id)}};
  MergeSettings settings;
  settings.options = kMapAddIfNotFound;
  settings.saved_pairs = &names_into_age;

  e = merge_tables_with(people, copy, 0, settings, nullptr);
  // is_error() asks for more than the plain truth test, which also holds for an Err that is a mere
  // status.
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("record 1"), std::string::npos) << e.text();

  std::vector<int32_t> asked;
  g_asked = &asked;
  // The same handle as the merge uses, so the read inside the question travels while that merge is
  // still waiting for its answer.
  g_reading = h;
  g_read_during = 0;
  settings.question = use_seven;
  e = merge_tables_with(people, copy, 0, settings, nullptr);
  // Cleared straight after the merge, since asked is a local and h is closed below.
  g_asked = nullptr;
  g_reading = nullptr;
  ASSERT_FALSE(e) << e.text();
  // One entry, for record 1: records 2 and 3 took the 7 without another question.
  EXPECT_EQ(asked, std::vector<int32_t>{1});
  // The question is a turn of its own: the server answered the reads made
  // while it was open.
  EXPECT_EQ(g_read_during, 3u);
  ASSERT_FALSE(dbfile_close(h, Err()));
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  served_files_uninstall();

  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_NE(theirs, nullptr);
  {
    cursortest::Cursor c(table_named(theirs, "Copy"));
    const auto rows = cursortest::list(c);
    ASSERT_EQ(rows.size(), 3u);
    // The whole printed row is searched, so the check does not depend on where Age stands among
    // the fields.
    for (const auto& row : rows) EXPECT_NE(::testing::PrintToString(row).find("7"), std::string::npos);
  }
  close_handle(theirs);
}

}  // namespace QB_FILE_NS
