// Copying every record of one table into another (a query exported into a
// table): values of plain types go across field by field, pictures, files
// and fields marked not to be copied stay null, and a surrogate field of
// the destination keeps its own numbering.
#include "storage/tables/table_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_support.h"
#include "storage/records/field_values.h"
#include "storage/tables/key_fields.h"
#include "storage/cursors/record_cursor.h"

namespace QB_FILE_NS {

using cursortest::MemCatalogue;

constexpr uint32_t kCopyStored = kFieldStored | kFieldEditable;

// The fixture pairs one source table, "Shots", with a destination built per test in the same
// catalogue, so the copy runs between two separate field lists.
class TableCopy : public ::testing::Test {
 protected:
  TableCopy() {
    source_ = db_.table("Shots");
    MemCatalogue::add(source_, kTypeInteger, "Id", kFieldKey | kFieldUnique | kCopyStored);
    MemCatalogue::add(source_, kTypeText, "Caption", kCopyStored);
    MemCatalogue::add(source_, kTypeGraphic, "Picture", kCopyStored);
    MemCatalogue::add(source_, kTypeReal, "Size", kCopyStored);
    // Only the source's Private carries kFieldNoCopy; the destination's field of that name is an
    // ordinary one. A null there after the copy therefore comes from the flag on the source side.
    MemCatalogue::add(source_, kTypeInteger, "Private", kCopyStored | kFieldNoCopy);
    MemCatalogue::add(source_, kTypeBoolean, "Kept", kCopyStored);
    table_set_unique_key(source_, true);
    EXPECT_FALSE(table_reorder_fields(source_));
  }

  // The destination: the source's shape, behind a field list of its own.
  TableDesc* destination(bool with_surrogate) {
    TableDesc* t = db_.table(with_surrogate ? "Numbered" : "Copy");
    // With a surrogate, Serial is added ahead of the others and takes over the key, and Id becomes
    // a plain field. The source's fields then no longer sit at the same positions in the two
    // lists.
    if (with_surrogate) MemCatalogue::add(t, kTypeInteger, "Serial", kFieldSurrogate | kFieldKey | kCopyStored);
    MemCatalogue::add(t, kTypeInteger, "Id", (with_surrogate ? 0u : kFieldKey) | kCopyStored);
    MemCatalogue::add(t, kTypeText, "Caption", kCopyStored);
    MemCatalogue::add(t, kTypeGraphic, "Picture", kCopyStored);
    MemCatalogue::add(t, kTypeReal, "Size", kCopyStored);
    MemCatalogue::add(t, kTypeInteger, "Private", kCopyStored);
    MemCatalogue::add(t, kTypeBoolean, "Kept", kCopyStored);
    table_set_unique_key(t, !with_surrogate);
    EXPECT_FALSE(table_reorder_fields(t));
    return t;
  }

  void fill() {
    cursortest::Cursor c(source_);
    ASSERT_FALSE(cursortest::add_record(c, {"1", "Harbour", "PNGBYTES", "2.5", "7", "Yes"}));
    ASSERT_FALSE(cursortest::add_record(c, {"2", "Hills", "MOREBYTES", "0.75", "8", "No"}));
    // The third record has a key and nothing else, so nulls in the source are copied too; it lists
    // as "3|||||".
    ASSERT_FALSE(cursortest::add_record(c, {"3", nullptr, nullptr, nullptr, nullptr, nullptr}));
  }

  static std::vector<std::string> rows(TableDesc* t) {
    cursortest::Cursor c(t);
    return cursortest::list(c);
  }

  MemCatalogue db_;
  TableDesc* source_ = nullptr;
};

TEST_F(TableCopy, PlainValuesGoAcrossAndPicturesAndPrivateFieldsStayNull) {
  fill();
  const std::vector<std::string> shown = rows(source_);
  ASSERT_EQ(shown.size(), 3u);
  // Without this check an empty Picture in the copy would prove nothing, since the source might
  // have held none either.
  ASSERT_NE(shown[0].find("PNGBYTES"), std::string::npos) << "the source holds a picture: " << shown[0];
  TableDesc* copy = destination(false);
  ASSERT_FALSE(table_copy_records(source_, copy));
  // In the first row the gap after Harbour is Picture and the gap after 2.5 is Private, whose 7
  // was held back. The third row is null in those places from the start.
  const std::vector<std::string> expected = {"1|Harbour||2.5||Yes", "2|Hills||0.75||No", "3|||||"};
  EXPECT_EQ(rows(copy), expected);
  EXPECT_EQ(rows(source_), shown) << "the source is left as it was";
}

TEST_F(TableCopy, ASurrogateOfTheDestinationIsPassedOverAndNumbersItsRecords) {
  fill();
  TableDesc* numbered = destination(true);
  ASSERT_FALSE(table_copy_records(source_, numbered));
  const std::vector<std::string> got = rows(numbered);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::string> serials;
  for (size_t k = 0; k < got.size(); ++k) {
    // The first bar ends the Serial, and the rest of the row must equal what a plain copy gives.
    const size_t bar = got[k].find('|');
    serials.push_back(got[k].substr(0, bar));
    EXPECT_FALSE(serials.back().empty()) << got[k];
    EXPECT_EQ(got[k].substr(bar + 1), (std::vector<std::string>{"1|Harbour||2.5||Yes", "2|Hills||0.75||No",
                                                                 "3|||||"}[k]));
  }
  // Only neighbours are compared, and no particular numbers are expected, so the numbering may
  // start anywhere.
  EXPECT_NE(serials[0], serials[1]);
  EXPECT_NE(serials[1], serials[2]);
}

TEST_F(TableCopy, AnEmptySourceCopiesNothing) {
  TableDesc* copy = destination(false);
  ASSERT_FALSE(table_copy_records(source_, copy));
  EXPECT_TRUE(rows(copy).empty());
}

}  // namespace QB_FILE_NS
