// Queries stored into a served database from a client station (request
// 57), numbered by the server (request 55), and stored action queries run
// by the server when a script executes them (request 58).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/tables/table_list.h"
#include "host/base/bytes.h"
#include "language/compiler/script_compile.h"
#include "language/vm/vm_entries.h"
#include "net/client/client_stubs.h"
#include "net/server/query_views.h"
#include "net/served_shop.h"
#include "net/server/stored_queries.h"
#include "storage/remote/remote_files.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

// The modes of request 58 the desktop asked for, in order.
std::vector<uint32_t> g_modes;
Err (*g_forward)(void*, int32_t, uint32_t, int32_t*) = nullptr;

Err counted_query(void* remote, int32_t number, uint32_t mode, int32_t* count) {
  g_modes.push_back(mode);
  return g_forward(remote, number, mode, count);
}

class ServedStoreQuery : public served_shop::ServedShopQueries {
 protected:
  ServedStoreQuery() : ServedShopQueries("served_store_query") {}

  DatabaseCatalogue* client() { return client_h_->catalogue; }
  // A new query stored from the client as the catalogue's users store one.
  std::string store_new(const char* name, const std::string& sql, int32_t* number = nullptr) {
    CatalogueItem* item = nullptr;
    Err e = cat_item_create(&item, client(), nullptr, -1, -1, nullptr);
    if (!e) e = cat_item_set_name(item, name);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) {
      item->flags |= kItemChanged;
      e = cat_store_query(client(), item, 0, 1, true);
    }
    if (number) *number = item ? item->number : -1;
    return said(cat_query_discard(item, e));
  }
  // The client closes the database and opens it again: its catalogue is
  // fetched afresh from the server.
  void reopen() {
    ASSERT_FALSE(dbfile_close(client_h_, Err()));
    client_h_ = nullptr;
    for (WaitDeadline d; d.running() && held([](const HeldObject& h) { return h.kind == kHeldDatabase; }, false) > 0;)
      rpc_poll_wimp();
    StationAddress to{kAcceptedStationId, server_.listen_port(), host_address(127, 0, 0, 1), 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/shop.qb1";
    Err e = dbfile_open(&client_h_, name.c_str(), kKindAny);
    ASSERT_FALSE(e) << e.text();
    file_ = served_files_remote(client_h_);
  }
  // The server's live items by name, and the file's bytes on its disc.
  std::vector<std::string> server_items() {
    std::vector<std::string> names;
    for (const CatalogueItem* i = h_->catalogue->items; i; i = i->next)
      if (!(i->flags & kItemHidden)) names.push_back(std::to_string(i->number) + " " + i->name.bytes());
    return names;
  }
  std::string file_bytes() {
    std::ifstream in(dir_.path("share/shop.qb1"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The chunks of a query item written by the client's catalogue.
  std::vector<uint8_t> chunks_of(CatalogueItem* item) {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(cat_write_chunks(client(), &block, &length, item, false, false, kWriteStations));
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(block.bytes()),
                               reinterpret_cast<uint8_t*>(block.bytes()) + length);
    EXPECT_FALSE(flex_free(&block));
    return bytes;
  }
  std::string count_many() {
    int32_t count = -1;
    Err e = remote_query_fetch(*file_, many_, &count);
    return e ? said(e) : std::to_string(count);
  }
  // Runs the body as a script event on the client's catalogue with `db`
  // the database; "" or the error's text.
  std::string run(const std::string& body) {
    Script script;
    ScriptSource source;
    // A section ends where the next begins.
    const std::string text = "On ClickLeft\n  Dim db As Database\n  db = CurrentDb\n" + body +
                             "Sub Say(t As Text)\nEndSub\n";
    source.text = text;
    source.name = "Test";
    source.database = client();
    Err e = script_compile(&script, source);
    if (e) return "compile: " + said(e);
    ScriptContext context;
    context.database = client();
    context.events = 1024;
    int handled = 0;
    e = vm_run_event(script.sections, &context, nullptr, &handled);
    return said(script_free(&script, e));
  }
};

TEST_F(ServedStoreQuery, AQueryStoredByOneStationIsSeenByAnotherAfterReopening) {
  // The server makes a query of its own after the client fetched the
  // catalogue: the client's new query must not take its number.
  const int32_t theirs =
      shop::stored_query(h_->catalogue, "Theirs", "Select * From Customers", false)->number;
  int32_t ours = -1;
  ASSERT_EQ(store_new("Dear", "Select * From Orders Where Quantity > 5", &ours), "");
  EXPECT_NE(ours, theirs);
  EXPECT_GE(ours, 0x10000);
  EXPECT_LE(ours, 0x1FFFF);
  // Stored and written by the server, under the client's name.
  const CatalogueItem* stored = cat_find_item_by_name(h_->catalogue, "Dear");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->number, ours);
  EXPECT_FALSE(stored->flags & kItemChanged);
  EXPECT_EQ(cat_find_item_by_name(h_->catalogue, "Theirs")->number, theirs);
  // The client's own copy is stored too, not marked changed.
  const CatalogueItem* mine = cat_find_item_by_name(client(), "Dear");
  ASSERT_NE(mine, nullptr);
  EXPECT_FALSE(mine->flags & kItemChanged);

  reopen();
  CatalogueItem* seen = cat_find_item_by_name(client(), "Dear");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->number, ours);
  std::string sql;
  ASSERT_FALSE(cat_query_get_sql(seen, kModeUser, &sql));
  EXPECT_NE(sql.find("> 5"), std::string::npos) << sql;
  EXPECT_NE(cat_find_item_by_name(client(), "Theirs"), nullptr);

  // Deleted from the client: gone on the server and after reopening.
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_relations_query(client(), ours, 2, &copy));
  Err e = cat_store_query(client(), copy, 1, 1, true);
  EXPECT_EQ(said(cat_query_discard(copy, e)), "");
  EXPECT_EQ(cat_find_item_by_name(h_->catalogue, "Dear"), nullptr);
  reopen();
  EXPECT_EQ(cat_find_item_by_name(client(), "Dear"), nullptr);
  // The file the server wrote holds the catalogue as it now stands.
  unserve([this] {
    ASSERT_FALSE(dbfile_close(h_, Err()));
    h_ = nullptr;
    DatabaseHandle* h = nullptr;
    ASSERT_FALSE(dbfile_open(&h, dir_.path("share/shop.qb1").c_str(), kKindAny));
    EXPECT_EQ(cat_find_item_by_name(h->catalogue, "Dear"), nullptr);
    EXPECT_NE(cat_find_item_by_name(h->catalogue, "Theirs"), nullptr);
    EXPECT_NE(cat_find_item_by_name(h->catalogue, "Many"), nullptr);
    ASSERT_FALSE(dbfile_close(h, Err()));
  });
}

TEST_F(ServedStoreQuery, TheServersRefusalLeavesBothCataloguesAsTheyWere) {
  // A name the server's catalogue holds and the client's does not yet.
  shop::stored_query(h_->catalogue, "Taken", "Select * From Customers", false);
  const std::vector<std::string> before = server_items();
  EXPECT_EQ(store_new("Taken", "Select * From Orders"), "A table or query with the name 'Taken' already exists");
  EXPECT_EQ(server_items(), before);
  EXPECT_EQ(cat_find_item_by_name(client(), "Taken"), nullptr);
}

TEST_F(ServedStoreQuery, ADamagedBlockIsRefusedAndNothingChanges) {
  CatalogueItem* many = cat_find_item_by_number(client(), many_);
  ASSERT_NE(many, nullptr);
  const std::vector<uint8_t> good = chunks_of(many);
  ASSERT_GT(good.size(), 48u);
  const uint32_t keep = kStoreQueryCommit | kStoreQueryPermanent;
  // A number the server gave out and no item bears.
  int32_t unused = -1;
  ASSERT_FALSE(remote_number_item(*file_, kNumberStoredQuery, &unused));
  auto with_number = [&](int32_t number) {
    std::vector<uint8_t> b = good;
    put_le32(b.data() + 8, static_cast<uint32_t>(number));
    return b;
  };
  std::vector<uint8_t> wrong_tag = good, short_size = good, bad_part = good, two = good;
  put_le32(wrong_tag.data(), 0x1009);
  put_le32(short_size.data() + 4, static_cast<uint32_t>(good.size() - 4));
  // The first part's size runs past the item.
  const uint32_t header = get_le32(good.data() + 12);
  put_le32(bad_part.data() + header + 4, 0x7FFFFFF0);
  two.insert(two.end(), good.begin(), good.end());
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + 20);
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t how;
    const char* outcome;
  };
  const Case cases[] = {
      {"empty", {}, keep, "Invalid database file 'shop.qb1'"},
      {"truncated head", truncated, keep, "Invalid database file 'shop.qb1'"},
      {"not an item", wrong_tag, keep, "Invalid database file 'shop.qb1'"},
      {"size short of the block", short_size, keep, "Invalid database file 'shop.qb1'"},
      {"two items", two, keep, "Invalid database file 'shop.qb1'"},
      {"a part past the item", bad_part, keep, "Invalid database file 'shop.qb1'"},
      {"unknown bits", good, keep | 8, "Network packet size 14 out of range"},
      {"a table", with_number(3), keep, "Network packet size 3 out of range"},
      {"a temporary query", with_number(0x60001), keep, "Network packet size 393217 out of range"},
      {"unnumbered", with_number(-1), keep, "Network packet size -1 out of range"},
      {"a number never given out", with_number(0x1F000), keep, "Network packet size 126976 out of range"},
      {"deleting what is not there", with_number(unused), keep | kStoreQueryDelete, "Query not found"},
  };
  const std::vector<std::string> items = server_items();
  const std::string bytes = file_bytes();
  for (const Case& c : cases) {
    Err e = remote_store_query(*file_, c.how, c.block.data(), static_cast<uint32_t>(c.block.size()));
    EXPECT_EQ(said(e), c.outcome) << c.what;
    EXPECT_EQ(server_items(), items) << c.what;
  }
  EXPECT_EQ(file_bytes(), bytes);
  EXPECT_FALSE(h_->file->flags & kFileModified);
  // The link still serves, and the sound block is stored.
  EXPECT_EQ(said(remote_store_query(*file_, keep, good.data(), static_cast<uint32_t>(good.size()))), "");
  EXPECT_NE(cat_find_item_by_number(h_->catalogue, many_), nullptr);
  EXPECT_EQ(count_many(), "1");
}

// A served database's tables change with its design, sent whole to the
// server: a table deleted through a query store alone would be gone from
// this station only, so it is refused and both catalogues keep it.
TEST_F(ServedStoreQuery, ATableIsNotDeletedThroughAQueryStoreAlone) {
  const CatalogueItem* orders = cat_find_item_by_name(client(), "Orders");
  ASSERT_NE(orders, nullptr);
  const int32_t number = orders->number;
  const std::vector<std::string> items = server_items();
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_copy(&copy, orders));
  copy->flags |= kItemChanged;
  Err e = cat_store_query(client(), copy, 1, 1, true);
  EXPECT_STREQ(e.token(), "ErSvrDelTab");
  EXPECT_EQ(said(e), "The table 'Orders' of a shared database can only be deleted by saving the database's design");
  EXPECT_FALSE(cat_query_discard(copy, Err()));
  ASSERT_NE(cat_find_item_by_number(client(), number), nullptr);
  EXPECT_NE(cat_find_table(client(), number), nullptr);
  EXPECT_EQ(server_items(), items);
  EXPECT_NE(cat_find_table(h_->catalogue, number), nullptr);
  EXPECT_EQ(count_many(), "1") << "its queries read it still";
}

TEST_F(ServedStoreQuery, AScriptRunsAStoredActionQueryOnTheServer) {
  const RemoteFileServices saved = remote_file_services();
  RemoteFileServices counted = saved;
  g_forward = saved.served_query;
  ASSERT_NE(g_forward, nullptr);
  counted.served_query = counted_query;
  storage_set_remote_file_services(counted);
  g_modes.clear();
  EXPECT_EQ(count_many(), "1");
  EXPECT_EQ(run("  db.QueryDef(\"Raise\").Execute\n"), "");
  // Opened, run and given back on the server, which changed the records.
  EXPECT_EQ(g_modes, (std::vector<uint32_t>{kServedQueryOpen, kServedQueryRun, kServedQueryRelease}));
  EXPECT_EQ(count_many(), "2");
  EXPECT_EQ(held([](const HeldObject& h) { return h.kind == kHeldQueryItem; }, true), 0);
  EXPECT_EQ(cat_item_ref_count(cat_find_item_by_number(h_->catalogue, raise_)), 0);
  // A select is not run: refused here, nothing asked of the server.
  g_modes.clear();
  EXPECT_EQ(run("  db.QueryDef(\"Many\").Execute\n"), "Can't execute a select query");
  EXPECT_TRUE(g_modes.empty());
  // A query stored from a script is run by the server too.
  EXPECT_EQ(run("  Dim q As QueryDef\n"
                "  q = db.CreateQueryDef(\"Lower\", \"Update Orders Set Quantity = Quantity - 1 Where Customer = 1\", "
                "True)\n"
                "  q.Execute\n"),
            "");
  EXPECT_NE(cat_find_item_by_name(h_->catalogue, "Lower"), nullptr);
  EXPECT_EQ(g_modes, (std::vector<uint32_t>{kServedQueryOpen, kServedQueryRun, kServedQueryRelease}));
  EXPECT_EQ(count_many(), "1");
  storage_set_remote_file_services(saved);
}

}  // namespace QB_FILE_NS
