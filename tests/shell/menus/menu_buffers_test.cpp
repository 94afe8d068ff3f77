// The writable items' buffers: installed as the items' texts, shared where
// two items share one, cut to their size; "GotoW" reads its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwindows/views/document_window.h"
#include "desktop/core/menus.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"

namespace QB_FILE_NS {

// The text buffer a writable entry edits, or null.
const char* buffer_of(const char* name) {
  int32_t entry = -1;
  uint32_t block = 0, data = 0;
  if (!menu_find_writable(command_name_find(name), &entry, &block, &data)) return nullptr;
  size_t room = 0;
  const char* words = addr32_resolve(data, &room);
  if (!words || room < 12) return nullptr;
  return addr32_resolve(get_le32(words));
}

TEST(MenuBuffers, WritableItemsEditTheirBuffersSharedWhereTheyShare) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  ASSERT_TRUE(menu_buffers_install().ok());
  EXPECT_EQ(buffer_of("GotoW"), menu_buffer(MenuBuffer::kRecord));
  EXPECT_EQ(buffer_of("LineSpcW"), menu_buffer(MenuBuffer::kLineSpacing));
  EXPECT_EQ(buffer_of("RenumW"), menu_buffer(MenuBuffer::kRenumber));
  EXPECT_EQ(buffer_of("EdTabNmW"), buffer_of("TableName"));
  EXPECT_EQ(buffer_of("NewLayoW"), buffer_of("NewTabW"));
  EXPECT_NE(buffer_of("NewLayoW"), buffer_of("EdLayNmW"));
  EXPECT_EQ(buffer_of("Goto"), buffer_of("GotoW"));  // the menu edits its one item
  menus_free_all();
}

TEST(MenuBuffers, TextIsCutToTheBuffer) {
  size_t size = 0;
  const char* b = menu_buffer(MenuBuffer::kRecord, &size);
  menu_buffer_set(MenuBuffer::kRecord, "123456789012345678901234567890");
  EXPECT_EQ(std::strlen(b), size - 1);
  menu_buffer_set(MenuBuffer::kRecord, nullptr);
  EXPECT_STREQ(b, "");
}

// Text that is no number moves nothing; a number reaches the window (here
// one without a table, which has nothing to show).
TEST(MenuBuffers, GotoReadsTheRecordNumberTyped) {
  DocumentWindow* w = nullptr;
  ASSERT_TRUE(dbwin_create(1, nullptr, false, nullptr, "", &w).ok());
  for (const char* typed : {"nan", "", "abc", "5", "99999999999999", "-3"}) {
    menu_buffer_set(MenuBuffer::kRecord, typed);
    EXPECT_TRUE(appmenu_run_by_name(w, "GotoW").ok()) << typed;
    EXPECT_TRUE(appmenu_run_by_name(nullptr, "GotoW").ok()) << typed;
  }
  menu_buffer_set(MenuBuffer::kRecord, "");
  dbwin_close(w, Err()).ignore();
}

}  // namespace
