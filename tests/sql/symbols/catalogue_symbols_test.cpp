// Symbol lists inside catalogue blocks: the catalogue reads, writes, copies
// and frees its items' lists through the query compiler once start-up has
// installed the services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "sql/symbols/catalogue_symbols.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

// Runs symbol lists through a catalogue with the query compiler's services installed. A query item
// with a two-node sort list is linked into one catalogue and written to a byte block. That block
// is then read into a second catalogue to compare the lists, or damaged and read back into the
// first to see that the failed read changes nothing.
class CatalogueSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = catalogue_services();
    sql_install_catalogue_symbols();
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
  }
  void TearDown() override {
    // Either pointer may still be null: other_ is set only by the test that reads into a second
    // catalogue.
    for (DatabaseCatalogue* c : {cat_, other_}) {
      if (c) {
        EXPECT_FALSE(cat_release(c, Err()));
      }
    }
    // Restored only after the releases, because freeing the items' lists goes through the
    // installed services.
    catalogue_services() = saved_;
  }

  CatalogueItem* query_with_sort() {
    CatalogueItem* q = nullptr;
    EXPECT_FALSE(cat_item_new(&q));
    q->number = 0x10001;
    EXPECT_FALSE(cat_item_set_name(q, "By date"));
    q->select_list.list = new SymbolList;
    const uint32_t words[2] = {3, 4};
    EXPECT_FALSE(symlist_add(q->select_list.list, nullptr, "Orders.Date", nullptr, 0x1000040, kSymDescending,
                             nullptr, words, 3, 2));
    EXPECT_FALSE(symlist_add(q->select_list.list, "Total", nullptr, "Qty*Price", 0x1000041, 0, nullptr, nullptr,
                             -1, 0));
    // From here the catalogue owns the item and its list, so callers must not free the returned
    // pointer.
    cat_item_link(cat_, q);
    return q;
  }

  std::vector<uint8_t> write_all() {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(cat_write_all_chunks(cat_, &block, &length, false, kWriteStations));
    // The bytes are copied out because the block is freed before returning.
    std::vector<uint8_t> bytes(block.bytes(), block.bytes() + length);
    flex_free(&block).ignore();
    return bytes;
  }

  CatalogueServices saved_;
  DatabaseCatalogue* cat_ = nullptr;
  DatabaseCatalogue* other_ = nullptr;
};


TEST_F(CatalogueSymbols, ListsRoundTripThroughCatalogueBlocks) {
  CatalogueItem* q = query_with_sort();
  std::vector<uint8_t> bytes = write_all();
  ASSERT_FALSE(cat_derive(nullptr, &other_));
  ASSERT_FALSE(cat_item_read_chunks(other_, {bytes.data(), static_cast<long>(bytes.size())}, nullptr, false));
  CatalogueItem* r = cat_find_item_by_number(other_, 0x10001);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->select_list.list, nullptr);
  // A zero tag beside a live list shows the part was parsed, not held as stored bytes.
  EXPECT_EQ(r->select_list.stored_tag, 0u);
  EXPECT_TRUE(symlist_equal(r->select_list.list, q->select_list.list));
  const SymbolNode* first = r->select_list.list->head;
  EXPECT_EQ(first->word_count, 2u);
  EXPECT_EQ(first->reference_word, 3);
  EXPECT_STREQ(symbol_text(first->next->extra), "Qty*Price");

  // The ids of symbols count as serial numbers in use.
  cat_recompute_serial(other_);
  // The highest symbol id is 0x1000041, well above the item's own number 0x10001, so the next
  // serial is one past it.
  EXPECT_EQ(other_->next_serial, 0x1000042u);

  // A copy carries its own list.
  CatalogueItem* copy = nullptr;
  ASSERT_FALSE(cat_item_copy(&copy, r));
  ASSERT_NE(copy->select_list.list, nullptr);
  EXPECT_NE(copy->select_list.list, r->select_list.list);
  EXPECT_TRUE(symlist_equal(copy->select_list.list, r->select_list.list));
  // The copy was never linked into a catalogue, so the test frees it itself.
  EXPECT_FALSE(cat_item_free(copy, Err()));
}

TEST_F(CatalogueSymbols, ADamagedListLeavesTheItemAsItWas) {
  CatalogueItem* q = query_with_sort();
  std::vector<uint8_t> bytes = write_all();
  // The first node's word array claims far more words than the part holds.
  long header = item_header_length("By date");
  ASSERT_EQ(bytes[static_cast<size_t>(header)], 0x19);  // the sort order part comes first
  // The 14 bytes are the node's three terminated texts: empty alias, "Orders.Date", empty
  // expression. The name given to item_header_length must match the one set in query_with_sort, or
  // this offset misses the count.
  size_t count_at = static_cast<size_t>(header) + 8 + 8 + std::string("\0Orders.Date\0\0", 14).size() + 8;
  bytes[count_at + 1] = 0x7F;
  Err e = cat_item_read_chunks(cat_, {bytes.data(), static_cast<long>(bytes.size())}, nullptr, false);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "The field list of a query is damaged");
  // The block holds the same item number as the live item, so a read that replaced it before
  // failing would show here as another pointer.
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10001), q);
  EXPECT_EQ(q->select_list.list->head->word_count, 2u);
}

}  // namespace QB_FILE_NS
