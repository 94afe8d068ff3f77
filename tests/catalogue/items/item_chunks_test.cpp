/*
 * Checks that catalogue items survive being written to a chunk block and read back, and what
 * reading does to items already in a catalogue: refresh, replace, keep or drop. Most tests write
 * cat_ through the fixture's helpers and read the block either into a second catalogue or back
 * over cat_. Damaged and older layouts are built word by word, as the writer would not produce
 * them. The symbol list tests cover items both without a compiler and with a small substitute put
 * into the shared catalogue services.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/db_error.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

// Owns the second catalogues made by read_into_fresh, so a test may use their items until it ends
// without releasing anything itself.
class ItemChunks : public CatalogueTest {
 protected:
  // Uses EXPECT because gtest's fatal assertions only work in functions returning void. After a
  // failed write the test therefore goes on with whatever block it got.
  Block write_all(uint32_t options, bool header_only = false) {
    FlexAnchor anchor;
    long length = 0;
    EXPECT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, header_only, options));
    return take_block(&anchor, length);
  }

  Block write_one(CatalogueItem* item, uint32_t options, bool header_only = false) {
    FlexAnchor anchor;
    long length = 0;
    EXPECT_FALSE(cat_write_chunks(cat_, &anchor, &length, item, header_only, false, options));
    return take_block(&anchor, length);
  }

  // Reads the block into a second, empty catalogue.
  DatabaseCatalogue* read_into_fresh(const Block& b) {
    DatabaseCatalogue* other = nullptr;
    EXPECT_FALSE(cat_derive(nullptr, &other));
    EXPECT_FALSE(cat_item_read_chunks(other, b.span(), nullptr, false));
    // Recorded even when the read above failed, so TearDown still releases the catalogue.
    others_.push_back(other);
    return other;
  }

  void TearDown() override {
    // The derived catalogues go first, while everything the base fixture set up is still there.
    for (DatabaseCatalogue* c : others_) EXPECT_FALSE(cat_release(c, Err()));
    CatalogueTest::TearDown();
  }

  // A query with every part this layer keeps itself.
  CatalogueItem* full_query() {
    CatalogueItem* q = add_item(0x10005, "Big orders", kItemUnique);
    q->index_slot = 23;
    q->table = 4;
    q->kind = 1;
    q->options = 0x1234;
    q->origin = 0x10001;
    q->revision = 7;
    // The bytes form one empty chunk, tag 0x1003 with size 8. The length is given because the text
    // holds zero bytes that would otherwise cut it short.
    set_bytes(&q->streams[0], std::string("\x03\x10\0\0\x08\0\0\0", 8));
    // Twelve characters here and sixteen in the definition fill whole words, so no padding blurs
    // the exact comparisons after a round trip.
    set_bytes(&q->streams[1], "stream one..");
    set_bytes(&q->definition, "definition block");
    return q;
  }

  std::vector<DatabaseCatalogue*> others_;
};

// Gives an empty string both for a null item and for a null name, so a test that expects an
// unnamed item has to check separately that the item exists.
std::string name_of(const CatalogueItem* i) { return i && i->item_name() ? i->item_name() : ""; }


TEST_F(ItemChunks, AnItemWithAnEmptyNameHasHeaderLength44) {
  CatalogueItem* item = add_item(0x10001, nullptr);
  // The length is 32 bytes before the name, the name with its zero rounded up to words, then 8 for
  // origin and revision. An empty name gives 32 + 4 + 8 = 44; "Orders" needs 7 bytes, rounded to
  // 8, which gives 48.
  EXPECT_EQ(item_header_length(nullptr), 44);
  EXPECT_EQ(item_header_length("Orders"), 48);
  Block b = write_one(item, 0, true);
  ASSERT_EQ(b.bytes.size(), 44u);
  EXPECT_EQ(b.word(0), kChunkItem);
  EXPECT_EQ(b.word(4), 44u);
  EXPECT_EQ(b.word(8), 0x10001u);
  // Offset 4 holds the size of the whole item and offset 12 that of its header. They agree here
  // only because no parts follow.
  EXPECT_EQ(b.word(12), 44u);
  EXPECT_EQ(b.word(16), 0xFFFFFFFFu);  // no index slot
  EXPECT_EQ(b.word(32), 0u);           // the empty name's word
  EXPECT_EQ(b.word(36), 0xFFFFFFFFu);  // no origin
  EXPECT_EQ(b.word(40), 0u);
}

TEST_F(ItemChunks, WholeItemsRoundTrip) {
  full_query();
  Block b = write_all(kWriteStations);
  DatabaseCatalogue* other = read_into_fresh(b);
  CatalogueItem* r = cat_find_item_by_number(other, 0x10005);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name_of(r), "Big orders");
  EXPECT_EQ(r->index_slot, 23);
  EXPECT_EQ(r->table, 4);
  EXPECT_EQ(r->kind, 1);
  EXPECT_EQ(r->options, 0x1234u);
  EXPECT_EQ(r->origin, 0x10001);
  EXPECT_EQ(r->revision, 7);
  EXPECT_EQ(r->flags, kItemUnique | kItemNotUpdatable);  // stream 0 is not empty: not updatable
  EXPECT_EQ(bytes_of(r->streams[0]), std::string("\x03\x10\0\0\x08\0\0\0", 8));
  EXPECT_EQ(bytes_of(r->streams[1]), "stream one..");
  EXPECT_EQ(bytes_of(r->definition), "definition block");
  EXPECT_EQ(r->catalogue, other);
  EXPECT_EQ(r->live, 1);
  // Reading moves the counter past the number it met, so a new query cannot be given 0x10005
  // again.
  EXPECT_GT(other->next_query_number, 0x10005);

  // Written again, the block is the same.
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(other, &anchor, &length, false, kWriteStations));
  // Comparing whole blocks also catches a value that was read but that the checks above do not
  // look at.
  EXPECT_EQ(take_block(&anchor, length).bytes, b.bytes);
}

TEST_F(ItemChunks, StoredOnlyWritingSkipsBit11AndWritesRevisionZero) {
  CatalogueItem* kept = add_item(0x10001, "Kept");
  // A non-zero revision in the source, so that the zero found after reading must come from the way
  // the block was written.
  kept->revision = 9;
  add_item(0x10002, "Not stored", kItemNotStored);
  Block b = write_all(kWriteFileRow);
  DatabaseCatalogue* other = read_into_fresh(b);
  EXPECT_EQ(cat_find_item_by_number(other, 0x10002), nullptr);
  ASSERT_NE(cat_find_item_by_number(other, 0x10001), nullptr);
  EXPECT_EQ(cat_find_item_by_number(other, 0x10001)->revision, 0);
}

TEST_F(ItemChunks, TheOptionFilterSelectsByClassAndUpdatability) {
  add_item(3, "Table3");
  CatalogueItem* search = add_item(0x10001, "Search");
  // A non-empty first stream makes a query not updatable, and eight zero bytes are enough for
  // that.
  set_bytes(&search->streams[0], std::string(8, '\0'));
  add_item(0x10002, "Plain");
  add_item(0x60001, "Temporary");
  // The results show two pairs of bits: 0x1 updatable and 0x2 not updatable, 0x4 tables and 0x8
  // queries. An item needs a match in both pairs, so 0x2 | 0x8 picks only the search, and 0x2 |
  // 0x4 picks nothing as the one table is updatable. The item numbered 0x60001 stays out even with
  // all four bits set.
  struct Case {
    uint32_t options;
    std::vector<int32_t> numbers;
  } cases[] = {
      {0xF, {3, 0x10001, 0x10002}},
      {0x1 | 0x4, {3}},
      {0x1 | 0x8, {0x10002}},
      {0x2 | 0x8, {0x10001}},
      {0x2 | 0x4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    DatabaseCatalogue* other = read_into_fresh(write_all(c.options, true));
    std::vector<int32_t> numbers;
    for (CatalogueItem* i = other->items; i; i = i->next) numbers.push_back(i->number);
    // Sorted because the order of the list depends on how items are inserted, which is not what
    // this test is about.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST_F(ItemChunks, AnEmptyStreamWritesNoChunkAndReadingLeavesTheStream) {
  // For "Q" the header is 44 bytes, and the option chunk adds its 8-byte head and one word, 56 in
  // all.
  CatalogueItem* item = add_item(0x10001, "Q");
  Block b = write_one(item, 0);
  // Header, then only the option word.
  EXPECT_EQ(b.bytes.size(), static_cast<size_t>(item_header_length("Q") + 12));
  EXPECT_EQ(b.word(item_header_length("Q")), kChunkOptions);

  // Set after the block was written, so the block says nothing about stream 1. A missing chunk
  // means leave alone, not clear.
  set_bytes(&item->streams[1], "kept");
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
  EXPECT_EQ(bytes_of(item->streams[1]), "kept");
}

TEST_F(ItemChunks, ReadingABlockTwiceGivesTheSameItems) {
  full_query();
  add_item(0x10006, "Other");
  add_item(3, "Customers");
  Block b = write_all(kWriteStations);
  DatabaseCatalogue* other = read_into_fresh(b);
  // The second read has to match the items by number; were they appended instead, the count below
  // would be 6.
  ASSERT_FALSE(cat_item_read_chunks(other, b.span(), nullptr, false));
  int count = 0;
  for (CatalogueItem* i = other->items; i; i = i->next) ++count;
  EXPECT_EQ(count, 3);
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(other, &anchor, &length, false, kWriteStations));
  DatabaseCatalogue* third = read_into_fresh(take_block(&anchor, length));
  // Walks the source catalogue and not the third one, so that an item lost on either trip is
  // noticed.
  for (CatalogueItem* i = cat_->items; i; i = i->next) {
    CatalogueItem* same = cat_find_item_by_number(third, i->number);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(name_of(same), name_of(i));
  }
}

TEST_F(ItemChunks, AChangedItemSurvivesARead) {
  CatalogueItem* q = add_item(0x10001, "Stored");
  Block b = write_all(kWriteStations);
  ASSERT_FALSE(cat_item_set_name(q, "Edited here"));
  // The flag is what protects the item. Without it the read would refresh the item and bring back
  // the name "Stored".
  q->flags |= kItemChanged;
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
  EXPECT_EQ(name_of(cat_find_item_by_number(cat_, 0x10001)), "Edited here");
  EXPECT_EQ(live_count(), 1);
}

TEST_F(ItemChunks, AnUnchangedItemIsRefreshedInPlace) {
  CatalogueItem* q = add_item(0x10001, "Old");
  CatalogueItem* source = add_item(0x10002, "New");
  source->kind = 4;
  Block b = write_one(source, 0);
  // Offset 8 is the number's low byte, since words are little-endian, so 0x10002 becomes 0x10001
  // with one byte changed.
  b.bytes[8] = 0x01;  // renumber the written item to 0x10001
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
  // The same object must carry the new content, because pointers to an item stay in use across a
  // refresh.
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10001), q);
  EXPECT_EQ(name_of(q), "New");
  EXPECT_EQ(q->kind, 4);
}

TEST_F(ItemChunks, AnItemInUseWithAnOlderRevisionIsReplaced) {
  CatalogueItem* q = add_item(0x10001, "In use");
  q->open_refs = 1;
  // An item in use that is behind the block's revision 2 is replaced by a new object, whereas one
  // not in use would be refreshed in place.
  q->revision = 1;
  CatalogueItem* newer = nullptr;
  // Built outside the catalogue, so that cat_ holds only the old item under 0x10001 when the block
  // is read.
  ASSERT_FALSE(cat_item_new(&newer));
  newer->number = 0x10001;
  newer->revision = 2;
  ASSERT_FALSE(cat_item_set_name(newer, "Newer"));
  Block b = write_one(newer, 0);
  ASSERT_FALSE(cat_item_free(newer, Err()));

  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
  CatalogueItem* now = cat_find_item_by_number(cat_, 0x10001);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, q);
  EXPECT_EQ(name_of(now), "Newer");
  // The old one waits, hidden, in the removed list until its last user goes.
  EXPECT_EQ(cat_->removed, q);
  EXPECT_TRUE(q->flags & kItemHidden);
  EXPECT_EQ(q->live, 0);
}

// An item in use at the block's revision: its model (built from its
// definition) and its result fields are what its users hold.  The same
// definition refreshes the rest in place and keeps them; another replaces
// the item, the old one keeping them until its last release; an item not in
// use takes the block's definition and builds its model again when asked.
TEST_F(ItemChunks, AnItemInUseAtTheSameRevisionKeepsWhatItsUsersHold) {
  struct Case {
    const char* what;
    int open_refs;
    const char* definition;  // the block's
    bool replaced;
    bool model_kept;
  };
  const Case cases[] = {
      {"in use, same definition", 1, "definition A", false, true},
      {"in use, another definition", 2, "definition B", true, true},
      {"not in use, another definition", 0, "definition B", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueItem* q = add_item(0x10001, "Shown");
    q->revision = 3;
    set_bytes(&q->definition, "definition A");
    ASSERT_FALSE(fieldlist_new(&q->result_fields));
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(q->result_fields, &f));
    ASSERT_FALSE(field_set_name(f, "Total"));
    // Kept aside so that the check after the read can tell the same list from a new one with equal
    // content.
    TableDesc* shown = q->result_fields;
    QueryModel* model = nullptr;
    ASSERT_FALSE(query_model_new(cat_, q, &model));
    q->model = model;

    CatalogueItem* source = nullptr;
    ASSERT_FALSE(cat_item_copy(&source, q));
    // Equal to the item's own revision, so that only the definition and the open count decide
    // between refreshing and replacing.
    source->revision = 3;
    ASSERT_FALSE(cat_item_set_name(source, "Renamed"));
    set_bytes(&source->definition, c.definition);
    ASSERT_FALSE(fieldlist_new(&source->result_fields));
    ASSERT_FALSE(fieldlist_append_new(source->result_fields, &f));
    // Differs from "Total" in the item, so the name found later tells whose result list survived.
    ASSERT_FALSE(field_set_name(f, "Sum"));
    source->open_refs = 1;  // a result list is written for an open query
    Block b = write_one(source, kWriteItemFields);
    // Set back once the block is written, before the item is freed, as the reference stood for no
    // real user.
    source->open_refs = 0;
    ASSERT_FALSE(cat_item_free(source, Err()));

    q->open_refs = c.open_refs;
    ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
    CatalogueItem* now = cat_find_item_by_number(cat_, 0x10001);
    ASSERT_NE(now, nullptr);
    // Replaced means that the number now leads to a different object, while q itself is still
    // valid and held by its users.
    EXPECT_EQ(now != q, c.replaced);
    EXPECT_EQ(name_of(now), "Renamed");
    EXPECT_EQ(bytes_of(now->definition), c.definition);
    if (c.model_kept) {
      // Touched, so that a freed model or list shows under the sanitizer.
      ASSERT_EQ(q->model, model);
      EXPECT_EQ(model->item, q);
      ASSERT_EQ(q->result_fields, shown);
      EXPECT_STREQ(field_name(shown->fields), "Total");
      EXPECT_EQ(bytes_of(q->definition), "definition A");
    } else {
      // Reached only when the item was not in use: it stays the same object, loses the model built
      // from the old definition and takes over the block's result list.
      EXPECT_EQ(q->model, nullptr);
      ASSERT_NE(q->result_fields, nullptr);
      EXPECT_STREQ(field_name(q->result_fields->fields), "Sum");
    }
    if (c.replaced) {
      EXPECT_EQ(now->model, nullptr);
    }
    // The users let go.
    q->open_refs = 0;
    if (c.replaced) {
      EXPECT_EQ(cat_->removed, q);
      EXPECT_FALSE(cat_query_discard(q, Err()));
    }
    EXPECT_FALSE(cat_query_discard(now, Err()));
    // Each case adds 0x10001 afresh, so an item left behind here would spoil the next one.
    EXPECT_EQ(cat_find_item_by_number_any(cat_, 0x10001), nullptr);
  }
}

TEST_F(ItemChunks, ABlockOfOtherChunksHasNoItems) {
  Bytes b;
  // Chunks with other tags are stepped over by their size, so items can share a block with them.
  b.word(0x2003).word(12).word(0);
  b.word(0x100D).word(8);
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), nullptr, false));
  EXPECT_EQ(live_count(), 0);
}

TEST_F(ItemChunks, OlderHeadersWithoutOriginOrRevision) {
  Bytes short_header;
  // Both headers are 40 bytes long, so the length alone cannot tell them apart. Here the name
  // takes 8 bytes and reaches the end of the header; in the next one it takes 4, which leaves one
  // word for the origin. The reader must work out what follows from where the padded name ends.
  short_header.word(kChunkItem).word(40).word(0x10003).word(40).word(0xFFFFFFFF).word(3).word(0).word(0).text("Abcdef");
  Bytes origin_only;
  origin_only.word(kChunkItem).word(40).word(0x10004).word(40).word(0xFFFFFFFF).word(3).word(0).word(0).text("Ab")
      .word(0x10001);
  ASSERT_FALSE(cat_item_read_chunks(cat_, short_header.span(), nullptr, false));
  ASSERT_FALSE(cat_item_read_chunks(cat_, origin_only.span(), nullptr, false));
  CatalogueItem* a = cat_find_item_by_number(cat_, 0x10003);
  CatalogueItem* b = cat_find_item_by_number(cat_, 0x10004);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(name_of(a), "Abcdef");
  // The values that stand for absent words: -1 for no origin and 0 for the revision.
  EXPECT_EQ(a->origin, -1);
  EXPECT_EQ(a->revision, 0);
  EXPECT_EQ(b->origin, 0x10001);
  EXPECT_EQ(b->revision, 0);
}

TEST_F(ItemChunks, ADamagedItemLeavesTheCatalogueItemAsItWas) {
  CatalogueItem* q = add_item(0x10002, "Original");
  set_bytes(&q->streams[1], "original stream");

  // A good item, then one whose part runs past the item.
  CatalogueItem* good = nullptr;
  // Never linked into cat_, so finding 0x10001 there at the end proves that the read added it.
  ASSERT_FALSE(cat_item_new(&good));
  good->number = 0x10001;
  ASSERT_FALSE(cat_item_set_name(good, "Good"));
  Block first = write_one(good, 0);
  ASSERT_FALSE(cat_item_free(good, Err()));
  Bytes bad;
  bad.raw(first.bytes);
  // The header is sound: 32 bytes, 8 for the name and 8 for origin and revision make 48. Only the
  // stream part is wrong, claiming 400 bytes where 12 are left.
  bad.word(kChunkItem).word(60).word(0x10002).word(48).word(0xFFFFFFFF).word(3).word(0).word(0).text("Damaged")
      .word(0xFFFFFFFF).word(0).word(kChunkStream1).word(400).word(0);

  Err e = cat_item_read_chunks(cat_, bad.span(), nullptr, false);
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), kDbErrBadFile);
  // The new name was readable before the bad part was met, so an item's parts must all be accepted
  // before anything is applied to the existing item.
  EXPECT_EQ(name_of(q), "Original");
  EXPECT_EQ(bytes_of(q->streams[1]), "original stream");
  EXPECT_NE(cat_find_item_by_number(cat_, 0x10001), nullptr);  // read before the damage
}

TEST_F(ItemChunks, DamagedHeadersAreErrors) {
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  cases.push_back({"header length past the item",
                   Bytes().word(kChunkItem).word(40).word(1).word(80).word(0).word(0).word(0).word(0).word(0).word(0)});
  // A header of 32 bytes ends just where the name would begin, leaving no room even for its
  // terminator.
  cases.push_back({"header length below a name",
                   Bytes().word(kChunkItem).word(40).word(1).word(32).word(0).word(0).word(0).word(0).word(0).word(0)});
  // The eight letters fill the name area up to the end of the header without a zero.
  cases.push_back({"unterminated name",
                   Bytes().word(kChunkItem).word(40).word(1).word(40).word(0).word(0).word(0).word(0).raw(
                       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})});
  cases.push_back({"item too short for its words", Bytes().word(kChunkItem).word(16).word(1).word(40)});
  // The header is valid at 36 bytes, with an empty name and neither origin nor revision. The fault
  // is in the part: its size of 8 is only the head, without the option word.
  cases.push_back({"option part without its word",
                   Bytes().word(kChunkItem).word(44).word(0x10001).word(36).word(0).word(0).word(0).word(0).word(0)
                       .word(kChunkOptions).word(8)});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Err e = cat_item_read_chunks(cat_, c.block.span(), nullptr, false);
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), kDbErrBadFile);
    // The cases share one catalogue, so this also shows that none of the earlier ones left an item
    // behind.
    EXPECT_EQ(live_count(), 0);
  }
}

// A block the reader takes must write back into one it takes again.  The
// writer pads names to words of the block, so an item that a misaligned
// chunk pushed off the word grid came back with a short name area and a
// header length that no longer matched: the whole catalogue was lost.
// Chunks off the grid are damage and are refused where they are read.
TEST_F(ItemChunks, ChunksOffTheWordGridAreDamage) {
  // Makes a full 44-byte header with the size left at 0 for close to fill in. The header length is
  // a parameter so that a case can state a false one.
  auto item = [](int32_t number, uint32_t header) {
    return Bytes().word(kChunkItem).word(0).word(static_cast<uint32_t>(number)).word(header).word(0xFFFFFFFF)
        .word(3).word(0).word(0).word(0).word(0xFFFFFFFF).word(0);
  };
  // Takes the block by value and returns it with its size at offset 4, which is known only after
  // all parts have been added.
  auto close = [](Bytes b) {
    b.set_word(4, static_cast<uint32_t>(b.size()));
    return b;
  };
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  // The input a long fuzz run found, reduced: a plain item, then one whose
  // one-byte stream gives its part (and so the item) an odd size.
  Bytes found = close(item(0x10001, 44));
  // The stream part is 8 + 1 = 9 bytes, which makes the item 44 + 9 = 53, so a chunk after it
  // would start off a word.
  found.raw(close(item(0x10002, 44).word(kChunkStream0).word(9).raw({'A'})).data());
  cases.push_back({"odd stream part", found});
  // A part whose tag means nothing to the reader is still checked, because the option chunk behind
  // it would start at byte 53.
  cases.push_back({"odd part of an unknown tag",
                   close(item(0x10002, 44).word(0x104D).word(9).raw({0}).word(kChunkOptions).word(12).word(5))});
  // The odd size sits one level down: the field takes 8 + 20 + 5 = 33 bytes and the list around it
  // 8 + 33 = 41.
  cases.push_back({"odd field entry", close(item(0x10002, 44).word(kChunkFieldList).word(41).word(kChunkField)
                                                .word(33).word(1).word(0).word(1).word(0).word(0)
                                                .raw({'A', 0, 0, 0, 0}))});
  // A revision cut to two bytes: the parts would start off a word.
  Bytes off_header = item(0x10002, 42);
  off_header.data().resize(42);
  off_header.word(kChunkOptions).word(12).word(5);
  cases.push_back({"header length off a word", close(off_header)});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Err e = cat_item_read_chunks(cat_, c.block.span(), nullptr, false);
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), kDbErrBadFile);
    // Only the second number is looked up, because the first case starts with a sound 0x10001 that
    // may well have been read.
    EXPECT_EQ(cat_find_item_by_number(cat_, 0x10002), nullptr);
  }
}

TEST_F(ItemChunks, ReadingOneItemGivesAnUnlinkedItem) {
  full_query();
  add_item(0x10006, "Second");
  Block b = write_all(kWriteStations);
  CatalogueItem* one = nullptr;
  // With a target pointer the reader hands out a single item and leaves the catalogue's list as it
  // is. The caller owns that item and has to free it.
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), &one, false));
  ASSERT_NE(one, nullptr);
  // The item knows its catalogue although it is not in the list, so this pointer is no proof of
  // being linked.
  EXPECT_EQ(one->catalogue, cat_);
  EXPECT_EQ(one->live, 0);
  EXPECT_EQ(one->number, 0x10006);  // the first in the block: the list is written head first
  EXPECT_EQ(live_count(), 2);
  EXPECT_FALSE(cat_item_free(one, Err()));
}

TEST_F(ItemChunks, TableFieldListsGoIntoTheTableList) {
  TableDesc* t = nullptr;
  ASSERT_FALSE(fieldlist_new(&t));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &f));
  ASSERT_FALSE(field_set_name(f, "Name"));
  f->type = kTypeText;
  cat_table_insert(t, cat_, 3, true);
  // The item gets no field list of its own. The one in the block comes from the table list,
  // matched by the number 3.
  add_item(3, "Customers");
  Block b = write_all(kWriteFileRow | kWriteTableFields);

  DatabaseCatalogue* other = read_into_fresh(b);
  TableDesc* read = cat_find_table(other, 3);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->real_table, 1u);
  ASSERT_NE(read->fields, nullptr);
  EXPECT_STREQ(field_name(read->fields), "Name");
  EXPECT_EQ(cat_find_item_by_number(other, 3)->fields, nullptr);  // not kept

  // Read again: still one node for table 3, and kept this time.
  ASSERT_FALSE(cat_item_read_chunks(other, b.span(), nullptr, true));
  int nodes = 0;
  for (TableDesc* n = other->tables; n; n = n->catalogue_link) ++nodes;
  EXPECT_EQ(nodes, 1);
  EXPECT_EQ(cat_find_item_by_number(other, 3)->fields, cat_find_table(other, 3));
}

TEST_F(ItemChunks, ItemFieldListsAndResultFields) {
  CatalogueItem* q = add_item(0x10001, "Q");
  ASSERT_FALSE(fieldlist_new(&q->fields));
  ASSERT_FALSE(fieldlist_new(&q->result_fields));
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(q->result_fields, &f));
  ASSERT_FALSE(field_set_name(f, "Total"));
  // Result fields are written only for a query that is open, so the count has to be non-zero
  // during the write.
  q->open_refs = 1;
  Block b = write_one(q, kWriteItemFields, true);  // header only: 0x1014 still goes
  q->open_refs = 0;
  CatalogueItem* one = nullptr;
  // Read as a separate item, so that the result list checked below cannot be the one q already
  // had.
  ASSERT_FALSE(cat_item_read_chunks(cat_, b.span(), &one, false));
  ASSERT_NE(one->result_fields, nullptr);
  EXPECT_STREQ(field_name(one->result_fields->fields), "Total");
  EXPECT_EQ(one->fields, nullptr);
  EXPECT_FALSE(cat_item_free(one, Err()));
}

TEST_F(ItemChunks, ReloadDropsWhatTheBlockNoLongerHolds) {
  add_item(0x10001, "Stays");
  // Written while only 0x10001 exists. The two items added next are both missing from the block
  // and differ in the changed flag, which alone decides which of them goes.
  Block b = write_all(kWriteStations);
  add_item(0x10002, "Gone");
  CatalogueItem* edited = add_item(0x10003, "Edited", kItemChanged);
  ASSERT_FALSE(cat_reload_chunks(cat_, b.span(), 0xF));
  EXPECT_NE(cat_find_item_by_number(cat_, 0x10001), nullptr);
  EXPECT_EQ(cat_find_item_by_number_any(cat_, 0x10002), nullptr);
  EXPECT_EQ(cat_find_item_by_number(cat_, 0x10003), edited);  // changed here: kept
  // The mark belongs to one reload; on a kept item it would otherwise carry over into the next.
  for (CatalogueItem* i = cat_->items; i; i = i->next) EXPECT_FALSE(i->flags & kItemReloadMark);
}

TEST_F(ItemChunks, AReloadThatFailsDropsNothing) {
  add_item(0x10001, "One");
  add_item(0x10002, "Two");
  Bytes damaged;
  // A size of 4 is less than the head itself, so reading stops at once. Neither item was seen in
  // the block, so dropping unseen items after a failure would empty the catalogue.
  damaged.word(kChunkItem).word(4);
  EXPECT_TRUE(cat_reload_chunks(cat_, damaged.span(), 0xF).is_error());
  EXPECT_EQ(live_count(), 2);
  for (CatalogueItem* i = cat_->items; i; i = i->next) EXPECT_FALSE(i->flags & kItemReloadMark);
}

TEST_F(ItemChunks, ReadingRaisesTheNumberCounters) {
  add_item(0x10010, "Q");
  add_item(0x30005, "Unique");
  add_item(0x40007, "Join");
  add_item(0x10000003, "Alias");
  DatabaseCatalogue* other = read_into_fresh(write_all(kWriteStations));
  // Each number range has its own counter, which ends one past the number read from that range.
  EXPECT_EQ(other->next_query_number, 0x10011);
  EXPECT_EQ(other->next_unique_number, 0x30006);
  EXPECT_EQ(other->next_join_number, 0x40008);
  EXPECT_EQ(other->next_alias_number, 0x10000004);
  // No item of this range is in the block, so its counter keeps its starting value.
  EXPECT_EQ(other->next_temp_number, 0x60000);
}

// --- Symbol lists ---------------------------------------------------------------

}  // namespace QB_FILE_NS

// A symbol list as a stand-in compiler might keep it: its stored bytes.
struct SymbolList {
  std::string bytes;
  uint32_t tag = 0;
};

namespace QB_FILE_NS {

// Puts substitute symbol list functions into the shared services for the length of one test. They
// keep the payload and its tag as they are, so a test can see exactly what was passed.
class WithSymbolLists : public ItemChunks {
 protected:
  void SetUp() override {
    // Copied before any change, since catalogue_services returns a reference to the one shared
    // record.
    saved_ = catalogue_services();
    CatalogueServices& s = catalogue_services();
    s.symlist_read = [](SymbolList** list, ChunkSpan payload, uint32_t tag, const char*) {
      *list = new SymbolList{std::string(reinterpret_cast<const char*>(payload.data), payload.length), tag};
      return Err();
    };
    s.symlist_write = [](const SymbolList* list, ChunkWriter* w) {
      w->put_bytes(list->bytes.data(), static_cast<long>(list->bytes.size()));
      return Err();
    };
    // Hands the pending error back unchanged, so freeing a list during cleanup does not hide the
    // failure that led to it.
    s.symlist_free = [](SymbolList** list, Err pending) {
      delete *list;
      *list = nullptr;
      return pending;
    };
    ItemChunks::SetUp();
  }
  void TearDown() override {
    // The catalogue must go first: its items still hold lists that only the substitute
    // symlist_free can delete. Restoring the services earlier would leave those lists to the wrong
    // function.
    ItemChunks::TearDown();
    catalogue_services() = saved_;
  }
  CatalogueServices saved_;
};


TEST_F(ItemChunks, WithoutTheCompilerSymbolListsAreKeptAsTheyWereStored) {
  Bytes item;
  item.word(kChunkItem).word(0).word(0x10001).word(44).word(0xFFFFFFFF).word(3).word(0).word(0).word(0)
      .word(0xFFFFFFFF).word(0);
  // The sort order stands before the columns here, the reverse of the order in which the writer
  // puts them out.
  item.word(kChunkOldSortOrder).word(16).word(0x11).word(0x22);
  item.word(kChunkColumns).word(12).word(0x33);
  item.set_word(4, static_cast<uint32_t>(item.size()));
  ASSERT_FALSE(cat_item_read_chunks(cat_, item.span(), nullptr, false));
  CatalogueItem* q = cat_find_item_by_number(cat_, 0x10001);
  ASSERT_NE(q, nullptr);
  // The tag is stored with the bytes, so a list that arrived under the old tag goes out under it
  // again.
  EXPECT_EQ(q->select_list.stored_tag, kChunkOldSortOrder);
  EXPECT_EQ(q->names.stored_tag, kChunkColumns);

  Block b = write_one(q, 0);
  // The parts come back in the written order, each under the tag it came with.
  long at = item_header_length("");
  EXPECT_EQ(b.word(at), kChunkColumns);
  EXPECT_EQ(b.word(at + 8), 0x33u);
  // The columns chunk takes 12 bytes, so the sort order starts at 12 and its first payload word,
  // after the head, is at 20.
  EXPECT_EQ(b.word(at + 12), kChunkOldSortOrder);
  EXPECT_EQ(b.word(at + 20), 0x11u);
}

TEST_F(WithSymbolLists, ListsAreReadAndWrittenThroughTheCompiler) {
  Bytes item;
  item.word(kChunkItem).word(0).word(0x10001).word(44).word(0xFFFFFFFF).word(3).word(0).word(0).word(0)
      .word(0xFFFFFFFF).word(0);
  item.word(kChunkKeyList).word(16).word(0x44).word(0x55);
  item.set_word(4, static_cast<uint32_t>(item.size()));
  ASSERT_FALSE(cat_item_read_chunks(cat_, item.span(), nullptr, false));
  CatalogueItem* q = cat_find_item_by_number(cat_, 0x10001);
  ASSERT_NE(q->key_list.list, nullptr);
  EXPECT_EQ(q->key_list.list->tag, kChunkKeyList);
  // The part's size of 16 includes its head, so the reader function receives only the two payload
  // words.
  EXPECT_EQ(q->key_list.list->bytes.size(), 8u);
  Block b = write_one(q, 0);
  long at = item_header_length("");
  EXPECT_EQ(b.word(at), kChunkKeyList);
  EXPECT_EQ(b.word(at + 4), 16u);
  // The second payload word, which shows that the list's bytes were written in full behind a new
  // head.
  EXPECT_EQ(b.word(at + 12), 0x55u);
}

TEST_F(ItemChunks, ReadsTheSeedBlockOfTheFuzzer) {
  FILE* f = std::fopen(QB_TEST_FIXTURES "/chunk/items.bin", "rb");
  ASSERT_NE(f, nullptr);
  // A file longer than this buffer would be cut off, so the seed has to stay within 4096 bytes.
  std::vector<uint8_t> bytes(4096);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  ASSERT_FALSE(cat_item_read_chunks(cat_, {bytes.data(), static_cast<long>(bytes.size())}, nullptr, false));
  CatalogueItem* orders = cat_find_item_by_number(cat_, 3);
  CatalogueItem* big = cat_find_item_by_number(cat_, 0x10001);
  ASSERT_TRUE(orders && big);
  EXPECT_EQ(name_of(orders), "Orders");
  EXPECT_EQ(orders->options, 14u);
  TableDesc* t = cat_find_table(cat_, 3);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->fields, nullptr);
  EXPECT_STREQ(field_name(t->fields), "Name");
  EXPECT_EQ(cat_item_sql_syntax(big), 2);
  EXPECT_EQ(cat_item_sql_syntax(orders), 0);
}

TEST_F(ItemChunks, ItemsSharingANumberKeepTheirOwnFieldLists) {
  // Unnumbered items are never merged into one another; the second one's
  // list takes the first one's place in the table list, and the first item
  // still holds its own.
  for (const char* name : {"Other", "First"}) {
    // Each item is added at the head, so "First" is written first. Reading also inserts at the
    // head, which turns the order round again and gives the list expected below.
    CatalogueItem* item = add_item(-1, name);
    ASSERT_FALSE(fieldlist_new(&item->fields));
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(item->fields, &f));
    ASSERT_FALSE(field_set_name(f, name));
  }
  Block block = write_all(kWriteStations | kWriteItemFields);
  DatabaseCatalogue* other = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &other));
  // Handed to the fixture before the read, so that a failing assertion, which leaves the test at
  // once, still gets the catalogue released.
  others_.push_back(other);
  ASSERT_FALSE(cat_item_read_chunks(other, block.span(), nullptr, true));
  std::vector<std::string> names;
  for (CatalogueItem* i = other->items; i; i = i->next) {
    ASSERT_NE(i->fields, nullptr);
    names.push_back(field_name(i->fields->fields));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Other", "First"}));
  // The head item was read last, so its list is the one now found under -1.
  EXPECT_EQ(cat_find_table(other, -1), other->items->fields);
  // The displaced list is out of the table list but still belongs to its item.
  EXPECT_FALSE(other->items->next->fields->in_catalogue);
}

}  // namespace QB_FILE_NS
