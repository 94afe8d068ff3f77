// Action statements typed at a client station and run by the server of
// the database: all of a statement's records change or none, the count
// comes back, a refusal keeps the token it has on the server, and a server
// of an earlier build leaves the statement to the client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/db_error.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "language/compiler/compile_context.h"
#include "net/client/client_stubs.h"
#include "net/client/served_statements.h"
#include "recordsets/actions/action_query.h"
#include "sql/compiler/query_part.h"
#include "storage/records/record_buffer.h"
#include "storage/cursor_support.h"
#include "storage/cursors/record_cursor.h"
#include "served_shop.h"

namespace QB_FILE_NS {

using Rows = std::vector<std::string>;

// The rows of a table as the serving station reads its file, fields
// joined by '|'.
Rows rows_of(DatabaseHandle* h, const char* table) {
  Rows rows;
  TableDesc* t = shop::table_named(h, table);
  EXPECT_NE(t, nullptr) << table;
  if (!t) return rows;
  RecordCursor* c = nullptr;
  Err e = cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c);
  for (int32_t request = kMoveFirst; !e; request = kMoveNext) {
    int32_t position = request;
    e = cursor_locate(c, &position, nullptr, nullptr);
    if (e || position < 0) break;
    std::string row;
    for (FieldDesc* f = field_first(t); f; f = field_next(f))
      row += (f == field_first(t) ? "" : "|") + cursortest::shown(c, f);
    rows.push_back(row);
  }
  if (c) e = cursor_close(c, e);
  EXPECT_FALSE(e) << e.text();
  return rows;
}

// A refusal's text without the mark that makes boxes name the server.
std::string said(const Err& e) {
  if (!e.is_error()) return e ? "status" : "";
  const char* text = e.text();
  return text[0] == '\x01' ? text + 1 : text;
}

TransportConfig earlier_build() {
  TransportConfig c = served_shop::loopback();
  c.own_forms = false;
  c.hold_acks = false;
  return c;
}

class ServedStatements : public served_shop::ServedShop {
 protected:
  explicit ServedStatements(const TransportConfig& server = served_shop::loopback(),
                            const TransportConfig& client = served_shop::loopback())
      : ServedShop("served_statements", server, client) {}
  void SetUp() override {
    serve();
    file_ = client_h_ ? served_files_remote(client_h_) : nullptr;
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { unserve(); }

  // Runs a statement typed at the client (syntax 3) as the program runs
  // it; the records it changed into *count.
  Err run(const char* sql, int32_t* count) {
    *count = -1;
    CatalogueItem* item = nullptr;
    QB_TRY(cat_create_temp_item(client_h_->catalogue, nullptr, &item));
    Err e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return cat_query_discard(item, e);
    return cat_query_release(item, action_query_run(item, view->root, count));
  }

  const RemoteFile* file_ = nullptr;
};

// Customers 1 to 4.  The keys move down (Id Mod 3), so the records are
// changed in key order: 2 stays 2, 3 becomes 0, and 4 would become 1,
// which customer 1 still holds.  The third record's refusal takes back
// the first two: the file is as it was.
TEST_F(ServedStatements, AnUpdateRefusedOnItsThirdRecordChangesNone) {
  const Rows before = rows_of(h_, "Customers");
  ASSERT_EQ(before.size(), 4u);
  int32_t count = 0;
  Err e = run("Update Customers Set Region = 'West', Id = Id Mod 3 Where Id > 1", &count);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErDupKey");
  EXPECT_EQ(e.number(), static_cast<uint32_t>(kDbErrDuplicateKey));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rows_of(h_, "Customers"), before);
  // The same statement without the clash changes all three.
  ASSERT_FALSE(run("Update Customers Set Region = 'West', Id = Id + 10 Where Id > 1", &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(rows_of(h_, "Customers"),
            (Rows{"1|Smith|North", "12|Jones|West", "13|Smart|West", "14|Brown|West"}));
}

TEST_F(ServedStatements, EachKindReportsTheRecordsItChanged) {
  struct Case {
    const char* sql;
    int32_t count;
    Rows orders;
  };
  const Case cases[] = {
      {"Update Orders Set Quantity = Quantity * 2 Where Customer = 1", 2,
       {"10|1|6|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|16|3|9th Apr 2001"}},
      {"Update Orders Set Quantity = 0 Where Customer = 9", 0,
       {"10|1|6|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|16|3|9th Apr 2001"}},
      {"Insert Into Orders (Id, Customer, Quantity) Select Id + 100, Id, 1 From Customers Where Id < 3", 2,
       {"10|1|6|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|16|3|9th Apr 2001", "101|1|1||", "102|2|1||"}},
      {"Delete From Orders Where Id > 11", 3, {"10|1|6|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001"}},
  };
  for (const Case& c : cases) {
    int32_t count = -1;
    Err e = run(c.sql, &count);
    EXPECT_FALSE(e) << c.sql << ": " << e.text();
    EXPECT_EQ(count, c.count) << c.sql;
    EXPECT_EQ(rows_of(h_, "Orders"), c.orders) << c.sql;
  }
}

// An INSERT whose SELECT gives a key twice adds nothing.
TEST_F(ServedStatements, AnInsertRefusedPartWayAddsNothing) {
  const Rows before = rows_of(h_, "Orders");
  int32_t count = 0;
  Err e = run("Insert Into Orders (Id, Customer) Select Id Mod 2 + 200, Id From Customers", &count);
  EXPECT_STREQ(e.token(), "ErDupKey");
  EXPECT_EQ(rows_of(h_, "Orders"), before);
}

TEST_F(ServedStatements, WhatTheServerDoesNotRunIsRefusedAndTheLinkServesOn) {
  struct Case {
    int syntax;
    const char* sql;
    const char* outcome;
  };
  const Case cases[] = {
      {4, "Delete From Orders", "Network packet size 4 out of range"},
      {1, "Delete From Orders", "Network packet size 1 out of range"},
      // A select changes nothing; CREATE and DROP change the design.
      {3, "Select * From Orders", "Network packet size 0 out of range"},
      {3, "Drop Table Lines", "Network packet size 6 out of range"},
      {3, "Create Table T (A Integer)", "Network packet size 3 out of range"},
  };
  const Rows before = rows_of(h_, "Orders");
  for (const Case& c : cases) {
    int32_t count = -1;
    bool ran = false;
    Err e = remote_run_statement(*file_, c.syntax, c.sql, &count, &ran);
    EXPECT_EQ(said(e), c.outcome) << c.sql;
    EXPECT_TRUE(ran) << c.sql;
  }
  EXPECT_TRUE(shop::table_named(h_, "Lines"));
  EXPECT_EQ(rows_of(h_, "Orders"), before);
  // A text the server cannot compile is its own compiler's refusal.
  int32_t count = -1;
  bool ran = false;
  Err e = remote_run_statement(*file_, 3, "Update Nowhere Set A = 1", &count, &ran);
  EXPECT_TRUE(e.is_error());
  EXPECT_STRNE(e.token(), "");
  // A text past the limit is refused before it is sent.
  e = remote_run_statement(*file_, 3, std::string(kStatementLimit + 1, ' '), &count, &ran);
  EXPECT_EQ(said(e), "Network packet size 65537 out of range");
  EXPECT_FALSE(ran);
  ASSERT_FALSE(remote_run_statement(*file_, 3, "Update Orders Set Quantity = 5 Where Id = 10", &count, &ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(count, 1);
}

// A refusal reaches the client as the same error the server met: its
// number, its text (marked as the server's) and its token.
TEST_F(ServedStatements, ARefusalKeepsItsToken) {
  int32_t count = 0;
  bool ran = false;
  Err e = remote_run_statement(*file_, 3, "Update Orders Set Id = 11 Where Id = 10", &count, &ran);
  ASSERT_TRUE(e.is_error());
  const Err here = err_make(kDbErrDuplicateKey, "ErDupKey", "");
  EXPECT_STREQ(e.token(), "ErDupKey");
  EXPECT_EQ(e.number(), here.number());
  EXPECT_EQ(e.text()[0], '\x01');
  EXPECT_EQ(std::string(e.text() + 1).substr(0, 30), std::string(here.text()).substr(0, 30));
  // A refusal of a plain request carries its token too.
  RemoteCursor cursor;
  e = remote_cursor_open(*file_, 0x7777, kLockNone, &cursor);
  ASSERT_TRUE(e.is_error());
  EXPECT_STRNE(e.token(), "");
}

// A client of an earlier build (no mark on its connect) reads the text
// alone, as before.
class ServedStatementsEarlierClient : public ServedStatements {
 protected:
  ServedStatementsEarlierClient() : ServedStatements(served_shop::loopback(), earlier_build()) {}
};

TEST_F(ServedStatementsEarlierClient, ARefusalIsItsTextAlone) {
  int32_t count = 0;
  bool ran = false;
  Err e = remote_run_statement(*file_, 3, "Update Orders Set Id = 11 Where Id = 10", &count, &ran);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "");
  EXPECT_EQ(said(e), said(err_make(kDbErrDuplicateKey, "ErDupKey", "11")));
  EXPECT_EQ(std::strlen(e.text()), said(e).size() + 1) << "nothing after the text";
}

// A server of an earlier build does not know the request: the statement
// runs at the client, as it did.
class ServedStatementsEarlierServer : public ServedStatements {
 protected:
  ServedStatementsEarlierServer() : ServedStatements(earlier_build(), served_shop::loopback()) {}
};

TEST_F(ServedStatementsEarlierServer, TheClientRunsTheStatement) {
  int32_t count = -1;
  bool ran = true;
  ASSERT_FALSE(remote_run_statement(*file_, 3, "Update Orders Set Quantity = 5", &count, &ran));
  EXPECT_FALSE(ran);
  EXPECT_EQ(rows_of(h_, "Orders")[0], "10|1|3|7.5|1st Feb 2001") << "the server ran nothing";
  ASSERT_FALSE(run("Update Orders Set Quantity = 5 Where Customer = 1", &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rows_of(h_, "Orders"),
            (Rows{"10|1|5|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|5|3|9th Apr 2001"}));
}


// "Many" is a stored query of the orders above 3 (orders 10 and 12 are
// customer 1's, quantities 3 and 8).
class ServedStatementsThroughQueries : public served_shop::ServedShopQueries {
 protected:
  ServedStatementsThroughQueries() : ServedShopQueries("served_statements_queries") {}
};

// A statement through the query, run by the server, changes the records of
// the rows the query shows and passes, and no other.
TEST_F(ServedStatementsThroughQueries, OnlyTheRowsTheQueryShowsChange) {
  int32_t count = -1;
  bool ran = false;
  ASSERT_FALSE(remote_run_statement(*file_, 3, "Update Many Set Quantity = Quantity + 100 Where Customer = 1", &count, &ran));
  EXPECT_TRUE(ran);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rows_of(h_, "Orders"),
            (Rows{"10|1|3|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001", "12|1|108|3|9th Apr 2001"}));
  ASSERT_FALSE(remote_run_statement(*file_, 3, "Delete From Many", &count, &ran));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rows_of(h_, "Orders"), (Rows{"10|1|3|7.5|1st Feb 2001", "11|2|1|12.25|5th Mar 2001"}));
}

}  // namespace QB_FILE_NS
