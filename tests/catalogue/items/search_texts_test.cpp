// Searches in text streams: groups, entries, and Add and Refine's bytes.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/queries/query_items.h"
#include "catalogue/items/search_texts.h"
#include "catalogue/items/text_entries.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

// Fixture whose searches keep their texts in stream 0; the expected bytes are built by hand from
// stream() and head() and compared whole.
class Searches : public CatalogueTest {
 protected:
  CatalogueItem* search(int32_t number, std::initializer_list<const char*> texts, uint32_t options = 0) {
    CatalogueItem* item = add_item(number, nullptr);
    item->options = options;
    item->table = 3;
    uint32_t id = 0x1000100;
    // Each text gets the next number from 0x1000100; an empty list leaves the stream empty, as
    // case 1 of Add and Refine needs.
    for (const char* t : texts)
      EXPECT_FALSE(cat_stream_add_text(item, 0, id++, "Orders.Name", 1, t, static_cast<long>(std::strlen(t))));
    return item;
  }
  static std::string stream(const CatalogueItem* item) { return bytes_of(item->streams[0]); }
  // Builds the four words that open a group. The second counts the head's own 16 bytes as well as
  // its entries: entries of 44 bytes give 60.
  static std::string head(long group_length, uint32_t options, uint32_t op) {
    Bytes b;
    b.word(0x101D).word(static_cast<uint32_t>(16 + group_length)).word(options).word(op);
    return std::string(b.data().begin(), b.data().end());
  }
};

TEST_F(Searches, AStreamWithoutHeadsIsOneGroup) {
  CatalogueItem* s = search(0x10000, {"Smith", "Jones"}, 6);
  SearchCursor cursor;
  cat_stream_cursor_init(s, 0, &cursor);
  // Starts at a value the call has to overwrite: without a head the operator comes back as 0 and
  // the options come from the item, here 6.
  uint32_t op = 9, options = 0;
  bool more = false;
  ASSERT_FALSE(cat_stream_next_text(s, 0, &op, &options, &cursor, &more));
  ASSERT_TRUE(more);
  EXPECT_EQ(op, 0u);
  EXPECT_EQ(options, 6u);
  EXPECT_EQ(cursor.next, -1);
  SearchEntry e;
  bool found = false;
  ASSERT_FALSE(cat_search_next_entry(s, 0, &cursor, &e, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(e.label, "Orders.Name");
  EXPECT_EQ(std::string(s->streams[0].data.bytes() + e.text_offset, e.text_length), "Smith");
  ASSERT_FALSE(cat_search_next_entry(s, 0, &cursor, &e, &found));
  EXPECT_TRUE(found);
  // Running out of entries is no error: found turns false and the position becomes -1. With next
  // also -1, the call after it finds no further group.
  ASSERT_FALSE(cat_search_next_entry(s, 0, &cursor, &e, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(cursor.position, -1);
  ASSERT_FALSE(cat_stream_next_text(s, 0, &op, &options, &cursor, &more));
  EXPECT_FALSE(more);
  EXPECT_FALSE(cat_search_is_grouped(s));
  EXPECT_EQ(cat_search_last_group(s), 0);
}

// Bit 3 is the 8 in the item's options. Four blank characters leave the stream at length 0 without
// an error, while two blanks and an "a" are stored as one character. A label of 300 characters is
// cut to 255.
TEST_F(Searches, BlankTextsWithOptionBit3AddNothingAndLabelsAreCut) {
  CatalogueItem* s = search(0x10000, {}, 8);
  ASSERT_FALSE(cat_stream_add_text(s, 0, 0x1000100, "L", 1, " \t\r\n", 4));
  EXPECT_EQ(s->streams[0].length, 0);
  ASSERT_FALSE(cat_stream_add_text(s, 0, 0x1000100, std::string(300, 'x').c_str(), 1, "  a", 3));
  SearchCursor cursor;
  cat_stream_cursor_init(s, 0, &cursor);
  uint32_t op = 0, options = 0;
  bool more = false, found = false;
  ASSERT_FALSE(cat_stream_next_text(s, 0, &op, &options, &cursor, &more));
  SearchEntry e;
  ASSERT_FALSE(cat_search_next_entry(s, 0, &cursor, &e, &found));
  EXPECT_EQ(e.label.size(), 255u);
  EXPECT_EQ(e.text_length, 1);
}

TEST_F(Searches, AddAndRefineInAllFourCases) {
  // 1: into an empty search, the last one's stream and options unchanged.
  CatalogueItem* last = search(0x10000, {"Smith"}, 6);
  CatalogueItem* empty = search(0x10001, {}, 2);
  // With nothing of its own to join, the search takes over the last one whole: no head is written,
  // so operator 1 leaves no trace, and its options 2 give way to 6.
  ASSERT_FALSE(cat_search_combine(empty, last, 1, false));
  EXPECT_EQ(stream(empty), stream(last));
  EXPECT_EQ(empty->options, 6u);
  // 2: the last one not grouped: a head for it, its bytes, a head for ours.
  CatalogueItem* mine = search(0x10002, {"Jones"}, 2);
  // Both streams are copied before the call, since combining rewrites the stream of mine.
  const std::string s = stream(last), t = stream(mine);
  ASSERT_FALSE(cat_search_combine(mine, last, 1, false));
  // The first head has operator 0 because nothing stands before it; the operator passed in goes to
  // the second. With 44 bytes in s the second head starts at 16 + 44 = 60, which is what
  // cat_search_last_group returns.
  const std::string two = head(static_cast<long>(s.size()), 6, 0) + s + head(static_cast<long>(t.size()), 2, 1) + t;
  EXPECT_EQ(stream(mine), two);
  int groups = 0;
  ASSERT_FALSE(cat_search_count(mine, &groups));
  EXPECT_EQ(groups, 2);
  EXPECT_TRUE(cat_search_is_grouped(mine));
  EXPECT_EQ(cat_search_last_group(mine), static_cast<long>(16 + s.size()));
  // 3: the last one grouped: its bytes, a head for ours.
  CatalogueItem* third = search(0x10003, {"Brown"}, 2);
  const std::string u = stream(third);
  ASSERT_FALSE(cat_search_combine(third, mine, 2, false));
  EXPECT_EQ(stream(third), two + head(static_cast<long>(u.size()), 2, 2) + u);
  // 4: refining replaces the last group: only up to its head counts.
  CatalogueItem* fourth = search(0x10004, {"Green"}, 2);
  const std::string v = stream(fourth);
  // The true asks for refining: the group for Jones falls away and Green takes its place with
  // operator 2, behind the untouched group for Smith.
  ASSERT_FALSE(cat_search_combine(fourth, mine, 2, true));
  EXPECT_EQ(stream(fourth), head(static_cast<long>(s.size()), 6, 0) + s + head(static_cast<long>(v.size()), 2, 2) + v);
  // Walking the groups gives their operators and options.
  SearchCursor cursor;
  cat_stream_cursor_init(third, 0, &cursor);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (;;) {
    uint32_t op = 0, options = 0;
    bool more = false;
    ASSERT_FALSE(cat_stream_next_text(third, 0, &op, &options, &cursor, &more));
    if (!more) break;
    seen.push_back({op, options});
  }
  ASSERT_EQ(seen.size(), 3u);
  // Joining keeps the earlier operators: 0 for Smith, 1 for Jones from case 2, 2 for Brown from
  // case 3.
  EXPECT_EQ(seen[0], std::make_pair(0u, 6u));
  EXPECT_EQ(seen[1], std::make_pair(1u, 2u));
  EXPECT_EQ(seen[2], std::make_pair(2u, 2u));
}

TEST_F(Searches, SqlQueriesAndOtherTablesAreRefused) {
  CatalogueItem* last = search(0x10000, {"Smith"});
  CatalogueItem* mine = search(0x10001, {"Jones"});
  mine->table = 4;
  EXPECT_STREQ(cat_search_combine(mine, last, 1, false).token(), "BadSrch2");
  // Back to the table both searches must share, so that the next refusal comes from the SQL entry.
  mine->table = 3;
  ASSERT_FALSE(cat_stream_add_text(last, 0, kTextEntrySql, nullptr, kTextValueSql, "SELECT 1", 8));
  EXPECT_STREQ(cat_search_combine(mine, last, 1, false).token(), "BadSrch1");
}

TEST_F(Searches, AHeadInsideAGroupIsRefused) {
  CatalogueItem* last = search(0x10000, {"Smith"}, 6);
  CatalogueItem* mine = search(0x10001, {"Jones"}, 2);
  ASSERT_FALSE(cat_search_combine(mine, last, 1, false));
  // Read the whole stream as one group: the first head is met inside it.
  SearchCursor cursor{0, mine->streams[0].length, -1};
  SearchEntry e;
  bool found = false;
  EXPECT_STREQ(cat_search_next_entry(mine, 0, &cursor, &e, &found).token(), "BadSrch3");
}

}  // namespace
