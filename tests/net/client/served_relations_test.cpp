// Relations of a served database hold for what its clients write: a record
// a client adds, changes or deletes is stored through the server's cursor,
// so the server refuses an orphan or a delete that would leave one, and
// runs the cascades; the client hears the refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/tables/table_list.h"
#include "host/services/network.h"
#include "host/services/upcalls.h"
#include "net/transport/request_link.h"
#include "net/client/served_files.h"
#include "net/client/served_record_sets.h"
#include "net/client/served_view_edits.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/cursor_support.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"
#include "storage/remote/remote_files.h"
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

TableDesc* table_named(DatabaseCatalogue* cat, const char* name) {
  const CatalogueItem* item = cat_find_item_by_name(cat, name);
  return item ? cat_find_table(cat, item->number) : nullptr;
}

// A customer's orders go with it (deletes cascade); a note refuses while it
// refers to its customer.
class ServedRelations : public ::testing::Test {
 protected:
  ServedRelations() : dir_("served_relations") {}
  void SetUp() override {
    ::mkdir(dir_.path("share").c_str(), 0777);
    path_ = dir_.path("share/shop.qb1");
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    TableDesc* customers = shop::make_table(h_, "Customers", {{"Id", kTypeInteger, true}, {"Name", kTypeText}}, true);
    TableDesc* orders = shop::make_table(h_, "Orders", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    TableDesc* notes = shop::make_table(h_, "Notes", {{"Id", kTypeInteger, true}, {"Customer", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    for (const auto& r : std::vector<std::vector<const char*>>{{"1", "Smith"}, {"2", "Jones"}, {"3", "Smart"}})
      ASSERT_FALSE(shop::add_record(customers, r));
    for (const auto& r : std::vector<std::vector<const char*>>{{"10", "1"}, {"11", "2"}, {"12", "1"}})
      ASSERT_FALSE(shop::add_record(orders, r));
    ASSERT_FALSE(shop::add_record(notes, {"1", "2"}));
    // Keys that may repeat: the table numbers its records.
    shop::make_table(h_, "Visits", {{"Name", kTypeText, true}}, false);
    e = h_->catalogue->handle->write_catalogue_rows(h_->catalogue);
    if (!e) e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
    relation("Orders of customers", "Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id",
             1u << 22);
    relation("Notes of customers", "Select * From Notes Inner Join Customers On Notes.Customer = Customers.Id", 0);
    // The server opens the file this test holds, and keeps its relations.
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    ASSERT_FALSE(server_.start());
    ASSERT_FALSE(client_.start());
    served_files_install(&client_);
    StationAddress to{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
    e = dbfile_open(&client_h_, name.c_str(), kKindAny);
    ASSERT_FALSE(e) << e.text();
  }
  void TearDown() override {
    if (client_h_) {
      EXPECT_FALSE(dbfile_close(client_h_, Err()));
    }
    // Lets the server finish what the client's close asked of it.
    for (WaitDeadline d; d.running() && blockfile_list() && blockfile_list()->next;) rpc_poll_wimp();
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    for (CatalogueItem* item : relations_) EXPECT_FALSE(cat_query_release(item, Err()));
    if (h_) {
      EXPECT_FALSE(dbfile_close(h_, Err()));
    }
    const ToolRun r = run_tool(std::string("'") + QB_QBTOOL + "' check '" + path_ + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
  }

  void relation(const char* name, const char* sql, uint32_t flags) {
    CatalogueItem* item = nullptr;
    ASSERT_FALSE(cat_item_create(&item, h_->catalogue, nullptr, -1, -1, nullptr));
    ASSERT_FALSE(cat_item_set_name(item, name));
    item->number = 0x40000 + static_cast<int32_t>(relations_.size());
    cat_item_link(h_->catalogue, item);
    Err e = cat_query_set_sql(item, kModeUser, sql);
    ASSERT_FALSE(e) << shop::outcome(e);
    CompiledView* view = nullptr;
    e = cat_query_open(item, &view);
    ASSERT_FALSE(e) << shop::outcome(e);
    relations_.push_back(item);
    QueryPart* join = view->root->left;
    while (join && !join->right) join = join->left;
    ASSERT_NE(join, nullptr);
    join->flags |= flags | (1u << kPartRelationShift);
  }

  // The records of a table as the server's file holds them.
  Rows stored(const char* name) {
    cursortest::Cursor c(table_named(h_->catalogue, name));
    return cursortest::list(c);
  }
  // Through the client: a cursor on the record whose first field shows `id`.
  template <class Work>
  std::string on_client_record(const char* name, const char* id, Work work) {
    TableDesc* t = table_named(client_h_->catalogue, name);
    EXPECT_NE(t, nullptr) << name;
    if (!t) return "no table";
    cursortest::Cursor c(t);
    Err e;
    bool found = false;
    for (int32_t request = kMoveFirst; !e && !found; request = kMoveNext) {
      int32_t position = request, count = 0;
      e = cursor_locate(c, &position, &count, nullptr);
      if (e || position < 0) break;
      found = cursortest::shown(c, field_first(t)) == id;
    }
    EXPECT_TRUE(found) << name << " " << id;
    if (!e && found) e = work(c, t);
    if (e) cursor_change_state(c, kStateCancel).ignore();
    return error_box_text(e);
  }
  std::string remove(const char* name, const char* id) {
    return on_client_record(name, id, [](RecordCursor* c, TableDesc*) {
      QB_TRY(cursor_change_state(c, kStatePrepareDelete));
      QB_TRY(cursor_delete(c, kCursorByState | kCursorBracket));
      return cursor_change_state(c, kStateReading);
    });
  }
  std::string change(const char* name, const char* id, const char* customer) {
    return on_client_record(name, id, [&](RecordCursor* c, TableDesc* t) {
      QB_TRY(cursortest::set_field(c, field_next(field_first(t)), customer));
      return cursor_change_state(c, kStateReading);
    });
  }
  std::string add(const char* name, const std::vector<const char*>& texts) {
    TableDesc* t = table_named(client_h_->catalogue, name);
    if (!t) return "no table";
    cursortest::Cursor c(t);
    Err e = cursortest::add_record(c, texts);
    if (e) cursor_change_state(c, kStateCancel).ignore();
    return error_box_text(e);
  }

  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
  DatabaseHandle* client_h_ = nullptr;
  std::vector<CatalogueItem*> relations_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

const std::string kRefused2 =
    "Error from server: This record cannot be deleted or changed because a related record exists in table ";
const std::string kRefused3 =
    "Error from server: This record cannot be added or changed because a related record is required in table ";

TEST_F(ServedRelations, AnOrphanFromAClientIsRefusedAndNothingIsStored) {
  EXPECT_EQ(add("Orders", {"13", "9"}), kRefused3 + "'Customers'");
  EXPECT_EQ(change("Orders", "11", "9"), kRefused3 + "'Customers'");
  EXPECT_EQ(stored("Orders"), (Rows{"10|1", "11|2", "12|1"}));
  // With its customer there, each goes through.
  EXPECT_EQ(add("Orders", {"13", "3"}), "");
  EXPECT_EQ(change("Orders", "11", "3"), "");
  EXPECT_EQ(stored("Orders"), (Rows{"10|1", "11|3", "12|1", "13|3"}));
}

TEST_F(ServedRelations, AClientsDeleteIsRefusedOrCascadesOnTheServer) {
  // Customer 2 has a note, which refuses.
  EXPECT_EQ(remove("Customers", "2"), kRefused2 + "'Notes'");
  EXPECT_EQ(stored("Customers"), (Rows{"1|Smith", "2|Jones", "3|Smart"}));
  // Customer 1's orders go with it.
  EXPECT_EQ(remove("Customers", "1"), "");
  EXPECT_EQ(stored("Customers"), (Rows{"2|Jones", "3|Smart"}));
  EXPECT_EQ(stored("Orders"), (Rows{"11|2"}));
  // The key of a customer a note refers to stays.
  EXPECT_EQ(change("Customers", "2", "Jonas"), "");
  EXPECT_EQ(stored("Customers"), (Rows{"2|Jonas", "3|Smart"}));
}

// A bulk load through a client (as imports store) goes record by record
// to the server, each held to the relations: a refused record is left out
// and the rest are stored.
TEST_F(ServedRelations, ABulkLoadFromAClientKeepsTheRelationsRecordByRecord) {
  TableDesc* t = table_named(client_h_->catalogue, "Orders");
  ASSERT_NE(t, nullptr);
  cursortest::Cursor c(t);
  Err e = cursor_change_state(c, kStateNewBlank);
  std::vector<std::string> outcomes;
  for (const auto& [id, customer] : std::vector<std::pair<int32_t, int32_t>>{{20, 2}, {21, 8}, {22, 3}}) {
    TypedValue v;
    v.word = id;
    if (!e) e = recbuf_store_copy(field_first(t), cursor_record_buffer(c), &v);
    v.word = customer;
    if (!e) e = recbuf_store_copy(field_next(field_first(t)), cursor_record_buffer(c), &v);
    if (!e) outcomes.push_back(error_box_text(cursor_store_bulk(c, 0)));
  }
  if (!e) e = cursor_change_state(c, kStateReading);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"", kRefused3 + "'Customers'", ""}));
  EXPECT_EQ(stored("Orders"), (Rows{"10|1", "11|2", "12|1", "20|2", "22|3"}));
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A client moves an order to another customer on the server: the order a
// set stands on takes its link fields from the customer named by key.
TEST_F(ServedRelations, ASetsRecordTakesItsLinkFieldsFromTheRecordItBelongsTo) {
  const RemoteFile* file = served_files_remote(client_h_);
  ASSERT_NE(file, nullptr);
  const int32_t orders_number = cat_find_item_by_name(h_->catalogue, "Orders")->number;
  const int32_t customers_number = cat_find_item_by_name(h_->catalogue, "Customers")->number;
  const int32_t relation = relations_[0]->number;
  RemoteRecordSet orders, customers;
  ASSERT_FALSE(remote_open_records(*file, orders_number, &orders));
  ASSERT_FALSE(remote_open_records(*file, customers_number, &customers));
  // Customer 3's key, as the client reads it through its set.
  ASSERT_FALSE(remote_set_step(customers, kSetStepNext, 3));
  RemoteCursor c;
  ASSERT_FALSE(remote_set_store_cursor(customers, &c));
  RemoteRecord smart;
  ASSERT_FALSE(remote_cursor_read(c, kMoveCurrent, &smart));
  ASSERT_FALSE(remote_cursor_free(&c));
  const std::vector<uint8_t> key(smart.image.begin(), smart.image.begin() + smart.key_length);
  ASSERT_FALSE(remote_set_step(orders, kSetStepNext, 2));  // order 11, customer 2

  // Refused, nothing written: a key of no customer, the relation seen
  // from the related side, a set over another table, a set on no record.
  std::vector<uint8_t> missing = key;
  missing.back() ^= 0x40;
  struct Case {
    const RemoteRecordSet* set;
    int32_t from;
    std::vector<uint8_t> key;
    const char* said;
  };
  const std::string no_link = "Error from server: The record cannot be linked through relation " +
                              std::to_string(relation);
  for (const Case& k : {Case{&orders, customers_number, missing, no_link.c_str()},
                        Case{&orders, orders_number, key, no_link.c_str()},
                        Case{&customers, customers_number, key, no_link.c_str()},
                        Case{&orders, 0x7777, key, "Error from server: Unknown remote handle 30583 for request 72"}}) {
    Err e = remote_view_set_link_fields(*k.set, relation, k.from, k.key);
    EXPECT_EQ(error_box_text(e), k.said);
  }
  EXPECT_EQ(stored("Orders"), (Rows{"10|1", "11|2", "12|1"}));

  ASSERT_FALSE(remote_view_set_link_fields(orders, relation, customers_number, key));
  EXPECT_EQ(stored("Orders"), (Rows{"10|1", "11|3", "12|1"}));
  ASSERT_FALSE(remote_set_step(orders, kSetStepPrevious, 5));
  Err e = remote_view_set_link_fields(orders, relation, customers_number, key);
  EXPECT_EQ(error_box_text(e), "Error from server: The record set has no current record for request 72");
  ASSERT_FALSE(remote_set_hold(orders, false));
  ASSERT_FALSE(remote_set_hold(customers, false));
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A station's new record takes its identifier in the one call that stores
// it, from a server that takes this program's own forms (its connect reply
// said so; no edit lock needs to show it first): the number the server gave is the one stored there
// and the one the station's record holds, and the next record takes the
// next number.
TEST_F(ServedRelations, ANewRecordTakesItsIdentifierInTheCallThatStoresIt) {
  TableDesc* t = table_named(client_h_->catalogue, "Visits");
  ASSERT_NE(t, nullptr);
  FieldDesc* id = table_surrogate_field(t);
  ASSERT_NE(id, nullptr) << "the table numbers its records";
  FieldDesc* name = field_first(t) == id ? field_next(id) : field_first(t);
  std::vector<int32_t> numbers;
  cursortest::Cursor c(t);
  for (const char* visitor : {"Brown", "Brown"}) {
    const uint64_t sent = client_.counts.sent.load();
    Err e = cursor_change_state(c, kStateNewBlank);
    if (!e) e = cursortest::set_field(c, name, visitor);
    if (!e) e = cursor_change_state(c, kStateReading);
    ASSERT_FALSE(e) << e.text();
    // (The first also opens the server's cursor.)
    if (!numbers.empty()) {
      EXPECT_EQ(client_.counts.sent.load() - sent, 1u) << "one call, and no acknowledgement of its own";
    }
    TypedValue v;
    ASSERT_FALSE(field_get_value(id, cursor_record_buffer(c), &v));
    EXPECT_GT(v.word, 0);
    numbers.push_back(v.word);
  }
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[1], numbers[0] + 1);
  // As the server's file holds them.
  TableDesc* stored_table = table_named(h_->catalogue, "Visits");
  cursortest::Cursor window(stored_table);
  FieldDesc* stored_id = table_surrogate_field(stored_table);
  ASSERT_NE(stored_id, nullptr);
  std::vector<int32_t> held;
  for (int32_t request = kMoveFirst;; request = kMoveNext) {
    int32_t position = request, count = 0;
    ASSERT_FALSE(cursor_locate(window, &position, &count, nullptr));
    if (position < 0) break;
    TypedValue v;
    ASSERT_FALSE(field_get_value(stored_id, cursor_record_buffer(window), &v));
    held.push_back(v.word);
  }
  EXPECT_EQ(held, numbers);
}

}  // namespace QB_FILE_NS
