// Saved imports: the block's bytes as the records lay them down, ids from
// 256, an import replaced in place and deleted, and a damaged block walked
// within its bounds, keeping the whole imports before the damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/base/flex.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "storage/files/update_bracket.h"
#include "support/test_dir.h"
#include "transfer/saved_imports.h"

namespace QB_FILE_NS {

SavedImport sample(const char* name, const char* path) {
  SavedImport s;
  s.name = name;
  s.path = path;
  s.source_table = 3;
  s.destination_table = 0x10001;
  s.options = 5;
  s.pairs = {{1, 2}, {0, 7}};
  return s;
}

std::vector<uint32_t> words(const std::vector<uint8_t>& block) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 4 <= block.size(); i += 4) out.push_back(get_le32(block.data() + i));
  return out;
}

TEST(SavedImports, TheBlockHoldsTheRecordsAsLaidDown) {
  std::vector<uint8_t> block;
  int32_t id = 0;
  const SavedImport s = sample("Orders", "in.csv");
  ASSERT_FALSE(saved_imports_store(&block, &id, &s));
  EXPECT_EQ(id, 256);
  // "Orders" + NUL is 7 bytes, padded to 8; "in.csv" + NUL 7, padded to 8.
  const std::vector<uint32_t> expected = {
      0x2000, 20, 256, 0x6564724F, 0x00007372,  // tag, length, id, "Orders\0\0"
      0x2001, 16, 0x632E6E69, 0x00007673,       // tag, length, "in.csv\0\0"
      0x2002, 40, 3, 0x10001, 4, 5, 1, 2, 0, 7,  // tables, word count, options, pairs
  };
  EXPECT_EQ(words(block), expected);
  const SavedImportsRead read = saved_imports_read(block.data(), block.size());
  ASSERT_EQ(read.imports.size(), 1u);
  EXPECT_FALSE(read.broken);
  EXPECT_EQ(read.imports[0].name, "Orders");
  EXPECT_EQ(read.imports[0].path, "in.csv");
  EXPECT_EQ(read.imports[0].pairs, s.pairs);
}

TEST(SavedImports, IdsReplaceAndDelete) {
  std::vector<uint8_t> block;
  int32_t a = 0, b = 0, c = 0;
  const SavedImport first = sample("A", "a.csv"), second = sample("B", "b.csv"), third = sample("C", "c.csv");
  ASSERT_FALSE(saved_imports_store(&block, &a, &first));
  ASSERT_FALSE(saved_imports_store(&block, &b, &second));
  EXPECT_EQ(b, 257);
  SavedImport renamed = sample("B, again", "elsewhere/b.csv");
  ASSERT_FALSE(saved_imports_store(&block, &b, &renamed));
  EXPECT_EQ(b, 257) << "replaced under its id";
  ASSERT_FALSE(saved_imports_store(&block, &a, nullptr));
  EXPECT_EQ(a, 0);
  ASSERT_FALSE(saved_imports_store(&block, &c, &third));
  EXPECT_EQ(c, 258) << "one above the largest id";
  const SavedImportsRead read = saved_imports_read(block.data(), block.size());
  ASSERT_EQ(read.imports.size(), 2u);
  EXPECT_EQ(read.imports[0].name, "B, again");
  EXPECT_EQ(read.imports[0].path, "elsewhere/b.csv");
  EXPECT_EQ(read.imports[1].id, 258);
  int32_t missing = 999;
  EXPECT_STREQ(saved_imports_store(&block, &missing, &third).token(), "ErImpMrg");
  int32_t ticked = -2;
  EXPECT_EQ(saved_imports_menu(read.imports, 258, &ticked), (std::vector<std::string>{"B, again", "C"}));
  EXPECT_EQ(ticked, 1);
}

TEST(SavedImports, ADamagedBlockKeepsTheWholeImportsBeforeTheDamage) {
  std::vector<uint8_t> good;
  int32_t a = 0, b = 0;
  const SavedImport first = sample("A", "a.csv"), second = sample("B", "b.csv");
  ASSERT_FALSE(saved_imports_store(&good, &a, &first));
  const size_t first_length = good.size();
  ASSERT_FALSE(saved_imports_store(&good, &b, &second));
  // Offsets of the second import's records: name at first_length, path
  // 16 bytes later, map 16 after that.
  const size_t second_map = first_length + 16 + 16;
  struct Case {
    const char* what;
    size_t at;       // where a word is changed (its length word: at + 4)
    uint32_t value;  // the new length
    size_t cut;      // the whole imports kept end here
    size_t kept;
  };
  const Case cases[] = {
      {"short record", second_map, 4, first_length, 1},
      {"length not a multiple of 4", second_map, 42, first_length, 1},
      {"past the end", second_map, 4000, first_length, 1},
      {"count disagrees", second_map, 44, first_length, 1},
      {"first import's name", 0, 6, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = good;
    put_le32(block.data() + c.at + 4, c.value);
    const SavedImportsRead read = saved_imports_read(block.data(), block.size());
    EXPECT_TRUE(read.broken) << c.what;
    EXPECT_EQ(read.whole_length, c.cut) << c.what;
    EXPECT_EQ(read.imports.size(), c.kept) << c.what;
    // Storing into it cuts the damage first.
    int32_t id = 0;
    ASSERT_FALSE(saved_imports_store(&block, &id, &second)) << c.what;
    EXPECT_EQ(saved_imports_read(block.data(), block.size()).imports.size(), c.kept + 1) << c.what;
  }
  // A record of another tag is passed over; a tail too short for a header
  // is damage.
  std::vector<uint8_t> other = good;
  for (uint32_t w : {0x3000u, 12u, 0u}) {
    other.resize(other.size() + 4);
    put_le32(other.data() + other.size() - 4, w);
  }
  other.push_back(1);
  const SavedImportsRead read = saved_imports_read(other.data(), other.size());
  EXPECT_EQ(read.imports.size(), 2u);
  EXPECT_TRUE(read.broken);
  EXPECT_EQ(read.whole_length, good.size() + 12);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// In a database: kept with the file, the path stored relative to it, and
// a damaged row repaired once.
TEST(SavedImports, KeptInTheDatabaseWithPathsRelativeToIt) {
  TestDir dir("saved_imports");
  const std::string db = dir.path("target.qb1");
  std::remove(db.c_str());
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindDatabase));
  int32_t a = 0, b = 0;
  SavedImport first = sample("Orders", dir.path("in/orders.csv").c_str());
  ASSERT_FALSE(import_store(h->catalogue, db.c_str(), &a, &first));
  const SavedImport second = sample("Stock", "/elsewhere/stock.csv");
  ASSERT_FALSE(import_store(h->catalogue, db.c_str(), &b, &second));
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));

  ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindDatabase));
  std::vector<SavedImport> imports;
  bool repaired = true;
  ASSERT_FALSE(import_list(h->catalogue, &imports, &repaired));
  EXPECT_FALSE(repaired);
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].id, 256);
  EXPECT_EQ(imports[0].path, "\\in\\orders.csv") << "relative to the database's folder";
  EXPECT_EQ(import_source_path(db.c_str(), imports[0]), dir.path("in/orders.csv"));
  EXPECT_EQ(import_source_path(db.c_str(), imports[1]), "/elsewhere/stock.csv");

  // A damaged map record of the second import: the first stays, the row is
  // written back without the damage.
  std::vector<uint8_t> block;
  {
    FlexAnchor bytes;
    long length = 0;
    ASSERT_FALSE(database_read_row(h, kRowFieldMaps, &bytes, &length));
    block.assign(bytes.bytes(), bytes.bytes() + length);
    flex_free(&bytes).ignore();
  }
  const size_t first_length = saved_imports_read(block.data(), block.size()).imports.size() == 2
                                  ? size_t(20 + 8 + ((imports[0].path.size() + 4) & ~size_t(3)) + 40)
                                  : 0;
  put_le32(block.data() + block.size() - 40 + 4, 12);  // the last map record's length
  blockfile_begin_update();
  ASSERT_FALSE(blockfile_end_update(database_write_row(h, kRowFieldMaps, block.data(), long(block.size()))));
  ASSERT_FALSE(import_list(h->catalogue, &imports, &repaired));
  EXPECT_TRUE(repaired);
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].name, "Orders");
  ASSERT_FALSE(import_list(h->catalogue, &imports, &repaired));
  EXPECT_FALSE(repaired) << "written back whole";
  {
    FlexAnchor bytes;
    long length = 0;
    ASSERT_FALSE(database_read_row(h, kRowFieldMaps, &bytes, &length));
    EXPECT_EQ(size_t(length), first_length);
    flex_free(&bytes).ignore();
  }
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

TEST(SavedImports, PathsFollowADatabaseSavedElsewhere) {
  TestDir dir("saved_imports_rebase");
  const std::string db = dir.path("a/target.qb1"), moved = dir.path("b/deeper/target.qb1");
  const std::string source = dir.path("a/in/orders.csv");
  ASSERT_EQ(std::system(("mkdir -p '" + dir.path("a") + "' '" + dir.path("b/deeper") + "'").c_str()), 0);
  std::remove(db.c_str());
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindDatabase));
  int32_t id = 0;
  const SavedImport s = sample("Orders", source.c_str());
  ASSERT_FALSE(import_store(h->catalogue, db.c_str(), &id, &s));
  ASSERT_FALSE(import_paths_rebase(h->catalogue, db.c_str(), moved.c_str()));
  std::vector<SavedImport> imports;
  ASSERT_FALSE(import_list(h->catalogue, &imports, nullptr));
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].path, "\\..\\..\\a\\in\\orders.csv");
  EXPECT_EQ(import_source_path(moved.c_str(), imports[0]), source) << "the same file from the new place";
  EXPECT_EQ(imports[0].id, id);
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

}  // namespace QB_FILE_NS
