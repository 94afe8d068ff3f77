// The check of a stored items block refuses only what no writer of the
// format stores: every form a writer (this one or an older one) leaves
// passes, whatever the names.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/items/item_chunks.h"
#include "catalogue/items/stored_items_check.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

constexpr uint32_t kSlots = 22;

// One item as a writer lays it out, with no parts: its header ends after
// the name and `words_after_name` of origin and revision (0 to 2).
Bytes item_bytes(int32_t number, const std::string& name, int words_after_name) {
  Bytes b;
  b.word(kChunkItem).word(0).word(static_cast<uint32_t>(number)).word(0);
  b.word(0xFFFFFFFF).word(3).word(0).word(0).text(name);
  if (words_after_name > 0) b.word(0xFFFFFFFF);
  if (words_after_name > 1) b.word(0);
  b.set_word(4, static_cast<uint32_t>(b.size()));
  b.set_word(12, static_cast<uint32_t>(b.size()));
  return b;
}

std::string fault_of(const Bytes& block, uint32_t slots = kSlots) {
  std::string fault;
  EXPECT_FALSE(cat_stored_items_check(block.span(), slots, "t", &fault));
  return fault;
}

class StoredItemsCheck : public CatalogueTest {};

TEST_F(StoredItemsCheck, WhatWritersStorePasses) {
  add_item(3, "People");
  add_item(21, "");
  add_item(0x10001, "Big orders");
  add_item(0x20003, "Key");
  add_item(0x30000, "Relations");
  add_item(0x40000, "Join");
  add_item(0x10000000, "Alias");
  add_item(-1, "Loose");
  for (uint32_t options : {kWriteFileRow, kWriteFileRow | kWriteTableFields, kWriteStations}) {
    FlexAnchor anchor;
    long length = 0;
    ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, options));
    Block written = take_block(&anchor, length);
    std::string fault;
    EXPECT_FALSE(cat_stored_items_check(written.span(), kSlots, "t", &fault));
    EXPECT_EQ(fault, "") << std::hex << options;
  }
  // Older headers end after the name or after the origin; any name length.
  for (const char* name : {"", "P", "Peo", "Peop", "People", "Peoples"})
    for (int words = 0; words <= 2; ++words)
      EXPECT_EQ(fault_of(item_bytes(3, name, words)), "") << name << " " << words;
  Bytes none;
  EXPECT_EQ(fault_of(none), "");
}

TEST_F(StoredItemsCheck, WhatNoWriterStoresIsAFault) {
  struct Case {
    const char* what;
    Bytes block;
    std::string fault;
  };
  // "People" written, then its name cut short by zeros: the header keeps
  // the length of the longer name.
  Bytes cut = item_bytes(3, "People", 2);
  cut.data()[32 + 2] = 0;
  Bytes zeroed = item_bytes(3, "People", 2);
  for (int i = 0; i < 6; ++i) zeroed.data()[32 + i] = 0;
  Bytes longer = item_bytes(3, "People", 2);
  longer.word(0);
  longer.set_word(4, static_cast<uint32_t>(longer.size()));
  longer.set_word(12, static_cast<uint32_t>(longer.size()));
  Bytes retagged = item_bytes(3, "People", 2);
  retagged.set_word(0, kChunkTextEntry);
  Bytes second = item_bytes(0x10001, "Query", 2);
  second.raw(retagged.data());
  const Case cases[] = {
      {"a name cut short", cut, "item 3 (Pe): a header of 48 bytes, which does not fit its name"},
      {"a name zeroed", zeroed, "item 3 (): a header of 48 bytes, which does not fit its name"},
      {"a header longer than any form", longer, "item 3 (People): a header of 52 bytes, which does not fit its name"},
      {"a number of no class", item_bytes(static_cast<int32_t>(0x80000003), "People", 2),
       "item -2147483645 (People): a number of no class a file keeps"},
      {"a temporary query", item_bytes(0x60000, "Temp", 2), "item 393216 (Temp): a number of no class a file keeps"},
      {"a built-in table's number", item_bytes(1, "People", 2),
       "item 1 (People): a table item with no table slot in the file"},
      {"a table beyond the slots", item_bytes(22, "People", 2),
       "item 22 (People): a table item with no table slot in the file"},
      {"an item's tag changed", second, "a chunk of tag 0x1003 at byte 48, where only items stand"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.block), c.fault) << c.what;
  // The same table number is sound in a file with more slots.
  EXPECT_EQ(fault_of(item_bytes(22, "People", 2), 22 + 10), "");
}

TEST_F(StoredItemsCheck, DamagedChunksAreTheWalksError) {
  Bytes b = item_bytes(3, "People", 2);
  b.set_word(4, 7);
  std::string fault;
  EXPECT_TRUE(cat_stored_items_check(b.span(), kSlots, "t", &fault));
  Bytes unended = item_bytes(3, "Peop", 0);
  for (size_t i = 32; i < unended.size(); ++i) unended.data()[i] = 'x';
  EXPECT_TRUE(cat_stored_items_check(unended.span(), kSlots, "t", &fault));
}

}  // namespace QB_FILE_NS
