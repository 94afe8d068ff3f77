// A database served by one station and used by another, on loopback: the
// client opens it through its server, reads, adds, changes and deletes
// records, and the record locks of the two stations keep each other out.
//
// Both stations live in this process.  The client packs and unpacks its
// records with a copy of the database's catalogue (its own file), as a
// client does with the catalogue it fetched; the server runs every request
// on its own engine, and what it stored is read back through that engine
// and with `qbtool records`.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "desktop/core/coroutine.h"
#include "host/base/bytes.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/transport/request_link.h"
#include "net/client/request_table.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/transport/socket_faults.h"
#include "platform/clock.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);
using Rows = std::vector<std::string>;

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

// Makes the People table (Name, a key that need not be unique; Age) with
// three records, and closes the file.
void make_people(const std::string& path) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "People", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Age", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    cursortest::Cursor c(t);
    for (auto row : {std::vector<const char*>{"Alice", nullptr, "30"}, {"Bob", nullptr, "40"},
                     {"Carol", nullptr, "52"}})
      ASSERT_FALSE(cursortest::add_record(c, row));
  }
  save_and_close(h);
}

TableDesc* people(DatabaseHandle* h) {
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, "People");
  return item ? cat_find_table(h->catalogue, item->number) : nullptr;
}

// The image of the record at `position` of a local cursor.
std::vector<uint8_t> local_image(RecordCursor* c, int32_t position, uint32_t* key_length) {
  ByteBuffer* b = nullptr;
  EXPECT_FALSE(buffer_create(0, &b));
  uint32_t count = 0, stamp = 0;
  Err e = store_cursor_read(cursor_store_cursor(c), &position, &count, &stamp, nullptr, b);
  EXPECT_FALSE(e) << e.text();
  std::vector<uint8_t> image;
  if (buffer_has_record(b)) image.assign(buffer_bytes(b), buffer_bytes(b) + b->length);
  *key_length = b->key_length;
  buffer_free(&b, Err()).ignore();
  return image;
}

// A record image unpacked by the client's copy of the table: its fields'
// texts joined by "|".
std::string unpacked(TableDesc* t, RecordCursor* c, const RemoteRecord& r) {
  ByteBuffer* b = nullptr;
  EXPECT_FALSE(buffer_create(0, &b));
  EXPECT_FALSE(buffer_ensure(b, static_cast<uint32_t>(r.image.size())));
  std::memcpy(buffer_bytes(b), r.image.data(), r.image.size());
  b->key_length = r.key_length;
  b->offset = 0;
  Err e = dbhandle_unpack_record(t, cursor_record_buffer(c), b);
  EXPECT_FALSE(e) << e.text();
  buffer_free(&b, Err()).ignore();
  std::string row;
  for (FieldDesc* f = field_first(t); f; f = field_next(f)) {
    if (f != field_first(t)) row += "|";
    row += cursortest::shown(c, f);
  }
  return row;
}

class ServedDatabase : public ::testing::Test {
 protected:
  ServedDatabase() : dir_("served_database") {
    ::mkdir(dir_.path("share").c_str(), 0777);
    served_ = dir_.path("share/shop.qb1");
    copy_ = dir_.path("client.qb1");
    make_people(served_);
    write_bytes(copy_, read_bytes(served_));
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    EXPECT_FALSE(server_.start());
    EXPECT_FALSE(client_.start());
  }
  ~ServedDatabase() override {
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
  }

  ServerLink* connect() {
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    ServerLink* link = nullptr;
    Err e = rpc_connect(client_, to, "127.0.0.1", &link);
    EXPECT_FALSE(e) << e.text();
    return link;
  }

  TestDir dir_;
  std::string served_, copy_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

TEST_F(ServedDatabase, ClientReadsAndChangesRecordsAndLocksKeepStationsApart) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  Err e = remote_open(link, "//127.0.0.1/share/shop.qb1", "//127.0.0.1/share/shop.qb1", -1, &file);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(file.kind, kKindDatabase);
  EXPECT_EQ(file.share_id, kNetFilingSystem);
  EXPECT_NE(file.version, 0u);

  // The client's catalogue, and the server's own window on the database.
  DatabaseHandle* mine = open_handle(copy_);
  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_TRUE(mine && theirs);
  TableDesc* t = people(mine);
  TableDesc* server_table = people(theirs);
  ASSERT_TRUE(t && server_table);
  {
    cursortest::Cursor local(t);
    cursortest::Cursor window(server_table);
    RemoteCursor remote;
    ASSERT_FALSE(remote_cursor_open(file, t->table_number, kLockNone, &remote));

    // Reading, in key order, unpacked by the client's catalogue.
    Rows read;
    RemoteRecord r;
    for (int32_t position = kMoveFirst;; position = kMoveNext) {
      ASSERT_FALSE(remote_cursor_read(remote, position, &r));
      if (r.position == kPositionNone) break;
      read.push_back(unpacked(t, local, r));
    }
    EXPECT_EQ(read, (Rows{"Alice|1|30", "Bob|2|40", "Carol|3|52"}));
    EXPECT_EQ(r.count, 3u);

    // Adding: the client packs the record, the server stores it under the
    // key the image carries and raises its surrogate counter.
    ASSERT_FALSE(cursortest::add_record(local, {"Dave", nullptr, "25"}));
    uint32_t key_length = 0;
    std::vector<uint8_t> dave = local_image(local, 3, &key_length);
    ASSERT_FALSE(dave.empty());
    const uint32_t key_length_dave = key_length;
    e = remote_cursor_write(remote, {}, key_length, dave, 4, 0);
    ASSERT_FALSE(e) << e.text();
    uint32_t next = 0;
    ASSERT_FALSE(remote_next_surrogate(file, static_cast<uint32_t>(t->table_number), 0, &next));
    EXPECT_EQ(next, 5u);

    // Changing: the same key, a new age.
    int32_t position = 2, count = 0;
    ASSERT_FALSE(cursor_locate(local, &position, &count, nullptr));
    ASSERT_FALSE(cursortest::set_field(local, field_next(field_next(field_first(t))), "53"));
    ASSERT_FALSE(cursor_change_state(local, kStateReading));
    std::vector<uint8_t> carol = local_image(local, 2, &key_length);
    const std::vector<uint8_t> carol_key(carol.begin(), carol.begin() + key_length);
    ASSERT_FALSE(remote_cursor_write(remote, carol_key, key_length, carol, kSurrogateKeep, 0));

    // Deleting Bob by his key, as the server's image gives it.
    ASSERT_FALSE(remote_cursor_read(remote, 1, &r));
    ASSERT_EQ(unpacked(t, local, r), "Bob|2|40");
    const std::vector<uint8_t> bob = r.image;
    const uint32_t bob_key_length = r.key_length;
    ASSERT_FALSE(remote_cursor_delete(remote, std::vector<uint8_t>(r.image.begin(), r.image.begin() + r.key_length), 0));

    EXPECT_EQ(cursortest::list(window), (Rows{"Alice|1|30", "Carol|3|53", "Dave|4|25"}));

    // Locks: the server's window edits Alice; the client cannot, until the
    // window lets go; then the window cannot.
    position = 0;
    ASSERT_FALSE(cursor_locate(window, &position, &count, nullptr));
    ASSERT_FALSE(cursor_change_state(window, kStateEditing));
    int32_t state = -1;
    e = remote_cursor_lock(remote, 0, kStateEditing, &state);
    ASSERT_TRUE(e.is_error());
    EXPECT_STREQ(e.text(), "\x01Sorry, this record is already being edited");
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));
    e = remote_cursor_lock(remote, 0, kStateEditing, &state);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(state, kStateEditing);
    EXPECT_STREQ(cursor_change_state(window, kStateEditing).text(), "Sorry, this record is already being edited");
    ASSERT_FALSE(remote_cursor_lock(remote, 0, kStateReading, &state));
    EXPECT_FALSE(cursor_change_state(window, kStateEditing));
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));

    // By key: seek Carol; store Bob again and delete Dave without a cursor.
    ASSERT_FALSE(remote_cursor_read(remote, 1, &r));
    const std::vector<uint8_t> carol_found(r.image.begin(), r.image.begin() + r.key_length);
    ASSERT_FALSE(remote_cursor_seek(remote, carol_found, 0));
    ASSERT_FALSE(remote_cursor_read(remote, kMoveCurrent, &r));
    EXPECT_EQ(unpacked(t, local, r), "Carol|3|53");
    ASSERT_FALSE(remote_write_key(file, t->table_number, {}, bob_key_length, bob, 0));
    ASSERT_FALSE(remote_delete_key(file, t->table_number, std::vector<uint8_t>(dave.begin(), dave.begin() + key_length_dave), 0));
    EXPECT_EQ(cursortest::list(window), (Rows{"Alice|1|30", "Bob|2|40", "Carol|3|53"}));

    int32_t record = -1;
    uint32_t records = 0;
    ASSERT_FALSE(remote_cursor_position(remote, &record, &records, &state));
    EXPECT_EQ(records, 3u);
    ASSERT_FALSE(remote_cursor_free(&remote));
  }
  ASSERT_FALSE(remote_flush(&file, Err()));
  ASSERT_FALSE(remote_close(file));
  close_handle(mine);
  close_handle(theirs);
  // The server closes its open when the client closes; the file is whole.
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  EXPECT_EQ(blockfile_list(), nullptr);
  const ToolRun tool = run_tool(std::string(QB_QBTOOL) + " records " + served_ + " People 2>/dev/null");
  EXPECT_EQ(tool.out, "Name\tID\tAge\nAlice\t1\t30\nBob\t2\t40\nCarol\t3\t53\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

TEST_F(ServedDatabase, NamesOutsideTheSharesAndUnknownHandlesAreRefused) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  for (const char* name : {"/etc/passwd", "//127.0.0.1/share/../client.qb1", "//127.0.0.1/other/shop.qb1",
                           "share/shop.qb1"}) {
    Err e = remote_open(link, name, name, -1, &file);
    EXPECT_TRUE(e.is_error()) << name;
  }
  // Only database files are served.
  write_bytes(dir_.path("share/notes.txt"), {'h', 'i'});
  EXPECT_STREQ(remote_open(link, "//127.0.0.1/share/shop.qb1", "", 1, &file).text(),
               "\x01This station serves database files only (file type &1)");
  EXPECT_TRUE(remote_open(link, "//127.0.0.1/share/notes.txt", "", -1, &file).is_error());
  // A name longer than a canonical name may be is refused before sending.
  const std::string long_name = "//127.0.0.1/share/" + std::string(60, 'x');
  EXPECT_STREQ(remote_open(link, long_name.c_str(), "", -1, &file).text(), "Network packet size 78 out of range");

  // Handles the server never gave.
  RemoteFile stranger;
  stranger.link = link;
  stranger.handle = 77;
  RemoteCursor cursor;
  EXPECT_STREQ(remote_cursor_open(stranger, 3, kLockNone, &cursor).text(),
               "\x01Unknown remote handle 77 for request 26");
  cursor.link = link;
  cursor.handle = 5;
  RemoteRecord r;
  EXPECT_TRUE(remote_cursor_read(cursor, 0, &r).is_error());
  // The link still works after each refusal.
  ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/shop.qb1", "", -1, &file));
  ASSERT_FALSE(remote_close(file));
}

TEST_F(ServedDatabase, TheClientTakesItsCatalogueFromTheServer) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/shop.qb1", "", -1, &file));
  // Quitting the server now would leave this station without its file.
  char question[256];
  ASSERT_EQ(station_quit_message(server_, question, sizeof question), 1);
  EXPECT_STREQ(question, "127.0.0.1 is still using the server.  Are you sure you want to quit?");
  std::vector<uint8_t> chunks;
  Err e = remote_fetch_catalogue(file, &chunks);
  ASSERT_FALSE(e) << e.text();
  ASSERT_FALSE(chunks.empty());
  {
    // Read into a catalogue of the client's own.
    cursortest::MemCatalogue mine;
    e = cat_item_read_chunks(mine.catalogue, {chunks.data(), static_cast<long>(chunks.size())}, nullptr, false);
    ASSERT_FALSE(e) << e.text();
    const CatalogueItem* item = cat_find_item_by_name(mine.catalogue, "People");
    ASSERT_NE(item, nullptr);
    TableDesc* t = cat_find_table(mine.catalogue, item->number);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> names;
    for (FieldDesc* f = field_first(t); f; f = field_next(f)) names.emplace_back(field_name(f));
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "ID", "Age"}));

    // One item by its number.
    std::vector<uint8_t> one;
    ASSERT_FALSE(remote_fetch_item(file, item->number, &one));
    CatalogueItem* fetched = nullptr;
    e = cat_item_read_chunks(mine.catalogue, {one.data(), static_cast<long>(one.size())}, &fetched, true);
    ASSERT_FALSE(e) << e.text();
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->number, item->number);
    EXPECT_FALSE(cat_item_free(fetched, Err()));
    EXPECT_TRUE(remote_fetch_item(file, 0x7FFF0000, &one).is_error());
  }
  ASSERT_FALSE(remote_close(file));
  EXPECT_EQ(station_quit_message(server_, question, sizeof question), 0);
  // Once the links have been quiet the idle procedure asks for 100 ms later.
  // A late acknowledgement on a loaded machine makes the links busy again,
  // so wait for 60 quiet ms (within a few seconds), and measure from before
  // the call so that being descheduled after it cannot shorten the figure.
  uint32_t due = 0;
  for (uint32_t began = clock_tick_ms(); clock_tick_ms() - began < 5000;) {
    rpc_poll_wimp();
    const uint32_t last = server_last_packet_tick(server_);
    if (last == 0 || clock_tick_ms() - last >= 60) break;
  }
  const uint32_t asked = clock_tick_ms();
  ASSERT_FALSE(server_idle(&server_, &due));
  EXPECT_GE(due - asked, 100u);
}

TEST_F(ServedDatabase, RequestsThatAreNoCallsAreAnsweredAsTheTableSays) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  auto ask = [&](int request, const std::vector<uint32_t>& words, uint8_t* reply, size_t size) {
    std::vector<uint8_t> block(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) put_le32(block.data() + 4 * i, words[i]);
    Err e = rpc_call(link, request, block.data(), block.size());
    return e ? e : rpc_getargs(link, request, reply, size);
  };
  uint8_t reply[4] = {};
  // 22 is answered with 3 whatever its argument.
  ASSERT_FALSE(ask(kReqWordThree, {12345}, reply, 4));
  EXPECT_EQ(get_le32(reply), 3u);
  // 40 is the notifier's turn: the plain result 1.
  EXPECT_EQ(ask(kReqNotifierTurn, {}, nullptr, 0).status_code(), 1);
  for (int request : {5, 41, 42, 48, 61}) {
    Err e = ask(request, {}, nullptr, 0);
    EXPECT_EQ(std::string(e.text()), "\x01Unknown server command " + std::to_string(request));
    EXPECT_EQ(e.number(), 1u);
  }
  // Request 47 runs merges: an empty one is refused.
  EXPECT_STREQ(ask(kReqMerge, {0}, nullptr, 0).text(), "\x01The field map sent for a merge is damaged");
}

TEST_F(ServedDatabase, StationsOfThisProcessAndLongNamesInLookUps) {
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  const std::string path = "\x02" + std::to_string(server_register_station(to)) + ":" + "//127.0.0.1/share/shop.qb1";
  char name[64];
  ServerLink* link = nullptr;
  Err e = server_lookup_on(client_, path.c_str(), name, sizeof name, &link);
  ASSERT_FALSE(e) << e.text();
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(name, "//127.0.0.1/share/shop.qb1");
  RemoteFile file;
  ASSERT_FALSE(remote_open(link, name, path.c_str() + 1, -1, &file));
  ASSERT_FALSE(remote_close(file));
  // Numbers never registered, and names that do not fit, are refused.
  EXPECT_TRUE(server_lookup_on(client_, "\x02" "999:x", name, sizeof name, &link).is_error());
  EXPECT_TRUE(server_lookup_on(client_, "\x02" "abc", name, sizeof name, &link).is_error());
  const std::string long_path = "//127.0.0.1/share/" + std::string(50, 'x') + ".qb1";
  EXPECT_STREQ(server_lookup_on(client_, long_path.c_str(), name, sizeof name, &link).text(), "Buffer overflow");
  EXPECT_EQ(link, nullptr);
}

// A station that goes without a word (its transport stopped while it
// holds the file open and a record's edit lock, as a killed program does)
// keeps nothing on its server: after the server's quiet time it is asked
// whether it is there, answers nothing, and its link ends with its lock,
// its open file, its connection record and its socket.  A station that is
// quiet but there keeps its link and its lock.
// A station's lock asked for in its waiting form while the server's window
// holds the record, from a coroutine of its own.
struct WaitingLock {
  const RemoteCursor* cursor;
  uint32_t wait_ms;
  Err result{};
  int32_t state = -1;
  RemoteRecord record{};
  bool read_back = false;
  bool done = false;
};

void ask_waiting(void* argument) {
  auto* w = static_cast<WaitingLock*>(argument);
  coroutine_acquire();
  w->result = remote_cursor_lock_read(*w->cursor, 0, kStateEditing, w->wait_ms, &w->state, &w->record, &w->read_back);
  w->done = true;
}

// The same for the record the cursor stands on.
void ask_waiting_here(void* argument) {
  auto* w = static_cast<WaitingLock*>(argument);
  coroutine_acquire();
  w->result = remote_cursor_lock_read(*w->cursor, kMoveCurrent, kStateEditing, w->wait_ms, &w->state, &w->record,
                                      &w->read_back);
  w->done = true;
}

// This program's own forms of requests 35 and 31 (net/client/request_table.h): the
// record comes back read under its lock, a store gives the lock up in the
// same call, a lock held elsewhere is waited for within the station's time
// and refused after it; marked words out of range are refused with nothing
// changed, and the link goes on.
TEST_F(ServedDatabase, OwnFormsLockReadBackStoreAndUnlockAndWait) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/shop.qb1", "", -1, &file));
  DatabaseHandle* mine = open_handle(copy_);
  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_TRUE(mine && theirs);
  TableDesc* t = people(mine);
  TableDesc* server_table = people(theirs);
  ASSERT_TRUE(t && server_table);
  {
    cursortest::Cursor local(t);
    cursortest::Cursor window(server_table);
    RemoteCursor remote;
    ASSERT_FALSE(remote_cursor_open(file, t->table_number, kLockNone, &remote));
    EXPECT_TRUE(remote_takes_own_forms(remote)) << "the server's connect reply said so";

    // Carol, locked and read in one call.
    int32_t state = -1;
    RemoteRecord r;
    bool back = false;
    Err e = remote_cursor_lock_read(remote, 2, kStateEditing, 0, &state, &r, &back);
    ASSERT_FALSE(e) << e.text();
    EXPECT_TRUE(back);
    EXPECT_EQ(state, kStateEditing);
    EXPECT_TRUE(remote_takes_own_forms(remote));
    EXPECT_EQ(unpacked(t, local, r), "Carol|3|52");
    int32_t position = 2, count = 0;
    ASSERT_FALSE(cursor_locate(window, &position, &count, nullptr));
    EXPECT_STREQ(cursor_change_state(window, kStateEditing).text(), "Sorry, this record is already being edited");

    // Stored and unlocked in one call.
    ASSERT_FALSE(cursor_locate(local, &position, &count, nullptr));
    ASSERT_FALSE(cursortest::set_field(local, field_next(field_next(field_first(t))), "53"));
    ASSERT_FALSE(cursor_change_state(local, kStateReading));
    uint32_t key_length = 0;
    const std::vector<uint8_t> carol = local_image(local, 2, &key_length);
    const std::vector<uint8_t> carol_key(carol.begin(), carol.begin() + key_length);
    ASSERT_FALSE(remote_cursor_write_release(remote, carol_key, key_length, carol));
    EXPECT_FALSE(cursor_change_state(window, kStateEditing)) << "the store gave the lock up";
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));
    EXPECT_EQ(cursortest::list(window), (Rows{"Alice|1|30", "Bob|2|40", "Carol|3|53"}));

    // The window edits Alice.  Asked without waiting, or waiting less long
    // than the window keeps her, the lock is refused as before.
    position = 0;
    ASSERT_FALSE(cursor_locate(window, &position, &count, nullptr));
    ASSERT_FALSE(cursor_change_state(window, kStateEditing));
    for (uint32_t wait : {0u, 100u}) {
      e = remote_cursor_lock_read(remote, 0, kStateEditing, wait, &state, &r, &back);
      EXPECT_STREQ(e.text(), "\x01Sorry, this record is already being edited") << wait;
    }
    // Waiting long enough, the station has it once the window stores her,
    // with the window's change.
    WaitingLock w{&remote, kLockWaitLimitMs};
    ASSERT_FALSE(coroutine_spawn(ask_waiting, &w, 0, 256 * 1024));
    for (WaitDeadline d(300); d.running();) rpc_poll_wimp();
    EXPECT_FALSE(w.done) << "the station waits while the window edits";
    ASSERT_FALSE(cursortest::set_field(window, field_next(field_next(field_first(server_table))), "31"));
    ASSERT_FALSE(cursor_change_state(window, kStateReading));
    for (WaitDeadline d; d.running() && !w.done;) rpc_poll_wimp();
    ASSERT_TRUE(w.done);
    ASSERT_FALSE(w.result) << w.result.text();
    EXPECT_TRUE(w.read_back);
    EXPECT_EQ(w.state, kStateEditing);
    EXPECT_EQ(unpacked(t, local, w.record), "Alice|1|31");
    EXPECT_STREQ(cursor_change_state(window, kStateEditing).text(), "Sorry, this record is already being edited");

    // Marked words that are no form of this program's are refused; the
    // plain words of an older station are read as it meant them.
    auto lock_word = [&](uint32_t word3, uint8_t* reply) {
      uint8_t block[20] = {};
      put_le32(block, remote.handle);
      put_le32(block + 4, static_cast<uint32_t>(kMoveCurrent));
      put_le32(block + 8, kStateReading);
      put_le32(block + 12, word3);
      Err sent = rpc_call(link, kReqCursorLocked, block, sizeof block);
      return sent ? sent : rpc_getargs(link, kReqCursorLocked, reply, 8);
    };
    uint8_t reply[8];
    EXPECT_STREQ(lock_word(kFormMark | (kLockWaitLimitMs + 1), reply).text(),
                 "\x01Network packet size 10001 out of range");
    ASSERT_FALSE(lock_word(12345, reply));
    EXPECT_EQ(get_le32(reply), static_cast<uint32_t>(kStateReading)) << "no record follows";
    EXPECT_FALSE(cursor_change_state(window, kStateEditing)) << "the plain form gave the lock up";
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));

    const std::vector<uint8_t> alice_key(w.record.image.begin(), w.record.image.begin() + w.record.key_length);
    uint8_t block[28] = {};
    const uint32_t words[] = {remote.handle, static_cast<uint32_t>(alice_key.size()), w.record.key_length,
                              static_cast<uint32_t>(w.record.image.size()), static_cast<uint32_t>(kSurrogateKeep), 0,
                              kFormMark | 7};
    for (size_t i = 0; i < 7; ++i) put_le32(block + 4 * i, words[i]);
    e = rpc_call(link, kReqCursorWrite, block, sizeof block);
    if (!e) e = rpc_putargs(link, kTagValue, alice_key.data(), alice_key.size());
    if (!e) e = rpc_put_block(link, w.record.image.data(), static_cast<uint32_t>(w.record.image.size()));
    if (!e) e = rpc_getargs(link, kReqCursorWrite, nullptr, 0);
    EXPECT_EQ(std::string(e.text()), "\x01Network packet size " + std::to_string(kFormMark | 7) + " out of range");
    // The link stays in step.
    ASSERT_FALSE(remote_cursor_read(remote, 0, &r));
    EXPECT_EQ(unpacked(t, local, r), "Alice|1|31");
    ASSERT_FALSE(remote_cursor_free(&remote));
  }
  ASSERT_FALSE(remote_close(file));
  close_handle(mine);
  close_handle(theirs);
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + served_ + " 2>/dev/null").out, "ok\n");
}

// A station waiting for a lock another station holds has it as soon as
// that station's store gives it up, with the record as stored.
TEST_F(ServedDatabase, AWaitingStationTakesTheLockAnotherStationsStoreGivesUp) {
  Transport other_client(loopback());
  ASSERT_FALSE(other_client.start());
  StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
  struct Station {
    ServerLink* link = nullptr;
    RemoteFile file;
    RemoteCursor cursor;
  } a, b;
  ASSERT_FALSE(rpc_connect(client_, to, "127.0.0.1", &a.link));
  ASSERT_FALSE(rpc_connect(other_client, to, "127.0.0.1", &b.link));
  DatabaseHandle* mine = open_handle(copy_);
  ASSERT_NE(mine, nullptr);
  TableDesc* t = people(mine);
  for (Station* st : {&a, &b}) {
    ASSERT_FALSE(remote_open(st->link, "//127.0.0.1/share/shop.qb1", "", -1, &st->file));
    ASSERT_FALSE(remote_cursor_open(st->file, t->table_number, kLockNone, &st->cursor));
  }
  {
    cursortest::Cursor local(t);
    int32_t state = -1;
    RemoteRecord r;
    bool back = false;
    ASSERT_FALSE(remote_cursor_lock_read(b.cursor, 1, kStateEditing, 0, &state, &r, &back));
    ASSERT_EQ(unpacked(t, local, r), "Bob|2|40");
    WaitingLock w{&a.cursor, kLockWaitLimitMs};
    ASSERT_FALSE(remote_cursor_read(a.cursor, 1, &r));
    // Station a asks for the record it stands on (1, Bob).
    ASSERT_FALSE(coroutine_spawn(ask_waiting_here, &w, 0, 256 * 1024));
    for (WaitDeadline d(300); d.running();) rpc_poll_wimp();
    EXPECT_FALSE(w.done) << "station a waits while station b edits";
    int32_t position = 1, count = 0;
    ASSERT_FALSE(cursor_locate(local, &position, &count, nullptr));
    ASSERT_FALSE(cursortest::set_field(local, field_next(field_next(field_first(t))), "41"));
    ASSERT_FALSE(cursor_change_state(local, kStateReading));
    uint32_t key_length = 0;
    const std::vector<uint8_t> bob = local_image(local, 1, &key_length);
    ASSERT_FALSE(remote_cursor_write_release(b.cursor, std::vector<uint8_t>(bob.begin(), bob.begin() + key_length),
                                             key_length, bob));
    for (WaitDeadline d; d.running() && !w.done;) rpc_poll_wimp();
    ASSERT_TRUE(w.done);
    ASSERT_FALSE(w.result) << w.result.text();
    EXPECT_EQ(w.state, kStateEditing);
    EXPECT_EQ(unpacked(t, local, w.record), "Bob|2|41");
    EXPECT_STREQ(remote_cursor_lock_read(b.cursor, 1, kStateEditing, 0, &state, &r, &back).text(),
                 "\x01Sorry, this record is already being edited");
    ASSERT_FALSE(remote_cursor_lock(a.cursor, kMoveCurrent - 1, kStateReading, &state));
  }
  for (Station* st : {&a, &b}) {
    ASSERT_FALSE(remote_cursor_free(&st->cursor));
    ASSERT_FALSE(remote_close(st->file));
  }
  close_handle(mine);
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  other_client.stop();
}

// A server of an earlier build reads neither word: the station's waiting
// form is answered as the plain one, and the station reads and unlocks the
// record itself.
TEST_F(ServedDatabase, AServerOfAnEarlierBuildAnswersTheOwnFormsPlainly) {
  TransportConfig earlier = loopback();
  earlier.own_forms = false;
  Transport old_server(earlier);
  server_install(old_server);
  ASSERT_FALSE(old_server.start());
  StationAddress to{kAcceptedStationId, old_server.listen_port(), kLoopback, 0, 0, 0, 0};
  ServerLink* link = nullptr;
  ASSERT_FALSE(rpc_connect(client_, to, "127.0.0.1", &link));
  EXPECT_FALSE(link->takes_own_forms) << "its connect reply is not marked";
  EXPECT_FALSE(link->holds_acks);
  RemoteFile file;
  ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/shop.qb1", "", -1, &file));
  DatabaseHandle* mine = open_handle(copy_);
  DatabaseHandle* theirs = open_handle(served_);
  ASSERT_TRUE(mine && theirs);
  {
    cursortest::Cursor local(people(mine));
    cursortest::Cursor window(people(theirs));
    RemoteCursor remote;
    ASSERT_FALSE(remote_cursor_open(file, people(mine)->table_number, kLockNone, &remote));
    int32_t state = -1;
    RemoteRecord r;
    bool back = true;
    Err e = remote_cursor_lock_read(remote, 1, kStateEditing, kLockWaitLimitMs, &state, &r, &back);
    ASSERT_FALSE(e) << e.text();
    EXPECT_FALSE(back);
    EXPECT_EQ(state, kStateEditing);
    EXPECT_FALSE(remote_takes_own_forms(remote));
    int32_t position = 1, count = 0;
    ASSERT_FALSE(cursor_locate(window, &position, &count, nullptr));
    EXPECT_TRUE(cursor_change_state(window, kStateEditing).is_error());
    ASSERT_FALSE(remote_cursor_read(remote, kMoveCurrent, &r));
    EXPECT_EQ(unpacked(people(mine), local, r), "Bob|2|40");
    ASSERT_FALSE(remote_cursor_lock(remote, kMoveCurrent - 1, kStateReading, &state));
    EXPECT_FALSE(cursor_change_state(window, kStateEditing));
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));
    // A refused lock is refused at once, as before.
    ASSERT_FALSE(cursor_change_state(window, kStateEditing));
    EXPECT_STREQ(remote_cursor_lock_read(remote, 1, kStateEditing, kLockWaitLimitMs, &state, &r, &back).text(),
                 "\x01Sorry, this record is already being edited");
    ASSERT_FALSE(cursor_change_state(window, kStateCancel));
    ASSERT_FALSE(remote_cursor_free(&remote));
  }
  ASSERT_FALSE(remote_close(file));
  close_handle(mine);
  close_handle(theirs);
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  old_server.stop();
}

// A server tells a station of many changes with fewer notices: one equal to
// a notice the station has not acknowledged yet goes only once that one is,
// so the station still hears of the last change after it happened.
TEST_F(ServedDatabase, EqualChangeNoticesWaitForTheOneNotYetAcknowledged) {
  ServerLink* link = connect();
  ASSERT_NE(link, nullptr);
  RemoteFile file;
  ASSERT_FALSE(remote_open(link, "//127.0.0.1/share/shop.qb1", "", -1, &file));
  ServerLink* served = nullptr;
  for (ServerLink* l : rpc_links(server_))
    if (l->kind == kServerLink && l->open()) served = l;
  ASSERT_NE(served, nullptr);
  std::map<uint32_t, int> heard;
  auto listen = [&](int32_t ms) {
    for (WaitDeadline d(ms); d.running();) {
      rpc_poll_wimp();
      for (const Transport::ChangeNotice& n : client_.take_notices()) ++heard[n.object];
    }
  };
  listen(100);
  heard.clear();
  // The station's acknowledgements are lost for a while.
  SocketFaultPlan lost;
  lost.drop_acknowledgements_percent = 100;
  socket_faults_set(lost);
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(server_.send_notice_later(served->address, file.handle, 1, true));
  ASSERT_FALSE(server_.send_notice_later(served->address, file.handle + 1, 1, true));
  // Without merging, each goes.
  ASSERT_FALSE(server_.send_notice_later(served->address, file.handle + 2, 1));
  ASSERT_FALSE(server_.send_notice_later(served->address, file.handle + 2, 1));
  listen(400);
  EXPECT_EQ(heard[file.handle], 1) << "the equal notices wait";
  EXPECT_EQ(heard[file.handle + 1], 1);
  EXPECT_EQ(heard[file.handle + 2], 2);
  socket_faults_clear();
  for (WaitDeadline d; d.running() && server_.poll_notices() > 0;) listen(20);
  listen(200);
  EXPECT_EQ(heard[file.handle], 2) << "told again once the first was acknowledged";
  EXPECT_EQ(heard[file.handle + 1], 1);
  ASSERT_FALSE(remote_close(file));
}

TEST(ServedDatabaseQuiet, AStationThatStopsAnsweringLosesWhatItHeldOnItsServer) {
  TestDir dir("served_quiet");
  ::mkdir(dir.path("share").c_str(), 0777);
  make_people(dir.path("share/shop.qb1"));
  net_set_served_shares({{"share", dir.path("share")}});
  TransportConfig quiet = loopback();
  quiet.quiet_link_ms = 300;
  Transport server(quiet);
  server_install(server);
  ASSERT_FALSE(server.start());
  auto gone = std::make_unique<Transport>(loopback());
  Transport other(loopback());
  ASSERT_FALSE(gone->start());
  ASSERT_FALSE(other.start());
  const StationAddress to{kAcceptedStationId, server.listen_port(), kLoopback, 0, 0, 0, 0};
  const char* name = "//127.0.0.1/share/shop.qb1";
  struct Station {
    ServerLink* link = nullptr;
    RemoteFile file;
    RemoteCursor cursor;
  } a, b;
  for (auto [t, st] : {std::pair{gone.get(), &a}, {&other, &b}}) {
    ASSERT_FALSE(rpc_connect(*t, to, "127.0.0.1", &st->link));
    ASSERT_FALSE(remote_open(st->link, name, name, -1, &st->file));
    ASSERT_FALSE(remote_cursor_open(st->file, kFirstTableNumber, kLockNone, &st->cursor));
  }
  int32_t state = -1;
  ASSERT_FALSE(remote_cursor_lock(a.cursor, 0, kStateEditing, &state));
  EXPECT_EQ(server.connection_count(), 2u);
  // Quiet but there: past the quiet time, the lock is still its own.
  for (WaitDeadline d(1500); d.running();) rpc_poll_wimp();
  EXPECT_TRUE(remote_cursor_lock(b.cursor, 0, kStateEditing, &state).is_error());

  gone->stop();
  Err taken = Err::status(1);
  for (WaitDeadline d(15000); d.running();) {
    taken = remote_cursor_lock(b.cursor, 0, kStateEditing, &state);
    if (!taken) break;
    for (WaitDeadline pause(200); pause.running();) rpc_poll_wimp();
  }
  EXPECT_FALSE(taken) << taken.text();
  for (WaitDeadline d; d.running() && server.connection_count() > 1;) rpc_poll_wimp();
  EXPECT_EQ(server.connection_count(), 1u);
  ASSERT_FALSE(remote_cursor_lock(b.cursor, 0, kStateReading, &state));
  ASSERT_FALSE(remote_cursor_free(&b.cursor));
  ASSERT_FALSE(remote_close(b.file));
  for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
  other.stop();
  server.stop();
  net_set_served_shares({});
  EXPECT_EQ(blockfile_list(), nullptr) << "a file was left open";
}

}  // namespace
