// Items holding live symbol lists keep the bytes of their last write (or of
// the block they were loaded from), and the next write copies them while
// their change mark holds, else only while the lists still give exactly
// those bytes: after every kind of edit a list can take, in place or not
// (its item's mark cleared, as the program clears it), the block is byte
// for byte the one written with nothing kept, and unchanged lists are not
// written at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "sql/symbols/catalogue_symbols.h"
#include "sql/symbols/symbol_list.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Counts the lists written through the service (the original writes them).
int g_lists_written = 0;
Err (*g_write_list)(const SymbolList*, ChunkWriter*) = nullptr;
Err counting_write(const SymbolList* list, ChunkWriter* w) {
  if (w->pass() == 1) ++g_lists_written;
  return g_write_list(list, w);
}

class KeptSymbolLists : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = catalogue_services();
    sql_install_catalogue_symbols();
    g_write_list = catalogue_services().symlist_write;
    catalogue_services().symlist_write = counting_write;
    g_lists_written = 0;
    ASSERT_FALSE(cat_derive(nullptr, &cat_));
    work_ = cat_;
    // Listed newest first: the last added is the front item.
    for (int k = 0; k < 8; ++k) {
      CatalogueItem* q = nullptr;
      ASSERT_FALSE(cat_item_new(&q));
      q->number = 0x10001 + k;
      q->table = k % 3;
      q->options = 14;
      q->revision = k;
      ASSERT_FALSE(cat_item_set_name(q, ("Query" + std::to_string(k)).c_str()));
      q->names.list = new SymbolList;
      q->select_list.list = new SymbolList;
      const uint32_t words[3] = {3, 4, static_cast<uint32_t>(k)};
      const uint32_t reference[4] = {1, 2, 3, static_cast<uint32_t>(k)};
      ASSERT_FALSE(symlist_add(q->names.list, "Amount", "Orders.Amount", nullptr, 0x1000040 + k, kSymSelected,
                               nullptr, nullptr, -1, 0));
      ASSERT_FALSE(symlist_add(q->names.list, "Total", nullptr, "Qty*Price", 0x1000050 + k, 0, reference, words,
                               2, k % 2 ? 3 : 0));
      ASSERT_FALSE(symlist_add(q->names.list, nullptr, "Orders.Date", nullptr, 0x1000060 + k, kSymDescending,
                               nullptr, nullptr, -1, 0));
      ASSERT_FALSE(symlist_add(q->select_list.list, nullptr, "Orders.Date", nullptr, 0x1000060 + k,
                               kSymDescending | kSymSelected, nullptr, words, 3, 2));
      if (k % 3 == 0) {
        q->key_list.list = new SymbolList;
        ASSERT_FALSE(symlist_add(q->key_list.list, nullptr, "Orders.Code", nullptr, 0x1000070 + k, kSymSelected,
                                 nullptr, nullptr, -1, 0));
      }
      set_stream(q, "SELECT * FROM T" + std::to_string(k % 3) + " WHERE a > " + std::to_string(k));
      cat_item_link(cat_, q);
    }
  }
  void TearDown() override {
    for (DatabaseCatalogue* c : {cat_, loaded_})
      if (c) { EXPECT_FALSE(cat_release(c, Err())); }
    cat_ = loaded_ = nullptr;
    catalogue_services() = saved_;
  }


 public:
  static void set_stream(CatalogueItem* q, const std::string& text) {
    ItemBytes& b = q->streams[1];
    ASSERT_FALSE(flex_free(&b.data));
    b.length = 0;
    if (text.empty()) return;
    ASSERT_FALSE(flex_alloc(static_cast<long>(text.size()), &b.data));
    std::memcpy(b.data.bytes(), text.data(), text.size());
    b.length = static_cast<long>(text.size());
  }


 protected:
  static Bytes write_all(DatabaseCatalogue* cat, uint32_t options) {
    FlexAnchor block;
    long length = 0;
    EXPECT_FALSE(cat_write_all_chunks(cat, &block, &length, false, options));
    Bytes bytes(block.bytes(), block.bytes() + length);
    flex_free(&block).ignore();
    return bytes;
  }

 public:
  // The item of the catalogue the edits work on that stands n-th from the
  // front of the one first written (a load lists items the other way).
  CatalogueItem* at(int n) {
    CatalogueItem* i = cat_->items;
    while (i && n-- > 0) i = i->next;
    return i ? cat_find_item_by_number(work_, i->number) : nullptr;
  }
  SymbolNode* node(SymbolList* list, int n) {
    SymbolNode* x = list ? list->head : nullptr;
    while (x && n-- > 0) x = x->next;
    return x;
  }

 protected:
  CatalogueServices saved_;
  DatabaseCatalogue* cat_ = nullptr;
  DatabaseCatalogue* loaded_ = nullptr;
  DatabaseCatalogue* work_ = nullptr;
};

struct Edit {
  const char* what;
  std::function<void(KeptSymbolLists*)> apply;
};

// Edits as the program makes them: most in place, field by field.
const std::vector<Edit>& edits() {
  static const std::vector<Edit> table = {
      {"nothing", [](KeptSymbolLists*) {}},
      {"a node's id", [](KeptSymbolLists* t) { t->node(t->at(2)->names.list, 0)->id += 1; }},
      {"a node's flags", [](KeptSymbolLists* t) { t->node(t->at(3)->names.list, 2)->flags ^= kSymDescending; }},
      {"the reference flag alone (not written)",
       [](KeptSymbolLists* t) { t->node(t->at(3)->names.list, 0)->flags |= kSymReference; }},
      {"a reference given",
       [](KeptSymbolLists* t) {
         SymbolNode* n = t->node(t->at(1)->select_list.list, 0);
         n->has_reference = true;
         n->reference[0] = 7;
       }},
      {"a reference dropped", [](KeptSymbolLists* t) { t->node(t->at(4)->names.list, 1)->has_reference = false; }},
      {"a reference id in place", [](KeptSymbolLists* t) { t->node(t->at(4)->names.list, 1)->reference[2] = 9; }},
      {"an alias byte in place",
       [](KeptSymbolLists* t) { t->node(t->at(5)->names.list, 0)->alias.bytes()[0] = 'a'; }},
      {"an alias given",
       [](KeptSymbolLists* t) { EXPECT_FALSE(flex_set_string(&t->node(t->at(0)->names.list, 2)->alias, "When")); }},
      {"a source removed",
       [](KeptSymbolLists* t) { EXPECT_FALSE(flex_free(&t->node(t->at(6)->names.list, 0)->source)); }},
      {"an expression made longer",
       [](KeptSymbolLists* t) {
         EXPECT_FALSE(flex_set_string(&t->node(t->at(7)->names.list, 1)->extra, "Qty*Price*Rate"));
       }},
      {"a word in place",
       [](KeptSymbolLists* t) { t->node(t->at(2)->select_list.list, 0)->words.as<uint32_t>()[1] = 44; }},
      {"a word added",
       [](KeptSymbolLists* t) {
         SymbolNode* n = t->node(t->at(2)->select_list.list, 0);
         const uint32_t words[3] = {3, 4, 5};
         EXPECT_FALSE(symlist_update(n, nullptr, symbol_text(n->source), nullptr, n->id, n->flags, nullptr, words,
                                     n->reference_word, 3));
       }},
      {"the word count lowered", [](KeptSymbolLists* t) { t->node(t->at(1)->select_list.list, 0)->word_count = 1; }},
      {"the reference word", [](KeptSymbolLists* t) { t->node(t->at(5)->select_list.list, 0)->reference_word = 8; }},
      {"a node appended",
       [](KeptSymbolLists* t) {
         EXPECT_FALSE(symlist_add(t->at(3)->select_list.list, nullptr, "Orders.Code", nullptr, 0x1000099, 0,
                                  nullptr, nullptr, -1, 0));
       }},
      {"the front node removed",
       [](KeptSymbolLists* t) { symlist_remove(t->at(4)->names.list, t->node(t->at(4)->names.list, 0)); }},
      {"the last node removed",
       [](KeptSymbolLists* t) { symlist_remove(t->at(6)->names.list, t->node(t->at(6)->names.list, 2)); }},
      {"two nodes swapped",
       [](KeptSymbolLists* t) {
         SymbolList* l = t->at(0)->names.list;
         SymbolNode* a = l->head;
         SymbolNode* b = a->next;
         a->next = b->next;
         b->next = a;
         l->head = b;
       }},
      {"a list emptied", [](KeptSymbolLists* t) { EXPECT_FALSE(symlist_free(t->at(5)->select_list.list, Err())); }},
      {"a list dropped",
       [](KeptSymbolLists* t) { EXPECT_FALSE(item_symbols_free(&t->at(7)->select_list, Err())); }},
      {"a list given where there was none",
       [](KeptSymbolLists* t) {
         CatalogueItem* q = t->at(2);  // no key list
         EXPECT_EQ(q->key_list.list, nullptr);
         q->key_list.list = new SymbolList;
         EXPECT_FALSE(symlist_add(q->key_list.list, nullptr, "Orders.Code", nullptr, 1, 0, nullptr, nullptr, -1, 0));
       }},
      {"an empty list given",
       [](KeptSymbolLists* t) { t->at(4)->second_names.list = new SymbolList; }},
      {"a key list's node in place", [](KeptSymbolLists* t) { t->node(t->at(7)->key_list.list, 0)->id = 5; }},
      {"a list copied from another item",
       [](KeptSymbolLists* t) {
         EXPECT_FALSE(catalogue_services().symlist_copy(&t->at(3)->names.list, t->at(2)->names.list));
       }},
      {"a list given up for stored bytes",
       [](KeptSymbolLists* t) {
         CatalogueItem* q = t->at(2);
         EXPECT_FALSE(item_symbols_free(&q->names, Err()));
         q->names.stored_tag = kChunkOldColumns;
         EXPECT_FALSE(flex_alloc(4, &q->names.stored.data));
         std::memcpy(q->names.stored.data.bytes(), "abcd", 4);
         q->names.stored.length = 4;
       }},
      {"a stored part of odd length in front of a live list",
       [](KeptSymbolLists* t) {
         CatalogueItem* q = t->at(6);
         EXPECT_FALSE(item_symbols_free(&q->names, Err()));
         q->names.stored_tag = kChunkColumns;
         EXPECT_FALSE(flex_alloc(3, &q->names.stored.data));
         std::memcpy(q->names.stored.data.bytes(), "abc", 3);
         q->names.stored.length = 3;
       }},
      {"a stream of odd length in front of the next item",
       [](KeptSymbolLists* t) { KeptSymbolLists::set_stream(t->at(3), "SELECT 1"); }},
      {"an item's name", [](KeptSymbolLists* t) { EXPECT_FALSE(cat_item_set_name(t->at(1), "Renamed")); }},
      {"the front item removed", [](KeptSymbolLists* t) { EXPECT_FALSE(cat_query_discard(t->at(0), Err())); }},
  };
  return table;
}

TEST_F(KeptSymbolLists, EveryListEditGivesTheBlockWrittenAfresh) {
  for (uint32_t options : {kWriteFileRow, kWriteFileRow & ~kWriteStoredOnly, kWriteStations}) {
    for (bool from_load : {false, true}) {
      for (const Edit& edit : edits()) {
        TearDown();
        SetUp();
        work_ = cat_;
        const Bytes first = write_all(cat_, options);  // every item keeps its bytes
        if (from_load) {
          // The bytes read stand for that write.
          ASSERT_FALSE(cat_derive(nullptr, &loaded_));
          ASSERT_FALSE(cat_load_chunks(loaded_, {first.data(), static_cast<long>(first.size())}, options));
          work_ = loaded_;
        }
        edit.apply(this);
        // Whoever changes an item's lists in place clears its mark.
        for (CatalogueItem* i = work_->items; i; i = i->next) cat_item_touch(i);
        const Bytes kept = write_all(work_, options);
        cat_forget_written_items(work_);
        const Bytes afresh = write_all(work_, options);
        EXPECT_EQ(kept, afresh) << edit.what << ", options " << options << (from_load ? ", after a load" : "");
        // And once more from what the last write kept.
        EXPECT_EQ(write_all(work_, options), afresh) << edit.what;
      }
    }
  }
}

TEST_F(KeptSymbolLists, UnchangedListsAreCopiedNotWritten) {
  const Bytes first = write_all(cat_, kWriteFileRow);
  EXPECT_EQ(g_lists_written, 8 * 2 + 3);
  g_lists_written = 0;
  EXPECT_EQ(write_all(cat_, kWriteFileRow), first);
  EXPECT_EQ(g_lists_written, 0);
  EXPECT_EQ(cat_->items_copied, 8);
  // One node changed in place, the item's mark cleared: only that item's
  // lists are written again.
  work_ = cat_;
  node(at(2)->select_list.list, 0)->flags ^= kSymDescending;
  cat_item_touch(at(2));
  write_all(cat_, kWriteFileRow);
  EXPECT_EQ(g_lists_written, 2);
  // Other options write everything once.
  g_lists_written = 0;
  write_all(cat_, kWriteStations);
  EXPECT_EQ(g_lists_written, 8 * 2 + 3);
}

// A marked item's live lists are copied on trust of the mark, without a
// walk; under the tests they are checked whole as well, and a list changed
// in place without the mark stops the run.
TEST_F(KeptSymbolLists, AListChangedWithoutItsMarkStopsTheRun) {
  const char* checks = std::getenv("QB_CHECK_KEPT_ITEMS");
  if (!checks || std::string(checks) == "0") GTEST_SKIP() << "run through ctest, which sets QB_CHECK_KEPT_ITEMS";
  write_all(cat_, kWriteFileRow);
  write_all(cat_, kWriteFileRow);  // every item copied, its mark set
  work_ = cat_;
  node(at(3)->names.list, 1)->id += 1;
  EXPECT_DEATH(write_all(cat_, kWriteFileRow), "changed without its change mark");
}

TEST_F(KeptSymbolLists, ALoadedBlockIsCopiedByTheFirstWrite) {
  const Bytes first = write_all(cat_, kWriteFileRow);
  ASSERT_FALSE(cat_derive(nullptr, &loaded_));
  ASSERT_FALSE(cat_load_chunks(loaded_, {first.data(), static_cast<long>(first.size())}, kWriteFileRow));
  g_lists_written = 0;
  const Bytes kept = write_all(loaded_, kWriteFileRow);
  EXPECT_EQ(g_lists_written, 0);
  // The items stand in the block's order: unchanged, it is written as read.
  EXPECT_EQ(kept, first);
  cat_forget_written_items(loaded_);
  EXPECT_EQ(kept, write_all(loaded_, kWriteFileRow));
  EXPECT_EQ(g_lists_written, 8 * 2 + 3);
  // Read as one write, written with another: nothing is taken from the load.
  ASSERT_FALSE(cat_release(loaded_, Err()));
  loaded_ = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &loaded_));
  ASSERT_FALSE(cat_load_chunks(loaded_, {first.data(), static_cast<long>(first.size())}, kWriteStations));
  g_lists_written = 0;
  EXPECT_EQ(write_all(loaded_, kWriteFileRow), kept);
  EXPECT_EQ(g_lists_written, 8 * 2 + 3);
  // A plain read keeps nothing.
  ASSERT_FALSE(cat_release(loaded_, Err()));
  loaded_ = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &loaded_));
  ASSERT_FALSE(cat_item_read_chunks(loaded_, {first.data(), static_cast<long>(first.size())}, nullptr, false));
  for (const CatalogueItem* i = loaded_->items; i; i = i->next) EXPECT_TRUE(i->written_chunks.empty());
}

TEST_F(KeptSymbolLists, AComparisonIsTheWriterItself) {
  // The list's stored form compared with its own bytes, with a byte off,
  // one short and one long.
  SymbolList* list = cat_->items->names.list;
  FlexAnchor block;
  long length = 0;
  ASSERT_FALSE(symlist_write(list, kChunkColumns, &block, &length, true));
  Bytes bytes(block.bytes(), block.bytes() + length);
  ASSERT_FALSE(flex_free(&block));
  EXPECT_TRUE(symlist_matches_stored(list, kChunkColumns, bytes.data(), length));
  EXPECT_FALSE(symlist_matches_stored(list, kChunkColumns, bytes.data(), length - 4));
  Bytes longer = bytes;
  longer.resize(bytes.size() + 4, 0);
  EXPECT_FALSE(symlist_matches_stored(list, kChunkColumns, longer.data(), length + 4));
  for (size_t at : {size_t{0}, size_t{9}, bytes.size() - 1}) {
    Bytes off = bytes;
    off[at] ^= 0x20;
    EXPECT_FALSE(symlist_matches_stored(list, kChunkColumns, off.data(), length)) << at;
  }
  SymbolList empty;
  EXPECT_TRUE(symlist_matches_stored(&empty, kChunkColumns, nullptr, 0));
  EXPECT_FALSE(symlist_matches_stored(&empty, kChunkColumns, bytes.data(), 4));
}

}  // namespace QB_FILE_NS
