// The document's file dialogue rules: Save As names, filter indexes and
// the filter lists' texts.
#include <gtest/gtest.h>

#include <string>

#include "shell/documents/document_dialogues.h"
#include "shell/app/string_table.h"

namespace QB_FILE_NS {

// Calls the naming, filter and string functions directly, with no window or dialogue. Names,
// filter positions and type numbers go in; the last test feeds the ids that come out to the string
// table, so a filter id without a text fails here. A leading dot, as in ".hidden", does not start
// an extension.
TEST(DocumentDialogues, SaveAsProposesAQb1NameFromTheLeafsExtension) {
  EXPECT_EQ(save_as_proposed_name("notes.TXT"), "notes.qb1");
  EXPECT_EQ(save_as_proposed_name("x.KSF"), "x.KSF");
  EXPECT_EQ(save_as_proposed_name("/home/ann/db.qb1"), "/home/ann/db.qb1");
  EXPECT_EQ(save_as_proposed_name("/home/a.b/notes"), "/home/a.b/notes");  // the folder's dot is no extension
  EXPECT_EQ(save_as_proposed_name("/home/a.b/notes.csv"), "/home/a.b/notes.qb1");
  EXPECT_EQ(save_as_proposed_name(".hidden"), ".hidden");
}

// Positions count from 1, and the flag picks the list: position 2 gives 0xC29 without it and 0xDFE
// with it.
TEST(DocumentDialogues, FilterIndexesGiveFileTypes) {
  EXPECT_EQ(save_dialog_type(0xC27, 2, false), 0xC29);  // the template filter
  EXPECT_EQ(save_dialog_type(0xC27, 1, false), 0xC27);
  EXPECT_EQ(save_dialog_type(0xC27, 2, true), 0xDFE);
  EXPECT_EQ(save_dialog_type(0xC27, 9, true), 0xC28);
  EXPECT_EQ(save_dialog_type(0xC27, 10, true), 0xC27);
  EXPECT_EQ(save_dialog_type(0xC28, 5, false), 0x1666D65);
  // Import into file: four entries, CSV imported as CSV.
  EXPECT_EQ(import_dialog_type(1, 0x123), 0x123);
  // Entries 2 and 3 fix the type, while 1 and 4 hand back the type passed in.
  EXPECT_EQ(import_dialog_type(2, 0x123), 0xDFE);
  EXPECT_EQ(import_dialog_type(3, 0x123), 0xFFF);
  EXPECT_EQ(import_dialog_type(4, 0x123), 0x123);
}

TEST(DocumentDialogues, TheFilterListsAreInTheStringTable) {
  std::string text;
  ASSERT_TRUE(app_load_string(2102, &text));
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Quillbase files (*.qb1)", 0), 0u);
  for (int32_t id : {2100, 2101, 2103, 2104, 2105, 2106, 2200, 2201}) EXPECT_TRUE(app_load_string(id, &text)) << id;
  for (int32_t type : {0xFFF, 0xFF9, 0x69C, 0xAFF, 0xC85, 0x1666D77, 0x1666D65, 0xC2A, 0xD6A, 0x695, 0x123})
    EXPECT_TRUE(app_load_string(export_filter(type), &text)) << type;
  // 2104 is among the ids loaded above, so this filter has a text too.
  EXPECT_EQ(import_frame_filter(1), 2104);
}

}  // namespace
