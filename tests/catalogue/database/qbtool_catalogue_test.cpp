/*
 * Runs the qbtool executable's "catalogue" command on files made up in the test and compares its
 * exit status and printed text. The usual path is to fill the fixture's cat_, serialise it into a
 * FlexAnchor with cat_write_all_chunks, draw the bytes out with take_block, write them to a
 * TestDir file and pass that path to qbtool(). Sound input gives status 0 and a listing; damaged
 * input gives status 1 and one line naming the file. Some damaged files are raw bytes, others are
 * serialised from a catalogue with a bad part planted in it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/text_entries.h"
#include "catalogue_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// Standard error is merged into the captured output, so an error message can be compared through
// the same r.out as a listing. The arguments are joined on unquoted, so a path passed here must
// not need quoting.
ToolRun qbtool(const std::string& args) { return run_tool(std::string(QB_QBTOOL) + " " + args + " 2>&1"); }

// Binary mode keeps a 0x0A byte in a chunk from being turned into a line break pair on platforms
// that translate text files.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class QbtoolCatalogue : public CatalogueTest {};


// Items are added out of order and expected by ascending number. The part of the number above the
// low 16 bits picks the printed word: 3 is a table, 0x10001 (65537) a query, 0x40000 (262144) a
// join. Flags are printed in decimal, so 516 is 0x204, two bits set.
TEST_F(QbtoolCatalogue, PrintsItemsAndLayouts) {
  add_item(0x10001, "Big orders", kItemUnique | kItemChanged);
  add_item(3, "Customers");
  add_item(0x40000, "Join");
  LayoutEntry* e = nullptr;
  ASSERT_FALSE(cat_layout_new(cat_, 3, 256, "Main", &e));
  ASSERT_FALSE(cat_layout_new(cat_, 3, 257, "List", &e));
  // A value other than zero shows that the word travels through the file; the listing of a
  // catalogue that leaves it alone ends in "directory_word 0".
  cat_->directory_word = 5;

  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, kWriteStations));
  // The item bytes must be drawn out here, because the next write reuses the same anchor and
  // length.
  Block items = take_block(&anchor, length);
  ASSERT_FALSE(cat_write_layout_directory(cat_, &anchor, &length));
  Block directory = take_block(&anchor, length);
  // One file holds the item chunks followed directly by the layout directory; the tool reads both
  // in a single run.
  std::vector<uint8_t> both = items.bytes;
  both.insert(both.end(), directory.bytes.begin(), directory.bytes.end());

  TestDir dir("qbtool_catalogue");
  std::string path = dir.path("catalogue.blk");
  write_file(path, both);
  ToolRun r = qbtool("catalogue " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "item 3 table flags 0 name Customers\n"
            "item 65537 query flags 516 name Big orders\n"
            "item 262144 join flags 0 name Join\n"
            "directory_word 5\n"
            "layout 256 table 3 order 1 name Main\n"
            "layout 257 table 3 order 2 name List\n");
}

TEST_F(QbtoolCatalogue, RefusesDamagedBlocksAndDatabaseFiles) {
  TestDir dir("qbtool_catalogue_damage");
  std::string damaged = dir.path("damaged.blk");
  // Read as little-endian words this is a tag 0x1008 and a length of 4. A chunk's length counts
  // its own 8-byte header, so 4 cannot be valid.
  write_file(damaged, {0x08, 0x10, 0, 0, 4, 0, 0, 0});
  ToolRun r = qbtool("catalogue " + damaged);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid database file '" + damaged + "'\n");

  // An item whose text stream is damaged inside.
  CatalogueItem* q = add_item(0x10001, "Search");
  // The inner chunk claims 0x40 (64) bytes but the stream holds 8. The outer block is still well
  // formed, so the tool has to look inside the stream to refuse it. The explicit count of 8 keeps
  // the embedded zero bytes, at which a plain C string would stop.
  set_bytes(&q->streams[0], std::string("\x03\x10\0\0\x40\0\0\0", 8));
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, kWriteStations));
  std::string stream = dir.path("stream.blk");
  write_file(stream, take_block(&anchor, length).bytes);
  EXPECT_EQ(qbtool("catalogue " + stream).status, 1);

  // A database file too short for its header is damaged, not a chunk block.
  std::string db = dir.path("file.qb1");
  write_file(db, {'S', 't', 'D', 'B', 0, 0, 0, 0});
  r = qbtool("catalogue " + db);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid database file '" + db + "'\n");
}

TEST_F(QbtoolCatalogue, PrintsSqlSearchesAndDefinitions) {
  CatalogueItem* sql = add_item(0x10001, "Totals");
  // The length, 22, counts the characters of the statement without the terminating zero.
  ASSERT_FALSE(cat_stream_add_text(sql, 0, kTextEntrySql, nullptr, kTextValueSql, "SELECT * FROM 'Orders'", 22));
  CatalogueItem* search = add_item(0x10002, "Smiths");
  ASSERT_FALSE(cat_stream_add_text(search, 0, 0x1000101, "Orders.Name", 1, "Smith", 5));
  CatalogueItem* joined = add_item(0x10003, "Joined");
  Bytes def;
  // The second word of a chunk is its full length: two header words and seven more make 9 * 4 = 36
  // bytes. In the next chunk the text "Other" takes 8 more, hence 44.
  def.word(0x1010).word(36).word(3).word(10).word(20).word(10).word(20).word(0).word(2);
  def.word(0x1010).word(44).word(4).word(0).word(0).word(0).word(0).word(0).word(0).text("Other");
  // The words 0 and 1 in front of the field parts are positions among the definition's tables, not
  // item numbers: 0 means item 3 and 1 means item 4. The listing prints them as 0.'Id' = 1.'Ref'.
  def.word(0x1011).word(36).word(1).word(0).word(0x1000100).text("Id").word(1).word(0x1000200).text("Ref");
  set_bytes(&joined->definition, std::string(def.data().begin(), def.data().end()));
  FlexAnchor anchor;
  long length = 0;
  ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, kWriteStations));
  TestDir dir("qbtool_catalogue_texts");
  std::string path = dir.path("texts.blk");
  write_file(path, take_block(&anchor, length).bytes);
  ToolRun r = qbtool("catalogue " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "item 65537 query flags 32 name Totals\n"  // SQL text: not updatable
            "  sql SELECT * FROM 'Orders'\n"
            "item 65538 query flags 32 name Smiths\n"
            "  search 0 14 Orders.Name = Smith\n"
            "item 65539 query flags 0 name Joined\n"
            "  definition table 0: item 3 box 10,20,10,20 scroll 0 flags 0x2\n"
            "  definition table 1: item 4 box 0,0,0,0 scroll 0 flags 0x0 as Other\n"
            "  definition join type 1: 0.'Id' = 1.'Ref'\n"
            "directory_word 0\n");

  // A join naming a table the definition does not have.
  Bytes bad;
  bad.word(0x1010).word(36).word(3).word(0).word(0).word(0).word(0).word(0).word(0);
  // Lengths and layout are correct here; the second table position, 5, is the sole fault, as the
  // definition has one table, at position 0.
  bad.word(0x1011).word(36).word(1).word(0).word(0).text("Id").word(5).word(0).text("Ref");
  cat_item_touch(joined);
  set_bytes(&joined->definition, std::string(bad.data().begin(), bad.data().end()));
  ASSERT_FALSE(cat_write_all_chunks(cat_, &anchor, &length, false, kWriteStations));
  std::string damaged = dir.path("bad.blk");
  write_file(damaged, take_block(&anchor, length).bytes);
  r = qbtool("catalogue " + damaged);
  EXPECT_EQ(r.status, 1);
  // The message is the entire output. The sound items 65537 and 65538 are not listed first, so
  // nothing is printed before the definitions have been checked.
  EXPECT_EQ(r.out, "Invalid database file '" + damaged + "'\n");
}

}  // namespace QB_FILE_NS
