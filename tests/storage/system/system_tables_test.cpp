/*
 * Checks the field lists that describe the system tables against literal columns (name, type and
 * flags, in order), then packs one row to see its stored bytes. A test asks an owner for a table
 * by number and file version and copies the node's fields into plain values to compare. Requests
 * that name no owner go to one shared by these tests; the test of separate owners makes two of its
 * own, so their versions cannot mix.
 */
#include "storage/system/system_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/records/record_codec.h"
#include "storage/records/record_values.h"
#include "test_table.h"

namespace QB_FILE_NS {

struct Column {
  std::string name;
  FieldType type;
  uint32_t flags;
  bool operator==(const Column& o) const { return name == o.name && type == o.type && flags == o.flags; }
};

// Copies the columns out by value, so a result stays usable whatever a later request does to the
// node. On the way each field must point back to this table and have equal declared and result
// types.
std::vector<Column> columns(const TableDesc* t) {
  std::vector<Column> out;
  for (FieldDesc* f = field_first(t); f; f = field_next(f)) {
    EXPECT_EQ(f->result_type, f->type);
    EXPECT_EQ(f->owner, t);
    out.push_back({field_name(f), f->type, f->flags});
  }
  return out;
}

SystemTables& nodes() {
  static SystemTables tables;
  return tables;
}

TableDesc* table(int number, uint32_t version = 26, DatabaseCatalogue* catalogue = nullptr,
                 SystemTables* owner = &nodes()) {
  TableDesc* t = nullptr;
  EXPECT_FALSE(owner->table(number, version, catalogue, &t));
  return t;
}


TEST(SystemTables, Columns) {
  EXPECT_EQ(columns(table(0)), (std::vector<Column>{{"ID", kTypeInteger, 3}, {"VALUE", kTypeFile, 0}}));
  EXPECT_EQ(columns(table(2)), (std::vector<Column>{{"ROOTNO", kTypeInteger, 3},
                                                    {"RELID", kTypeInteger, 3},
                                                    {"RELNAME", kTypeText, 0},
                                                    {"VIEW", kTypeText, 0},
                                                    {"DATA", kTypeText, 0}}));
  const std::vector<Column> fields{
      {"ROOTNO", kTypeInteger, 1}, {"PARTID", kTypeInteger, 1}, {"COLUMN", kTypeInteger, 1},
      {"NAME", kTypeText, 0},      {"TYPE", kTypeInteger, 0},   {"FLAGS", kTypeInteger, 0},
      {"DEFAULT", kTypeText, 0},   {"CHECK", kTypeText, 0},     {"VALUES", kTypeText, 0},
      {"ID", kTypeInteger, 0},     {"REFID", kTypeInteger, 0}};
  EXPECT_EQ(columns(table(1, 26)), fields);
  for (int n = 0; n < kSystemTableCount; ++n) {
    EXPECT_EQ(table(n)->table_number, n);
    EXPECT_EQ(table(n)->head, table(n));
  }
}

TEST(SystemTables, ExtraColumnOnlyInVersions21And23) {
  for (uint32_t version = 19; version <= 27; ++version) {
    // The shared owner gets nine versions in turn for the same table, so the columns must follow
    // each request: 12 for version 21, 11 again for 22, 12 for 23.
    const std::vector<Column> c = columns(table(1, version));
    const bool extra = version == 21 || version == 23;
    ASSERT_EQ(c.size(), extra ? 12u : 11u) << version;
    if (extra) {
      EXPECT_EQ(c.back(), (Column{"EXTRA", kTypeFile, 0}));
    }
  }
}

TEST(SystemTables, EachOwnerHasItsOwnNodes) {
  // Two distinct addresses are all that is needed here: the test only compares the catalogue
  // pointers.
  static int first_stand_in, second_stand_in;
  auto* first = reinterpret_cast<DatabaseCatalogue*>(&first_stand_in);
  auto* second = reinterpret_cast<DatabaseCatalogue*>(&second_stand_in);
  SystemTables v21, v26;
  TableDesc* a = table(1, 21, first, &v21);
  TableDesc* b = table(1, 26, second, &v26);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->catalogue, first);
  EXPECT_EQ(b->catalogue, second);
  EXPECT_EQ(columns(a).size(), 12u) << "the other owner's version leaves this node alone";
  EXPECT_EQ(columns(b).size(), 11u);
  // Either call may run first, so the node must be the same whichever version and catalogue made
  // it.
  EXPECT_EQ(table(2, 26, second, &v21), table(2, 21, first, &v21)) << "one owner's node is made once";
  // A non-null start value shows that the call itself writes the null; a number with no table is
  // no error.
  TableDesc* none = reinterpret_cast<TableDesc*>(1);
  EXPECT_FALSE(v21.table(3, 26, nullptr, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(v21.table(-1, 26, nullptr, &none));
  EXPECT_EQ(none, nullptr);
}

TEST(SystemTables, ValueRowPacksWithItsIdAsKey) {
  TableDesc* t = table(0);
  RecordValues row(t);
  // The key is the ID's four bytes, low byte first: 0x1801 gives 01 18 00 00. The text's length 3
  // stands as a four-byte number right before its bytes.
  row.set_word(0, kTypeInteger, 0x1801);
  ASSERT_FALSE(row.set_bytes(1, kTypeFile, "dir", 3, kContentText));
  Block block;
  uint32_t key_length = 0, length = 0;
  ASSERT_FALSE(record_pack(t, row, {}, &block.anchor, &key_length, &length));
  EXPECT_EQ(key_length, 4u);
  EXPECT_EQ(block.first(length),
            (std::vector<uint8_t>{0x01, 0x18, 0, 0, 0xFF, 0x0F, 0, 0, 3, 0, 0, 0, 'd', 'i', 'r', 0}));
}

}  // namespace QB_FILE_NS
