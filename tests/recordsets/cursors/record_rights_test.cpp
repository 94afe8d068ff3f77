// The rights of a log-in hold on every route that changes records: SQL
// statements, record cursors (a script's record sets, the form, a search's
// Delete, a merge's stores) and deleting every record.  Each case runs as a
// user whose group lacks the right, and the file is read back afterwards
// by its owner: nothing the refusal stopped is in it.
//
// The shop's file carries three users: the owner ("Secret1"), Rita
// ("ritapass") of Readers, who may only browse, search, sort and print,
// and Cal ("calpass") of Clerks, who may add, update and delete but from
// whom Orders.Amount is hidden.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "recordsets/actions/action_query.h"
#include "recordsets/cursors/query_cursor.h"
#include "sql/plan_fixture.h"
#include "sql/compiler/query_part.h"
#include "storage/system/catalogue_loading.h"
#include "storage/records/field_values.h"
#include "storage/passwords/passwd_login.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "transfer/record_merge.h"
#include "cursor_row_text.h"

namespace QB_FILE_NS {

using shop::outcome;

FieldDesc* field_named(TableDesc* t, const char* name) {
  for (FieldDesc* f = field_first(t); f; f = f->next)
    if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
  return nullptr;
}

TableDesc* table_named(DatabaseHandle* h, const char* name) {
  const CatalogueItem* item = cat_find_item_by_name(h->catalogue, name);
  return item ? cat_find_table(h->catalogue, item->number) : nullptr;
}

// The shop with its three users, saved and closed.
void make_guarded_shop(const std::string& path) {
  DatabaseHandle* h = shop::make_shop(path);
  ASSERT_NE(h, nullptr);
  FieldDesc* amount = field_named(table_named(h, "Orders"), "Amount");
  ASSERT_NE(amount, nullptr);
  PasswordBlock* held = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &held));
  PasswordBlock b;
  uint32_t owner = 0, readers = 0, clerks = 0, rita = 0, cal = 0;
  const uint32_t reader_rights = kPwBrowse | kPwSearch | kPwSort | kPwPrint;
  const uint32_t clerk_rights = kPwBrowse | kPwAdd | kPwUpdate | kPwDelete | kPwSearch;
  ASSERT_FALSE(passwd_first_user(&b, "Secret1", &owner));
  ASSERT_FALSE(passwd_find_or_add(&b, true, reader_rights, "Readers", &readers, true, false, false));
  ASSERT_FALSE(passwd_find_or_add(&b, true, clerk_rights, "Clerks", &clerks, true, false, false));
  ASSERT_FALSE(passwd_new_id(&b, false, &rita));
  ASSERT_FALSE(passwd_set_entry(&b, rita, "Rita\tritapass"));
  ASSERT_FALSE(passwd_set_rights(&b, readers, reader_rights, rita, 0));
  ASSERT_FALSE(passwd_new_id(&b, false, &cal));
  ASSERT_FALSE(passwd_set_entry(&b, cal, "Cal\tcalpass"));
  ASSERT_FALSE(passwd_set_rights(&b, clerks, clerk_rights, cal, 0));
  ASSERT_FALSE(passwd_set_rights(&b, clerks, clerk_rights, amount->id, 0));  // hidden
  Err e = cat_passwd_lock_release(h->catalogue, 2, &b);
  passwd_free(&b);
  ASSERT_FALSE(e) << outcome(e);
  // Queries that statements act through: Small's rows are chosen by a
  // field Cal sees, Dear's by one hidden from him.
  shop::stored_query(h->catalogue, "Small", "Select Id, Quantity, Amount From Orders Where Quantity < 5", false);
  shop::stored_query(h->catalogue, "Dear", "Select Id, Quantity From Orders Where Amount > 5", false);
  e = h->catalogue->handle->write_catalogue_rows(h->catalogue);
  ASSERT_FALSE(e) << outcome(e);
  e = dbfile_close(h, dbfile_flush(h, Err()));
  ASSERT_FALSE(e) << outcome(e);
}

class RecordRights : public ::testing::Test {
 protected:
  RecordRights() : dir_("record_rights"), path_(dir_.path("shop.qb1")) {}
  void SetUp() override {
    make_guarded_shop(path_);
    old_hook_ = passwd_set_prompt_hook([this](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t length) {
      if (typed_.empty() || typed_.size() + 1 > length) return 1;
      std::memcpy(buffer, typed_.c_str(), typed_.size() + 1);
      typed_.clear();  // a wrong password is not typed again
      return 0;
    });
  }
  void TearDown() override {
    if (h_) {
      EXPECT_FALSE(dbfile_close(h_, Err()));
    }
    passwd_set_prompt_hook(std::move(old_hook_));
  }
  // Opens the file as the user of that password, logged in.
  void log_in(const char* password) {
    if (h_) {
      ASSERT_FALSE(dbfile_close(h_, Err()));
    }
    h_ = nullptr;
    typed_ = password;
    ASSERT_FALSE(dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true));
    Err e = dbfile_ensure_loaded(h_, false);
    ASSERT_FALSE(e) << outcome(e);
  }
  std::string run(const std::string& sql, DatabaseHandle* on = nullptr) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item((on ? on : h_)->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    if (e) return outcome(cat_query_discard(item, e));
    e = cat_item_is_action(item) ? action_query_run(item, view->root) : action_query_allowed(item, view->root);
    return outcome(cat_query_release(item, e));
  }
  // The fields of the table's records as the owner reads them back from
  // the file: "a b c;" for each record ("-" for a null).
  std::string records(const char* table, const std::vector<const char*>& fields) {
    log_in("Secret1");
    std::string text;
    TableDesc* t = table_named(h_, table);
    RecordCursor* c = nullptr;
    EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
    for (int32_t request = kMoveFirst;; request = kMoveNext) {
      int32_t position = request;
      if (cursor_locate(c, &position, nullptr, nullptr) || position < 0) break;
      std::string line;
      for (const char* name : fields) {
        FieldDesc* f = field_named(t, name);
        TypedValue v;
        EXPECT_FALSE(field_get_value(f, cursor_record_buffer(c), &v));
        line += (line.empty() ? "" : " ") + cursor_rows::value_text(field_value_type(f), &v);
      }
      text += line + ";";
    }
    EXPECT_FALSE(cursor_close(c, Err()));
    return text;
  }

  TestDir dir_;
  std::string path_;
  std::string typed_;
  PasswdPromptHook old_hook_;
  DatabaseHandle* h_ = nullptr;
};

const std::vector<const char*> kOrderFields = {"Id", "Customer", "Quantity", "Amount"};
const char* const kOrders = "10 1 3 7.500000;11 2 1 12.250000;12 1 8 3.000000;";

// Rita may change nothing through any statement; each is refused with the
// message a served database gives her, and the file keeps every record.
TEST_F(RecordRights, AStatementNeedsTheRightOfItsKind) {
  const struct {
    const char* sql;
    const char* said;
  } cases[] = {
      {"Update Orders Set Quantity = 0", "SvrUpdate: Sorry, you are not allowed to change the records of this database"},
      {"Update Orders Set Quantity = 0 Where Id = 99", "SvrUpdate"},
      {"Delete From Orders Where Id = 10", "SvrDelete: Sorry, you are not allowed to delete records from this database"},
      {"Insert Into Orders (Id, Customer) Select Id + 100, Id From Customers",
       "BadMrg2: Sorry, you are not allowed to add records to this database"},
      {"Select Id, Amount From Orders", ""},
      {"Create Table Notes (Line Integer)", "SvrDesign: Sorry, you are not allowed to change the design of this database"},
      {"Drop Table Lines", "SvrDesign"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    log_in("ritapass");
    const std::string said = run(c.sql);
    EXPECT_EQ(said.substr(0, std::strlen(c.said)), c.said);
    if (!*c.said) { EXPECT_EQ(said, ""); }
  }
  EXPECT_EQ(records("Orders", kOrderFields), kOrders);
}

// Cal's group hides Orders.Amount: a statement is refused only when it
// writes Amount or reads it; the others change the file.
TEST_F(RecordRights, AStatementIsRefusedOnlyForTheFieldsItWritesOrReads) {
  const struct {
    const char* sql;
    const char* said;
  } cases[] = {
      {"Update Orders Set Amount = 1", "ErFrmRd: Field 'Orders.Amount' is read-only"},
      {"Update Orders Set Quantity = Amount", "SvrFieldR: Sorry, you are not allowed to see the field Orders.Amount"},
      {"Delete From Orders Where Amount > 5", "SvrFieldR"},
      {"Insert Into Orders (Id, Amount) Select Id + 100, 1 From Customers", "ErFrmRd"},
      {"Select Id, Amount From Orders", "SvrFieldR"},
      {"Update Orders Set Quantity = Quantity + 1 Where Id = 10", ""},
      {"Insert Into Orders (Id, Customer) Select Id + 100, Id From Customers Where Id = 4", ""},
      {"Delete From Orders Where Id = 11", ""},
      {"Select Id, Quantity From Orders", ""},
      // Keys that move both ways: the records go out and come back, their
      // hidden Amounts with them, under Cal's Update alone.
      {"Update Orders Set Id = 23 - Id Where Id < 20", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    log_in("calpass");
    const std::string said = run(c.sql);
    EXPECT_EQ(said.substr(0, std::strlen(c.said)), c.said);
    if (!*c.said) { EXPECT_EQ(said, ""); }
  }
  // The new record's Amount, not named, is null: Cal wrote nothing there.
  EXPECT_EQ(records("Orders", kOrderFields), "11 1 8 3.000000;13 1 4 7.500000;104 4 - -;");
}

// Count(*) reads no field: a log-in from whom a field is hidden counts the
// records all the same (from the store's count of the table), while a
// count of the hidden field is refused as any read of it is.
TEST_F(RecordRights, ACountOfRecordsReadsNoFieldButACountOfAHiddenOneIsRefused) {
  const auto first_value = [this](const char* sql) {
    CatalogueItem* item = nullptr;
    CompiledView* view = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    if (!e) e = cat_query_open(item, &view);
    if (e) return outcome(cat_query_discard(item, e));
    RecordCursor* c = nullptr;
    std::string text = "no row";
    e = recordset_open_reader(view->view, nullptr, nullptr, &c);
    int32_t position = kMoveFirst;
    if (!e) e = cursor_locate(c, &position, nullptr, nullptr);
    if (!e && position >= 0) {
      FieldDesc* f = cursor_table(c)->fields;
      TypedValue v;
      e = field_get_value(f, cursor_record_buffer(c), &v);
      if (!e) text = cursor_rows::value_text(field_value_type(f), &v);
    }
    if (c) e = cursor_close(c, e);
    e = cat_query_release(item, e);
    return e ? outcome(e) : text;
  };
  log_in("calpass");
  EXPECT_EQ(run("Select Count(*) From Orders"), "");
  EXPECT_EQ(first_value("Select Count(*) From Orders"), "3");
  EXPECT_EQ(run("Select Count(Amount) From Orders").substr(0, 9), "SvrFieldR");
  log_in("ritapass");
  EXPECT_EQ(first_value("Select Count(*) From Orders"), "3");
  EXPECT_EQ(first_value("Select Count(*) From Lines"), "0");
}

// Through a stored query a statement meets the rights of the table under
// it: the right of its kind, the fields it writes, and the fields that it
// or the query's own conditions read (a hidden field would otherwise tell
// its values by the rows chosen).
TEST_F(RecordRights, AStatementThroughAQueryMeetsTheRightsOfItsTable) {
  const struct {
    const char* password;
    const char* sql;
    const char* said;
  } cases[] = {
      {"ritapass", "Update Small Set Quantity = 0", "SvrUpdate: Sorry, you are not allowed to change the records"},
      {"ritapass", "Delete From Small", "SvrDelete"},
      {"ritapass", "Insert Into Small (Id, Quantity) Select Id + 100, 1 From Customers", "BadMrg2"},
      {"calpass", "Update Small Set Amount = 1", "ErFrmRd: Field 'Orders.Amount' is read-only"},
      {"calpass", "Update Small Set Quantity = Amount", "SvrFieldR"},
      {"calpass", "Update Dear Set Quantity = 0", "SvrFieldR: Sorry, you are not allowed to see the field Orders.Amount"},
      {"calpass", "Delete From Dear", "SvrFieldR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    log_in(c.password);
    const std::string said = run(c.sql);
    EXPECT_EQ(said.substr(0, std::strlen(c.said)), c.said) << said;
  }
  EXPECT_EQ(records("Orders", kOrderFields), kOrders);
  // What Cal may write and see goes through: the rows Small shows.
  log_in("calpass");
  EXPECT_EQ(run("Update Small Set Quantity = Quantity + 10"), "");
  EXPECT_EQ(records("Orders", kOrderFields), "10 1 13 7.500000;11 2 11 12.250000;12 1 8 3.000000;");
}

// A record cursor (a script's record set, the form's, a merge's stores)
// meets the same refusals, whether it asks for the edit state first or
// stores at once.
TEST_F(RecordRights, ACursorMeetsTheRightsAsItEditsAndAsItStores) {
  log_in("ritapass");
  TableDesc* t = table_named(h_, "Customers");
  FieldDesc* name = field_named(t, "Name");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  int32_t position = kMoveFirst;
  ASSERT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
  EXPECT_EQ(outcome(cursor_set_mode(c, name, kStateEditing)).substr(0, 9), "SvrUpdate");
  EXPECT_EQ(outcome(cursor_change_state(c, kStatePrepareDelete)).substr(0, 9), "SvrDelete");
  EXPECT_EQ(outcome(cursor_change_state(c, kStateNewBlank)).substr(0, 7), "BadMrg2");
  // Straight to the store, past the edit states.
  TypedValue text;
  value_init_text(&text);
  ASSERT_FALSE(value_set_text(&text, "Hacked"));
  ASSERT_FALSE(recbuf_store_copy(name, cursor_record_buffer(c), &text));
  value_release(kTypeText, &text, Err()).ignore();
  EXPECT_EQ(outcome(cursor_store_changed(c, kCursorBracket)).substr(0, 9), "SvrUpdate");
  EXPECT_EQ(outcome(cursor_delete(c, kCursorBracket)).substr(0, 9), "SvrDelete");
  EXPECT_EQ(outcome(cursor_delete_all_records(c)).substr(0, 9), "SvrDelete");
  ASSERT_FALSE(cursor_close(c, Err()));
  EXPECT_EQ(records("Customers", {"Id", "Name"}), "1 Smith;2 Jones;3 Smart;4 Brown;");
}

// Cal may change a record's shown fields, not its hidden one, however the
// value reaches the record.
TEST_F(RecordRights, ACursorStoresAHiddenFieldOnlyAsItWas) {
  log_in("calpass");
  TableDesc* t = table_named(h_, "Orders");
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, kCursorKindTable, &c));
  auto store = [&](const char* field, double value) {
    int32_t position = kMoveFirst;
    EXPECT_FALSE(cursor_locate(c, &position, nullptr, nullptr));
    TypedValue v;
    v.real = value;
    FieldDesc* f = field_named(t, field);
    Err e = f->type == kTypeReal ? recbuf_store_copy(f, cursor_record_buffer(c), &v) : Err();
    if (f->type != kTypeReal) {
      v.word = static_cast<int32_t>(value);
      e = recbuf_store_copy(f, cursor_record_buffer(c), &v);
    }
    if (!e) e = cursor_store_changed(c, kCursorBracket);
    if (e) cursor_change_state(c, kStateCancel).ignore();
    return outcome(e);
  };
  EXPECT_EQ(store("Amount", 99), "ErFrmRd: Field 'Orders.Amount' is read-only");
  EXPECT_EQ(store("Amount", 7.5), "");  // as it was: nothing written to it
  EXPECT_EQ(store("Quantity", 5), "");
  ASSERT_FALSE(cursor_close(c, Err()));
  EXPECT_EQ(records("Orders", kOrderFields), "10 1 5 7.500000;11 2 1 12.250000;12 1 8 3.000000;");
}

// A merge into an open table (the import window's, qbtool's) stores its
// records through the same cursors: Rita may add none, and Cal's writes
// nothing into the Amount hidden from him.  Each merge is one update
// bracket: nothing of a refused one stays.
TEST_F(RecordRights, AMergeAddsOnlyWhatTheLogInMayWrite) {
  DatabaseHandle* other = shop::make_shop(dir_.path("other.qb1"));
  ASSERT_NE(other, nullptr);
  auto merge = [&](const char* password, const char* table, uint32_t options) {
    log_in(password);
    blockfile_begin_update();
    Err e = blockfile_end_update(merge_tables_ex(table_named(other, table), table_named(h_, table), 0, options, nullptr));
    return outcome(e);
  };
  // Another file, of no passwords, whose orders have other amounts.
  ASSERT_EQ(run("Update Orders Set Amount = Amount * 2", other), "");
  EXPECT_NE(merge("ritapass", "Customers", kMapAddIfNotFound).find("not allowed to add records"), std::string::npos);
  // A field hidden from Cal is no field of his map: the merge leaves its
  // values as they were.
  EXPECT_EQ(merge("calpass", "Orders", kMapMatchKey), "");
  ASSERT_FALSE(dbfile_close(other, Err()));
  EXPECT_EQ(records("Orders", kOrderFields), kOrders);
  EXPECT_EQ(records("Customers", {"Id", "Name"}), "1 Smith;2 Jones;3 Smart;4 Brown;");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// qbtool on a local file with passwords asks for one as the program
// does (here on standard input), refuses a wrong one, and holds the
// user's rights to what it reads and writes.
TEST_F(RecordRights, TheToolAsksForAPasswordAndHoldsItsRights) {
  const std::string tool = std::string(QB_QBTOOL);
  auto as = [&](const char* password, const std::string& args) {
    const std::string feed = password ? std::string("printf '") + password + "\\n' | " : std::string("</dev/null ");
    return run_tool(feed + tool + " " + args + " 2>&1");
  };
  const std::string file = path_;
  const std::string csv = dir_.path("more.csv");
  {
    FILE* out = std::fopen(csv.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("Id,Name,Region\n9,Nash,West\n", out);
    std::fclose(out);
  }
  const struct {
    const char* password;
    std::string args;
    int status;
    std::string said;  // what the output holds
  } cases[] = {
      {nullptr, "records " + file + " Orders", 1, "cancelled"},
      {nullptr, "tables " + file, 1, "cancelled"},
      {"calpass", "eval " + file + " Orders \"'Amount' * 2\"", 1, "not allowed to see the field Orders.Amount"},
      {"calpass", "eval " + file + " Orders \"'Quantity' * 2\"", 0, "6\n2\n16\n"},
      {"guess", "records " + file + " Orders", 1, "Incorrect password"},
      {"guess", "sql " + file + " 'Delete From Orders'", 1, "Incorrect password"},
      {"calpass", "records " + file + " Orders", 0, "\n11\t2\t1\t\t"},  // Amount empty
      {"Secret1", "records " + file + " Orders", 0, "\n11\t2\t1\t12.25\t"},
      {"ritapass", "sql " + file + " 'Update Orders Set Quantity = 0'", 1, "not allowed to change the records"},
      {"ritapass", "sql " + file + " 'Delete From Orders'", 1, "not allowed to delete records"},
      {"calpass", "sql " + file + " 'Select Amount From Orders'", 1, "not allowed to see the field Orders.Amount"},
      {"calpass", "sql " + file + " 'Update Orders Set Amount = 0'", 1, "Orders.Amount"},
      {"calpass", "sql " + file + " 'Update Orders Set Quantity = 9 Where Id = 12'", 0, ""},
      {"ritapass", "merge " + csv + " " + file + " Customers", 1, "not allowed to add records to this database\n"},
      {"ritapass", "export " + file + " Orders " + dir_.path("out.csv"), 1, "not allowed to save records"},
      {"calpass", "dump " + file + " 4", 1, "does not give full access"},
      {"ritapass", "compact " + file, 1, "not allowed to reorganise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = as(c.password, c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  EXPECT_EQ(records("Orders", kOrderFields), "10 1 3 7.500000;11 2 1 12.250000;12 1 9 3.000000;");
  EXPECT_EQ(records("Customers", {"Id", "Name"}), "1 Smith;2 Jones;3 Smart;4 Brown;");
}

}  // namespace QB_FILE_NS
