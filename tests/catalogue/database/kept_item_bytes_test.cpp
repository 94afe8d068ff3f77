// A whole-catalogue write copies the bytes an item kept from the last
// write when the item still gives them: after every kind of edit (items
// added, changed in any part and in place, removed; at the front, in the
// middle, at the end) the block is byte for byte the one written afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"

namespace QB_FILE_NS {

class KeptItemBytes : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // Listed newest first: the last added is the front item.
    for (int k = 0; k < 12; ++k) {
      CatalogueItem* q = add_item(0x10001 + k, ("Query" + std::to_string(k)).c_str());
      q->table = k % 3;
      q->options = 14;
      q->revision = k;
      set_bytes(&q->streams[1], "SELECT * FROM T" + std::to_string(k % 3) + " WHERE a > " + std::to_string(k));
      if (k % 2) set_bytes(&q->definition, std::string("definition\0\0", 12));
      if (k % 4 == 1) {
        q->select_list.stored_tag = kChunkSortOrder;
        set_bytes(&q->select_list.stored, std::string("\x11\0\0\0\x22\0\0\0", 8));
      }
    }
  }

  Block write_all(uint32_t options) {
    FlexAnchor anchor;
    long length = 0;
    EXPECT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, options));
    return take_block(&anchor, length);
  }


 public:
  // For the edits of the table below.
  using CatalogueTest::add_item;
  // The n-th live item from the front.
  CatalogueItem* at(int n) {
    CatalogueItem* i = cat_->items;
    while (i && n-- > 0) i = i->next;
    return i;
  }
  // The same, marked as about to change in a part (as every path that
  // changes a part in place marks it).
  CatalogueItem* touched(int n) {
    CatalogueItem* i = at(n);
    cat_item_touch(i);
    return i;
  }
  CatalogueItem* last() {
    CatalogueItem* i = cat_->items;
    while (i && i->next) i = i->next;
    return i;
  }
};

TEST_F(KeptItemBytes, EveryEditGivesTheBlockWrittenAfresh) {
  struct Edit {
    const char* what;
    std::function<void(KeptItemBytes*)> apply;
  };
  const Edit edits[] = {
      {"nothing", [](KeptItemBytes*) {}},
      {"an item added in front",
       [](KeptItemBytes* t) {
         CatalogueItem* q = t->add_item(0x10100, "New query");
         set_bytes(&q->streams[1], "SELECT 1");
       }},
      {"the front item renamed", [](KeptItemBytes* t) { EXPECT_FALSE(cat_item_set_name(t->at(0), "Renamed")); }},
      {"a middle item's name made longer",
       [](KeptItemBytes* t) { EXPECT_FALSE(cat_item_set_name(t->at(6), "A much longer name than it had")); }},
      {"the last item unnamed", [](KeptItemBytes* t) { EXPECT_FALSE(cat_item_set_name(t->last(), nullptr)); }},
      {"a stream byte changed in place",
       [](KeptItemBytes* t) { t->touched(5)->streams[1].data.bytes()[3] ^= 1; }},
      {"a stream grown", [](KeptItemBytes* t) { set_bytes(&t->touched(5)->streams[1], "SELECT * FROM T9 ORDER BY a"); }},
      {"a stream emptied",
       [](KeptItemBytes* t) {
         cat_item_touch(t->last());
         set_bytes(&t->last()->streams[1], "");
       }},
      {"stream 0 given", [](KeptItemBytes* t) { set_bytes(&t->touched(2)->streams[0], "text"); }},
      {"a definition changed", [](KeptItemBytes* t) { t->touched(4)->definition.data.bytes()[0] = 'D'; }},
      {"a definition added", [](KeptItemBytes* t) { set_bytes(&t->touched(3)->definition, "new."); }},
      {"stored sort order changed in place",
       [](KeptItemBytes* t) { t->touched(2)->select_list.stored.data.bytes()[0] = 0x12; }},
      {"stored sort order dropped",
       [](KeptItemBytes* t) { EXPECT_FALSE(item_symbols_free(&t->touched(2)->select_list, Err())); }},
      {"stored column list under an older tag",
       [](KeptItemBytes* t) {
         t->touched(7)->names.stored_tag = kChunkOldColumns;
         set_bytes(&t->at(7)->names.stored, "cols");
       }},
      {"the option word", [](KeptItemBytes* t) { t->touched(1)->options = 0x22; }},
      {"a flag", [](KeptItemBytes* t) { t->at(8)->flags |= kItemUnique; }},
      {"the kind", [](KeptItemBytes* t) { t->at(0)->kind = 1; }},
      {"the table", [](KeptItemBytes* t) { t->last()->table = 2; }},
      {"the index slot", [](KeptItemBytes* t) { t->at(9)->index_slot = 44; }},
      {"the origin", [](KeptItemBytes* t) { t->at(10)->origin = 0x10002; }},
      {"the revision", [](KeptItemBytes* t) { t->at(11)->revision = 99; }},
      {"the number", [](KeptItemBytes* t) { t->at(6)->number = 0x10200; }},
      {"the front item removed", [](KeptItemBytes* t) { EXPECT_FALSE(cat_query_discard(t->at(0), Err())); }},
      {"a middle item removed", [](KeptItemBytes* t) { EXPECT_FALSE(cat_query_discard(t->at(5), Err())); }},
      {"the last item removed", [](KeptItemBytes* t) { EXPECT_FALSE(cat_query_discard(t->last(), Err())); }},
      {"an item not to be stored",
       [](KeptItemBytes* t) { t->at(3)->flags |= kItemNotStored; }},
  };
  for (uint32_t options : {kWriteFileRow, kWriteFileRow & ~kWriteStoredOnly, kWriteStations}) {
    for (const Edit& edit : edits) {
      TearDown();
      SetUp();
      write_all(options);  // every item keeps its bytes
      edit.apply(this);
      const Block kept = write_all(options);
      cat_forget_written_items(cat_);
      const Block afresh = write_all(options);
      size_t first = 0;
      while (first < kept.bytes.size() && first < afresh.bytes.size() && kept.bytes[first] == afresh.bytes[first])
        ++first;
      EXPECT_EQ(kept.bytes, afresh.bytes) << edit.what << ", options " << options << ", first difference at "
                                          << first << " of " << kept.bytes.size() << "/" << afresh.bytes.size();
      // And once more from what the last write kept.
      EXPECT_EQ(write_all(options).bytes, afresh.bytes) << edit.what;
    }
  }
}

// Under the tests every item copied on trust of its change mark is checked
// whole as well: a part changed in place without the mark stops the run.
TEST_F(KeptItemBytes, APartChangedWithoutItsMarkStopsTheRun) {
  const char* checks = std::getenv("QB_CHECK_KEPT_ITEMS");
  if (!checks || std::string(checks) == "0") GTEST_SKIP() << "run through ctest, which sets QB_CHECK_KEPT_ITEMS";
  write_all(kWriteFileRow);
  write_all(kWriteFileRow);  // every item copied, its mark set
  at(5)->streams[1].data.bytes()[3] ^= 1;
  EXPECT_DEATH(write_all(kWriteFileRow), "changed without its change mark");
  // Marked, the same change is written.
  cat_item_touch(at(5));
  const Block kept = write_all(kWriteFileRow);
  cat_forget_written_items(cat_);
  EXPECT_EQ(kept.bytes, write_all(kWriteFileRow).bytes);
}

// A load keeps the block's order (items are otherwise linked newest
// first), so an unchanged catalogue is written as it was read, and what is
// linked afterwards still goes in front, found first.
TEST_F(KeptItemBytes, ALoadKeepsTheBlocksOrder) {
  // Parts a whole number of words long, as a reader takes them.
  for (CatalogueItem* i = cat_->items; i; i = i->next)
    if (i->streams[1].length % 4) set_bytes(&i->streams[1], "SELECT * FROM T1 WHERE a < 10000");
  for (uint32_t options : {kWriteFileRow, kWriteStations}) {
    const Block first = write_all(options);
    DatabaseCatalogue* loaded = nullptr;
    ASSERT_FALSE(cat_derive(nullptr, &loaded));
    ASSERT_FALSE(cat_load_chunks(loaded, {first.bytes.data(), static_cast<long>(first.bytes.size())}, options));
    std::vector<std::string> names, loaded_names;
    for (const CatalogueItem* i = cat_->items; i; i = i->next) names.push_back(i->item_name());
    for (const CatalogueItem* i = loaded->items; i; i = i->next) {
      loaded_names.push_back(i->item_name());
      // A later link stands earlier.
      if (i->next) { EXPECT_GT(i->linked_as, i->next->linked_as); }
    }
    EXPECT_EQ(loaded_names, names);
    FlexAnchor anchor;
    long length = 0;
    ASSERT_FALSE(cat_write_all_chunks(loaded, &anchor, &length, false, options));
    EXPECT_EQ(take_block(&anchor, length).bytes, first.bytes) << options;
    EXPECT_EQ(loaded->items_copied, static_cast<long>(names.size()));
    // An item of a number and name already there, linked after the load,
    // stands in front and is the one found.
    EXPECT_EQ(cat_find_item_by_name(loaded, "Query3"), cat_find_item_by_number(loaded, 0x10001 + 3));
    CatalogueItem* again = nullptr;
    ASSERT_FALSE(cat_item_new(&again));
    again->number = 0x10001 + 3;
    ASSERT_FALSE(cat_item_set_name(again, "Query3"));
    cat_item_link(loaded, again);
    EXPECT_EQ(loaded->items, again);
    EXPECT_EQ(cat_find_item_by_number(loaded, 0x10001 + 3), again);
    EXPECT_EQ(cat_find_item_by_name(loaded, "query3"), again);
    ASSERT_FALSE(cat_release(loaded, Err()));
  }
}

// Items read exactly as the writer writes them start marked, so the first
// write copies them on trust of the mark; an item whose record the writer
// would write otherwise (a part of an older form or of another layer, an
// empty stream, a name padded with other bytes) is checked whole first.
TEST_F(KeptItemBytes, ItemsReadAsWrittenStartMarked) {
  for (CatalogueItem* i = cat_->items; i; i = i->next)
    if (i->streams[1].length % 4) set_bytes(&i->streams[1], "SELECT * FROM T1 WHERE a < 10000");
  Block first = write_all(kWriteFileRow);
  // The records in block order (a load lists them the same way), each
  // changed as a case below says.
  std::vector<size_t> at;
  for (size_t p = 0; p + 8 <= first.bytes.size(); p += get_le32(first.bytes.data() + p + 4)) at.push_back(p);
  ASSERT_EQ(at.size(), 12u);
  auto part_at = [&](size_t record, uint32_t tag) -> uint8_t* {
    uint8_t* r = first.bytes.data() + at[record];
    const uint32_t header = get_le32(r + 12);
    for (uint32_t q = header; q + 8 <= get_le32(r + 4); q += get_le32(r + q + 4))
      if (get_le32(r + q) == tag) return r + q;
    return nullptr;
  };
  // Record 1: its option word's part given an unknown tag, passed over by
  // the reader (the item keeps its default option word).
  uint8_t* options_part = part_at(1, kChunkOptions);
  ASSERT_NE(options_part, nullptr);
  put_le32(options_part, 0x1017);
  // Record 2: a byte after its name's end.
  const size_t name_length = std::strlen(reinterpret_cast<const char*>(first.bytes.data() + at[2] + 32));
  ASSERT_NE((name_length + 1) % 4, 0u) << "the name is padded";
  first.bytes[at[2] + 32 + name_length + 1] = 'x';
  // Record 6: its sort order in the older form.
  uint8_t* sort = part_at(6, kChunkSortOrder);
  ASSERT_NE(sort, nullptr);
  put_le32(sort, kChunkOldSortOrder);
  DatabaseCatalogue* loaded = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &loaded));
  ASSERT_FALSE(
      cat_load_chunks(loaded, {first.bytes.data(), static_cast<long>(first.bytes.size())}, kWriteFileRow));
  std::vector<bool> marked;
  for (const CatalogueItem* i = loaded->items; i; i = i->next) marked.push_back(i->kept_current);
  std::vector<bool> expected(12, true);
  expected[1] = expected[2] = expected[6] = false;
  EXPECT_EQ(marked, expected);
  // The first write gives what a write afresh gives.
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(loaded, &anchor, &length, false, kWriteFileRow));
  const Block kept = take_block(&anchor, length);
  cat_forget_written_items(loaded);
  ASSERT_FALSE(cat_write_all_chunks(loaded, &anchor, &length, false, kWriteFileRow));
  EXPECT_EQ(kept.bytes, take_block(&anchor, length).bytes);
  ASSERT_FALSE(cat_release(loaded, Err()));
}

// An option part longer than its word (a damaged block: the reader takes
// the first word and passes over the rest) is not written back as read, so
// its item is not marked on loading: a save of the loaded catalogue gives
// the block written afresh, with the option part as the writer makes it.
TEST_F(KeptItemBytes, AnOptionPartWithWordsBehindItIsNotKept) {
  auto word = [](std::string* out, uint32_t w) {
    uint8_t b[4];
    put_le32(b, w);
    out->append(reinterpret_cast<const char*>(b), 4);
  };
  // Item 3 "Orders": the head words, the name padded to a word, origin and
  // revision, then an option part of 14 followed by two stray words.
  std::string record;
  for (uint32_t w : {3u, 48u, 0xFFFFFFFFu, 3u, 0u, 0u}) word(&record, w);
  record.append("Orders\0\0", 8);
  word(&record, 0);
  word(&record, 0);
  for (uint32_t w : {static_cast<uint32_t>(kChunkOptions), 20u, 14u, 0x11u, 0x22u}) word(&record, w);
  std::string block;
  word(&block, kChunkItem);
  word(&block, static_cast<uint32_t>(8 + record.size()));
  block += record;

  DatabaseCatalogue* loaded = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &loaded));
  ASSERT_FALSE(cat_load_chunks(loaded, {reinterpret_cast<const uint8_t*>(block.data()), static_cast<long>(block.size())},
                               kWriteFileRow));
  ASSERT_NE(loaded->items, nullptr);
  EXPECT_EQ(loaded->items->options, 14u);
  EXPECT_FALSE(loaded->items->kept_current);
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(loaded, &anchor, &length, false, kWriteFileRow));
  const Block saved = take_block(&anchor, length);
  cat_forget_written_items(loaded);
  ASSERT_FALSE(cat_write_all_chunks(loaded, &anchor, &length, false, kWriteFileRow));
  EXPECT_EQ(saved.bytes, take_block(&anchor, length).bytes);
  ASSERT_EQ(saved.bytes.size(), block.size() - 8);  // the stray words are gone
  ASSERT_FALSE(cat_release(loaded, Err()));
}

TEST_F(KeptItemBytes, WritesWithOtherOptionsDoNotMixUp) {
  const Block row = write_all(kWriteFileRow);
  const Block stations = write_all(kWriteStations);
  EXPECT_NE(row.bytes, stations.bytes);  // stations get revisions
  EXPECT_EQ(write_all(kWriteFileRow).bytes, row.bytes);
  EXPECT_EQ(write_all(kWriteStations).bytes, stations.bytes);
  // Only the items the filter admits are written, kept bytes or not.
  const Block tables_only = write_all(kWriteTables | kWriteUpdatable | kWriteNotUpdatable);
  EXPECT_TRUE(tables_only.bytes.empty());
}

// Field lists are edited where they stand (the design windows change a
// field's members one by one): a table's list in full follows its node's
// change mark, any other is checked against the field writer's own walk.
class KeptFieldLists : public KeptItemBytes {
 protected:
  void SetUp() override {
    KeptItemBytes::SetUp();
    for (int t = 0; t < 3; ++t) {
      int32_t n = -1;
      ASSERT_FALSE(cat_new_table(cat_, ("Table" + std::to_string(t)).c_str(), &n));
      TableDesc* table = cat_find_table(cat_, n);
      ASSERT_NE(table, nullptr);
      tables_[t] = table;
      for (int f = 0; f < 3; ++f) {
        FieldDesc* field = nullptr;
        ASSERT_FALSE(fieldlist_append_new(table, &field));
        ASSERT_FALSE(field_set_name(field, ("Field" + std::to_string(f)).c_str()));
        field->type = f == 1 ? kTypeInteger : kTypeText;
        field->id = 0x1000100 + 16 * t + f;
        if (f == 0) field->flags |= kFieldKey;
        if (f == 2) { ASSERT_FALSE(flex_set_string(&field->check, "Field2 <> ''")); }
      }
    }
    // A query's own field list, its fields showing fields of Table1.
    CatalogueItem* q = query_ = cat_find_item_by_number(cat_, 0x10001 + 11);
    ASSERT_NE(q, nullptr);
    ASSERT_FALSE(fieldlist_new(&q->fields));
    for (FieldDesc* from = tables_[1]->fields; from; from = from->next) {
      FieldDesc* field = nullptr;
      ASSERT_FALSE(fieldlist_append_new(q->fields, &field));
      field->source = from;
      field->id = from->id + 1;
    }
    ASSERT_FALSE(field_set_name(q->fields->fields, "Shown"));
  }

 public:
  FieldDesc* field(int t, int f) {
    FieldDesc* x = tables_[t]->fields;
    while (x && f-- > 0) x = x->next;
    return x;
  }
  // The same, marked as about to change where it stands (as every path
  // that changes a field in place marks it).
  FieldDesc* touched(int t, int f) {
    FieldDesc* x = field(t, f);
    field_touch(x);
    return x;
  }
  CatalogueItem* table_item(int t) { return cat_find_item_by_number(cat_, tables_[t]->table_number); }
  TableDesc* tables_[3] = {};
  CatalogueItem* query_ = nullptr;
};

TEST_F(KeptFieldLists, EveryFieldEditGivesTheBlockWrittenAfresh) {
  struct Edit {
    const char* what;
    std::function<void(KeptFieldLists*)> apply;
  };
  const Edit edits[] = {
      {"nothing", [](KeptFieldLists*) {}},
      {"a name", [](KeptFieldLists* t) { EXPECT_FALSE(field_set_name(t->touched(0, 1), "Reference")); }},
      {"a name byte in place", [](KeptFieldLists* t) { t->touched(2, 2)->name.bytes()[0] = 'f'; }},
      {"a type", [](KeptFieldLists* t) { t->touched(1, 1)->type = kTypeReal; }},
      {"a flag", [](KeptFieldLists* t) { t->touched(2, 0)->flags ^= kFieldDescending; }},
      {"an id", [](KeptFieldLists* t) { t->touched(0, 2)->id += 7; }},
      {"a constraint", [](KeptFieldLists* t) { t->touched(1, 0)->constraint = 0x30001; }},
      {"the third ident", [](KeptFieldLists* t) { t->touched(2, 1)->ident3 = 4; }},
      {"an expression", [](KeptFieldLists* t) { EXPECT_FALSE(flex_set_string(&t->touched(0, 1)->expression, "1+2")); }},
      {"a check dropped", [](KeptFieldLists* t) { EXPECT_FALSE(flex_free(&t->touched(1, 2)->check)); }},
      {"the third text", [](KeptFieldLists* t) { EXPECT_FALSE(flex_set_string(&t->touched(2, 2)->text3, "x")); }},
      {"a display format's places", [](KeptFieldLists* t) { t->touched(0, 1)->format.places = 2; }},
      {"a display format's prefix", [](KeptFieldLists* t) { t->touched(1, 1)->format.prefix[0] = '$'; }},
      {"a field appended",
       [](KeptFieldLists* t) {
         FieldDesc* f = nullptr;
         EXPECT_FALSE(fieldlist_append_new(t->tables_[2], &f));
         EXPECT_FALSE(field_set_name(f, "Added"));
       }},
      {"the first field deleted", [](KeptFieldLists* t) { field_delete(t->touched(0, 0)); }},
      {"the last field deleted", [](KeptFieldLists* t) { field_delete(t->touched(2, 2)); }},
      {"two fields swapped",
       [](KeptFieldLists* t) {
         TableDesc* table = t->tables_[1];
         FieldDesc* a = table->fields;
         FieldDesc* b = a->next;
         fieldlist_touch(table);
         a->next = b->next;
         b->next = a;
         table->fields = b;
       }},
      {"a field the query's fields show renamed",
       [](KeptFieldLists* t) { EXPECT_FALSE(field_set_name(t->touched(1, 2), "Seen")); }},
      {"a field the query's fields show retyped", [](KeptFieldLists* t) { t->touched(1, 1)->type = kTypeDate; }},
      {"the query's own field renamed",
       [](KeptFieldLists* t) { EXPECT_FALSE(field_set_name(t->query_->fields->fields, "Also shown")); }},
      {"a table renamed",
       [](KeptFieldLists* t) {
         CatalogueItem* i = t->table_item(0);
         ASSERT_NE(i, nullptr);
         EXPECT_FALSE(cat_item_set_name(i, "Renamed"));
       }},
  };
  const uint32_t with_tables = kWriteFileRow | kWriteTableFields;
  for (uint32_t options : {with_tables, with_tables & ~kWriteFullFields, kWriteStations,
                           kWriteStations | kWriteItemFields}) {
    for (const Edit& edit : edits) {
      TearDown();
      SetUp();
      write_all(options);
      edit.apply(this);
      const Block kept = write_all(options);
      cat_forget_written_items(cat_);
      const Block afresh = write_all(options);
      EXPECT_EQ(kept.bytes, afresh.bytes) << edit.what << ", options " << options;
      EXPECT_EQ(write_all(options).bytes, afresh.bytes) << edit.what;
    }
  }
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// Two live items of one table number (an older copy still open beside the
// new one) both write the table's list: the first to be written after an
// edit marks the list again, and the second must not take that mark for
// the one its own bytes were made under.
TEST_F(KeptFieldLists, TwoItemsOfOneTableEachFollowTheEdit) {
  const uint32_t options = kWriteFileRow | kWriteTableFields;
  add_item(tables_[1]->table_number, "Table1");
  write_all(options);
  EXPECT_NE(tables_[1]->fields_mark, 0u);
  write_all(options);
  const long copied = cat_->items_copied;  // what an unchanged catalogue copies
  EXPECT_GE(copied, 5);
  EXPECT_FALSE(field_set_name(field(1, 1), "Changed"));
  EXPECT_EQ(tables_[1]->fields_mark, 0u);
  const Block kept = write_all(options);
  cat_forget_written_items(cat_);
  EXPECT_EQ(kept.bytes, write_all(options).bytes);
  // Unchanged since, the items are copied as before the edit.
  const Block again = write_all(options);
  EXPECT_EQ(again.bytes, kept.bytes);
  EXPECT_EQ(cat_->items_copied, copied);
}

}  // namespace QB_FILE_NS
