/*
 * Checks that field lists survive being written as chunk blocks and read back, and that malformed
 * blocks are refused. A test fills table_ through add(), write() turns it into a block, and read()
 * parses that block into read_, so the two lists can be compared. Other tests build blocks word by
 * word to reach layouts the writer would not produce. The last test works on the list in memory
 * and involves no block.
 */
#include <gtest/gtest.h>

#include "catalogue/database/db_error.h"
#include "catalogue/tables/field_chunks.h"
#include "catalogue_fixture.h"

namespace QB_FILE_NS {

// A field list of one table, freed after the test.
class FieldList : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fieldlist_new(&table_)); }
  void TearDown() override {
    EXPECT_FALSE(fieldlist_free(table_, Err()));
    // read_ is still null in tests that read nothing, and freeing it must then succeed too.
    EXPECT_FALSE(fieldlist_free(read_, Err()));
  }

  FieldDesc* add(const char* name, FieldType type, uint32_t flags = kFieldStored | kFieldEditable) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table_, &f));
    if (name) {
      EXPECT_FALSE(field_set_name(f, name));
    }
    f->type = type;
    f->flags = flags;
    return f;
  }

  // With full false the short form is written, which drops the expression.
  Block write(bool full) {
    FlexAnchor anchor;
    long length = 0;
    EXPECT_FALSE(chunk_write_block(&anchor, &length, [&](ChunkWriter& w) {
      cat_write_fields(table_, &w, full);
      return Err();
    }));
    return take_block(&anchor, length);
  }

  Err read(const Block& b) { return cat_read_fields(nullptr, &read_, b.span(), "Test.qb1"); }

  TableDesc* table_ = nullptr;
  TableDesc* read_ = nullptr;
};

std::string text(const FlexAnchor& a) { return a.empty() ? std::string() : std::string(a.bytes()); }


// Entry lengths are rounded up to a multiple of four. The smallest entry is 32 bytes; the name "A"
// makes 33, stored as 36, and the three bytes of "1+2" then fill the padding exactly.
TEST_F(FieldList, EntrySizesFollowTheStrings) {
  FieldDesc* empty = add(nullptr, kTypeText);
  FieldDesc* one = add("A", kTypeText);
  EXPECT_EQ(field_entry_size(empty, true), 32);
  EXPECT_EQ(field_entry_size(one, true), 36);
  ASSERT_FALSE(flex_set_string(&one->expression, "1+2"));
  EXPECT_EQ(field_entry_size(one, true), 36);   // 32 + 1 + 3
  EXPECT_EQ(field_entry_size(one, false), 36);  // the expression is left out
  // A format that is set adds 16 bytes, 36 to 52, and changes the entry's tag to
  // kChunkFieldFormatted.
  one->format.places = 2;
  EXPECT_EQ(field_entry_size(one, true), 52);

  Block b = write(true);
  ASSERT_EQ(b.bytes.size(), 32u + 52u);
  // Entries lie back to back, each with its tag first and its length four bytes later, so the
  // second begins at 32.
  EXPECT_EQ(b.word(0), kChunkField);
  EXPECT_EQ(b.word(4), 32u);
  EXPECT_EQ(b.word(32), kChunkFieldFormatted);
  EXPECT_EQ(b.word(36), 52u);
}

TEST_F(FieldList, FullDefinitionsRoundTrip) {
  // kFieldEditable is left out here but expected after the round trip.
  FieldDesc* f = add("Price", kTypeFormula, kFieldKey | 0x40000000u | kFieldStored);
  f->id = 0x1000123;
  f->constraint = 0x30002;
  f->ident3 = 77;
  ASSERT_FALSE(flex_set_string(&f->expression, "Cost*2"));
  ASSERT_FALSE(flex_set_string(&f->check, "Price>0"));
  ASSERT_FALSE(flex_set_string(&f->text3, "help"));
  f->format.flags = kFormatFixedPlaces;
  f->format.places = 2;
  // The counts 2 and 3 include the terminating zero, which the string comparisons below depend on.
  std::memcpy(f->format.prefix, "$", 2);
  std::memcpy(f->format.suffix, "ea", 3);
  add("Note", kTypeText);

  ASSERT_FALSE(read(write(true)));
  FieldDesc* r = read_->fields;
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(field_name(r), "Price");
  EXPECT_EQ(r->type, kTypeFormula);
  EXPECT_EQ(r->flags, kFieldKey | 0x40000000u | kFieldStored | kFieldEditable);  // access bits always set
  EXPECT_EQ(r->id, 0x1000123u);
  EXPECT_EQ(r->constraint, 0x30002u);
  EXPECT_EQ(r->ident3, 77);
  EXPECT_EQ(text(r->expression), "Cost*2");
  EXPECT_EQ(text(r->check), "Price>0");
  EXPECT_EQ(text(r->text3), "help");
  EXPECT_EQ(r->format.places, 2);
  EXPECT_STREQ(r->format.prefix, "$");
  EXPECT_STREQ(r->format.suffix, "ea");
  ASSERT_NE(r->next, nullptr);
  EXPECT_STREQ(field_name(r->next), "Note");
  EXPECT_EQ(r->next->next, nullptr);
}

TEST_F(FieldList, ShortDefinitionsCarryTheValueTypeAndNoTexts) {
  // The kind sits in the flags from kFieldKindShift upward. In the short form it decides the type:
  // a Real field that counts comes back as an Integer.
  FieldDesc* count = add("N", kTypeReal, kFieldStored | (kKindCount << kFieldKindShift));
  ASSERT_FALSE(flex_set_string(&count->expression, "x"));
  ASSERT_FALSE(flex_set_string(&count->text3, "t"));
  ASSERT_FALSE(read(write(false)));
  FieldDesc* r = read_->fields;
  EXPECT_EQ(r->type, kTypeInteger);  // a Count's value type
  EXPECT_TRUE(r->expression.empty());
  EXPECT_EQ(text(r->text3), "t");
}

TEST_F(FieldList, ADerivedFieldIsDescribedAlongItsSourceChain) {
  TableDesc* base = nullptr;
  ASSERT_FALSE(fieldlist_new(&base));
  FieldDesc* b = nullptr;
  ASSERT_FALSE(fieldlist_append_new(base, &b));
  ASSERT_FALSE(field_set_name(b, "Base"));
  b->type = kTypeDate;
  // Bit 29 (0x20000000) must not reach the result, because bits 28-30 are taken from the derived
  // field. The 0x3000000 expected below is set in neither field and is added on the way.
  b->flags = 0x00000005u | 0x20000000u;
  ASSERT_FALSE(flex_set_string(&b->expression, "base expr"));
  ASSERT_FALSE(flex_set_string(&b->check, "base check"));
  b->format.places = 3;
  FieldDesc* shown = add(nullptr, kTypeText, 0x10000000u);
  // The derived field has no name and another type, so the name and type read back can only come
  // from the base.
  shown->source = b;

  ASSERT_FALSE(read(write(true)));
  FieldDesc* r = read_->fields;
  EXPECT_STREQ(field_name(r), "Base");
  EXPECT_EQ(r->type, kTypeDate);
  EXPECT_EQ(r->flags, 0x10000005u | 0x3000000u);  // own bits 28-30, the rest from the base
  EXPECT_EQ(text(r->expression), "base expr");
  EXPECT_EQ(text(r->check), "base check");
  EXPECT_EQ(r->format.places, 3);
  EXPECT_FALSE(fieldlist_free(base, Err()));
}

TEST_F(FieldList, DamagedEntriesLeaveTheOldListInPlace) {
  add("Kept", kTypeText);
  ASSERT_FALSE(read(write(true)));
  TableDesc* before = read_;

  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  // Seven words make 28 bytes; the four letters fill the entry to its stated 32 with no
  // terminating zero.
  cases.push_back({"unterminated name", Bytes().word(kChunkField).word(32).word(1).word(0).word(1).word(0).word(0)
                                            .raw({'A', 'B', 'C', 'D'})});
  cases.push_back({"no room for the strings", Bytes().word(kChunkField).word(28).word(1).word(0).word(1).word(0)
                                                  .word(0)});
  cases.push_back({"format past the strings", Bytes().word(kChunkFieldFormatted).word(36).word(1).word(0).word(1)
                                                  .word(0).word(0).word(0)});
  cases.push_back({"entry past the block", Bytes().word(kChunkField).word(64).word(1)});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Err e = cat_read_fields(nullptr, &read_, c.block.span(), "Test.qb1");
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), kDbErrBadFile);
    // Comparing the pointer shows that a failed read does not put a new list in place of the old
    // one.
    EXPECT_EQ(read_, before);
  }
}

TEST_F(FieldList, OtherChunksAmongTheEntriesArePassedOver) {
  Bytes b;
  // The length counts the eight bytes of tag and length, so the next entry starts at byte 12.
  b.word(0x1234).word(12).word(0);
  b.word(kChunkField).word(32).word(9).word(0).word(kTypeText).word(0).word(0).word(0);
  ASSERT_FALSE(cat_read_fields(nullptr, &read_, b.span(), ""));
  ASSERT_NE(read_->fields, nullptr);
  EXPECT_EQ(read_->fields->id, 9u);
  // An empty stored name comes back as null, not as an empty string.
  EXPECT_EQ(field_name(read_->fields), nullptr);
}

TEST_F(FieldList, PreparingMovesKeysThatCannotBeKeysBehindTheOthers) {
  add("A", kTypeGraphic, kFieldKey);
  add("B", kTypeInteger, kFieldKey);
  add("C", kTypeFile, kFieldKey);
  add("D", kTypeText, kFieldKey);
  add("E", kTypeText, 0);
  fieldlist_prepare_for_records(table_);
  std::string order;
  for (FieldDesc* f = table_->fields; f; f = f->next) order += std::string(field_name(f)) + ((f->flags & kFieldKey) ? "*" : "");
  // A and C lose the key flag because of their types and go behind B and D, but stay ahead of E,
  // which had no key flag. The order within each group is kept.
  EXPECT_EQ(order, "B*D*ACE");
}

}  // namespace QB_FILE_NS
