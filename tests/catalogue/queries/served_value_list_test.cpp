// A served database's value list comes from its server: the answer (a
// temporary query's number and its chunks) is checked before anything is
// opened over it, and whatever the server holds for a wrong answer is given
// back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "catalogue/queries/value_list_query.h"
#include "catalogue_fixture.h"
#include "fake_database.h"

namespace QB_FILE_NS {

// A server that answers with what the test sets.
class AnsweringServer : public FakeDatabase {
 public:
  int32_t number = -1;
  std::vector<uint8_t> chunks;
  Err failure;
  std::vector<uint32_t> asked;
  std::vector<int32_t> given_back;
  Err value_list_query(uint32_t field_id, int32_t* number_out, FlexAnchor* block, long* length) override {
    asked.push_back(field_id);
    *number_out = number;
    *length = 0;
    if (failure) return failure;
    if (chunks.empty()) return Err();
    QB_TRY(flex_alloc(static_cast<long>(chunks.size()), block));
    std::memcpy(block->bytes(), chunks.data(), chunks.size());
    *length = static_cast<long>(chunks.size());
    return Err();
  }
  Err unlock_query(int32_t n) override {
    given_back.push_back(n);
    return Err();
  }
};

class ServedValueList : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    server_.server = &station_;
    cat_->handle = &server_;
    ASSERT_FALSE(cat_new_table(cat_, "Customers", &customers_));
    TableDesc* t = cat_find_table(cat_, customers_);
    ASSERT_FALSE(fieldlist_append_new(t, &name_));
    ASSERT_FALSE(field_set_name(name_, "Name"));
    name_->type = name_->result_type = kTypeText;
    name_->id = 7;
  }
  void TearDown() override {
    cat_->handle = nullptr;
    CatalogueTest::TearDown();
  }
  // The chunks of a query item of that number over that table.
  std::vector<uint8_t> item_chunks(int32_t number, int32_t table) {
    CatalogueItem* item = nullptr;
    EXPECT_FALSE(cat_item_new(&item));
    item->number = number;
    item->table = table;
    item->catalogue = cat_;
    FlexAnchor anchor;
    long length = 0;
    EXPECT_FALSE(cat_write_chunks(cat_, &anchor, &length, item, false, false, 0));
    EXPECT_FALSE(cat_item_free(item, Err()));
    return take_block(&anchor, length).bytes;
  }
  std::string outcome(Err e) const { return e ? std::string(e.token()) + ": " + e.text() : "ok"; }

  AnsweringServer server_;
  int station_ = 0;
  int32_t customers_ = -1;
  FieldDesc* name_ = nullptr;
};

TEST_F(ServedValueList, AWrongAnswerIsRefusedAndWhatTheServerHoldsGoesBack) {
  const std::string refused = "BadVList: The server's value list for field 'Name' could not be read";
  std::vector<uint8_t> damaged = item_chunks(0x60001, customers_);
  damaged[4] = 0xFF;  // an item longer than its block
  struct Case {
    const char* what;
    int32_t number;
    std::vector<uint8_t> chunks;
    bool given_back;  // the number was one the server can hold
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a temporary query", 5, item_chunks(5, customers_), false, refused},
      {"another query's chunks", 0x60001, item_chunks(0x60002, customers_), true, refused},
      {"a table this database lacks", 0x60001, item_chunks(0x60001, 99), true, refused},
      {"no chunks", 0x60001, {}, true, refused},
      {"damaged chunks", 0x60001, damaged, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.number = c.number;
    server_.chunks = c.chunks;
    server_.given_back.clear();
    const int before = live_count();
    CatalogueItem* item = nullptr;
    TableDesc* view = nullptr;
    Err e = cat_field_value_list_query(name_, &item, &view);
    ASSERT_TRUE(e.is_error());
    if (!c.error.empty()) {
      EXPECT_EQ(outcome(e), c.error);
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(live_count(), before);
    EXPECT_EQ(server_.given_back, c.given_back ? std::vector<int32_t>{c.number} : std::vector<int32_t>{});
  }
  // The server is asked by the field's id.
  EXPECT_EQ(server_.asked, std::vector<uint32_t>(cases.size(), 7u));
}

TEST_F(ServedValueList, TheServersRefusalIsPassedOnUnchanged) {
  server_.failure = err_make(0, "ErVal3", "Name");
  CatalogueItem* item = nullptr;
  TableDesc* view = nullptr;
  Err e = cat_field_value_list_query(name_, &item, &view);
  EXPECT_EQ(std::string(e.token()), "ErVal3");
  EXPECT_EQ(item, nullptr);
  EXPECT_TRUE(server_.given_back.empty());
}

}  // namespace QB_FILE_NS
