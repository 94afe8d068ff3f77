/*
 * Checks that a layout's stored bytes come back from a database file as the same chain of objects,
 * and that a layout with no definition of its own takes its page block and chain from a default
 * database. The first test builds a chain from fixture bytes, writes its stored form, puts those
 * bytes into a layout entry of a new file, then reopens the file and compares the stored form of
 * the rebuilt chain. The second opens the default databases, which must stay open while layouts
 * are built from them, and closes them last.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_chain.h"
#include "catalogue/layouts/layout_entry.h"
#include "chain_support.h"
#include "dbwindows/clipboard/layout_data.h"
#include "host/files/app_directory.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/handles/database_handle.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"

namespace QB_FILE_NS {

// Binary mode keeps the bytes exact. A file that can't be opened gives an empty string and no
// failure here.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/layout_data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes what an earlier run left at the path, so the open that follows starts a new file. The
// result of the removal is ignored, as usually there is nothing to remove.
std::string temp_database(const char* leaf) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
  std::remove(path.c_str());
  return path;
}

// Both sides of the comparison go through here with the same copy flags, so two chains with the
// same content can be compared as strings. EXPECT is used because a function that returns a value
// can't use ASSERT.
std::string stored_form(WindowRecord* chain) {
  std::string out;
  EXPECT_TRUE(layout_write_stored(chain, nullptr, kCopyWhole | kCopyObjects, nullptr, &out).ok());
  return out;
}

TEST(StoredLayouts, AStoredLayoutOpensAsTheSameChain) {
  const std::string path = temp_database("stored_layout.qb1");
  std::string written;
  {
    WindowRecord* chain = nullptr;
    ASSERT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr).ok());
    const std::string data = fixture("whole.bin");
    ASSERT_TRUE(dbwin_drop_layout(chain, 0, 0, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                  kDropWhole | kDropObjects, nullptr)
                    .ok());
    written = stored_form(chain);
    ASSERT_TRUE(dbwin_delete_chain(chain, Err()).ok());  // its ids are free again
  }
  {
    DatabaseHandle* h = nullptr;
    ASSERT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
    LayoutEntry* entry = nullptr;
    ASSERT_TRUE(cat_layout_new(h->catalogue, -1, 300, "Orders", &entry).ok());
    entry->page[0] = 3;
    ASSERT_TRUE(flex_alloc(long(written.size()), &entry->definition).ok());
    std::memcpy(entry->definition.bytes(), written.data(), written.size());
    entry->definition_length = long(written.size());
    // No stored row stands behind this entry yet, so both numbers are -1 before it is stored.
    entry->stored_table = entry->stored_number = -1;
    ASSERT_TRUE(h->catalogue->handle->store_layout(entry).ok());
    ASSERT_TRUE(catalogue_write_layout_directory(h->catalogue).ok());
    // The flush is an argument of the close and so runs before it, and its error is handed on to
    // the close.
    ASSERT_TRUE(dbfile_close(h, dbfile_flush(h, Err())).ok());
  }
  DatabaseHandle* h = nullptr;
  ASSERT_TRUE(dbfile_open(&h, path.c_str(), kKindAny).ok());
  // Opening alone is not enough here: the layouts must be loaded before one can be looked up by
  // its number.
  ASSERT_TRUE(dbfile_ensure_loaded(h, false).ok());
  LayoutEntry* entry = cat_find_layout(h->catalogue, 300, 0);
  ASSERT_NE(entry, nullptr);
  int32_t grid[10];
  ASSERT_TRUE(cat_layout_open_chain(entry, grid, 0).ok());
  EXPECT_EQ(entry->page[0], 3);  // read with the row
  ASSERT_NE(entry->chain, nullptr);
  auto* chain = static_cast<WindowRecord*>(entry->chain);
  EXPECT_EQ(stored_form(chain), written);
  // Equal bytes would also hold for two empty forms, so the count of 11 shows that the objects
  // really came back.
  EXPECT_EQ(count_objects(chain), 11);
  EXPECT_TRUE(chain->flags & 0x100);  // the mode bits of a freshly built chain
  EXPECT_EQ(chain->database, h->catalogue);
  ASSERT_TRUE(dbfile_close(h, Err()).ok());  // frees the chain with the entry
}

TEST(StoredLayouts, ANewLayoutTakesItsPageBlockFromTheDefaultDatabase) {
  app_directory_set(QB_PROGRAM_DIR);
  ASSERT_TRUE(default_databases_open().ok());
  LayoutEntry* model = nullptr;
  ASSERT_TRUE(default_database_layout(0, &model).ok());
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ(cat_layout_name(model), "Form");

  const std::string path = temp_database("new_layout.qb1");
  DatabaseHandle* h = nullptr;
  ASSERT_TRUE(dbfile_open(&h, path.c_str(), kKindDatabase).ok());
  LayoutEntry* entry = nullptr;
  ASSERT_TRUE(cat_add_layout(h->catalogue, nullptr, "Mine", true, false, &entry).ok());
  EXPECT_EQ(std::memcmp(entry->page, model->page, sizeof entry->page), 0);
  // Fixed values are checked as well, since the comparison above would also pass if both page
  // blocks were blank.
  EXPECT_EQ(entry->page[0], 1);
  EXPECT_EQ(entry->page[16], 100);
  EXPECT_EQ(entry->page[12], 28346);
  // Its chain is built from the default's: the title and the field frame.
  ASSERT_TRUE(cat_layout_open_chain(entry, nullptr, 0).ok());
  auto* chain = static_cast<WindowRecord*>(entry->chain);
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->objects, nullptr);
  EXPECT_EQ(chain->objects->frame->text, "New form");
  ASSERT_NE(chain->objects->next, nullptr);
  EXPECT_EQ(chain->objects->next->field_name, "Field1");
  // The title comes first in the object list, so the input list starts at the second object, and
  // it is the same object, not a copy.
  EXPECT_EQ(chain->input_objects, chain->objects->next);

  // The report layout and the second default database are there too.
  WindowChain* second = nullptr;
  LayoutEntry* other = nullptr;
  ASSERT_TRUE(cat_layout_new(h->catalogue, -1, 400, nullptr, &other).ok());
  // The entry was made without a name and gets "Main" from the default layout. The 0x2000 passed
  // in turns up in the flags of the new chain.
  ASSERT_TRUE(cat_layout_load_default(other, &second, 0x2000).ok());
  EXPECT_STREQ(cat_layout_name(other), "Main");
  EXPECT_EQ(other->page[0], 1);
  EXPECT_TRUE(static_cast<WindowRecord*>(second)->flags & 0x2000);
  // An extent given is the new chain's.
  WindowChain* third = nullptr;
  LayoutEntry* sized = nullptr;
  ASSERT_TRUE(cat_layout_new(h->catalogue, -1, 401, nullptr, &sized).ok());
  // The four values must reach the box in the same order and unscaled, the negative one included.
  const int32_t extent[4] = {0, -300000, 500000, 0};
  ASSERT_TRUE(cat_layout_load_default(sized, &third, 0, extent).ok());
  const auto* head = static_cast<const WindowRecord*>(third);
  EXPECT_EQ(head->box[0], 0);
  EXPECT_EQ(head->box[1], -300000);
  EXPECT_EQ(head->box[2], 500000);
  EXPECT_EQ(head->box[3], 0);
  ASSERT_TRUE(dbfile_close(h, Err()).ok());
  ASSERT_TRUE(default_databases_close(Err()).ok());
}

}  // namespace
