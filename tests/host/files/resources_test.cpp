#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

TEST(Resources, Sprites3DLoadsFromTheResourcesBuiltIntoTheProgram) {
  uint8_t* area = nullptr;
  // The name is a path: the resource is its last part.
  ASSERT_TRUE(sprite_load_resource("<Quillbase$Dir>.SPRITES3D", nullptr, &area).ok());
  ASSERT_NE(area, nullptr);
  ResourceBytes r;
  ASSERT_TRUE(resource_find("sprites3d", &r));  // any case
  EXPECT_EQ(get_le32(area), r.size);          // the length word is the area's size
  // The arrows and menus (6), the slider pieces (18), the Boolean frames'
  // sprites (8), the empty file-type icons (2), the query toolbox's tick,
  // the join window's relationship marks and scroll arrows (4), and the
  // left and right arrows of a portal's scroll bar across (2).
  EXPECT_EQ(get_le32(area + 4), 41u);
  EXPECT_EQ(get_le32(area + 8), 16u);         // the first right after the header
  EXPECT_EQ(get_le32(area + 12), r.size);     // no free space
  const uint8_t* sprite = area + 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sprite + 4), 4), "inc0");
  EXPECT_EQ(get_le32(sprite + 16), 2u);       // 17 pixels of 4 bits: 3 words
  EXPECT_EQ(get_le32(sprite + 20), 10u);      // 11 rows
  EXPECT_EQ(get_le32(sprite + 40), 27u);      // screen mode
  // The area is a private copy: writing to it leaves the resource alone.
  area[16 + 4] = 'X';
  EXPECT_EQ(r.bytes[16 + 4], 'i');
  EXPECT_TRUE(resource_release(area, Err()).ok());
}

TEST(Resources, AMissingSpriteResourceNamesItsLeaf) {
  uint8_t* area = reinterpret_cast<uint8_t*>(1);
  Err e = sprite_load_resource("<Quillbase$Dir>.Nothing", nullptr, &area);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Could not load sprite resource 'Nothing'");
}

TEST(Resources, ADamagedSpriteAreaIsAnErrorNotALoad) {
  std::vector<uint8_t> bad(32, 0);
  put_le32(bad.data(), 32);
  put_le32(bad.data() + 8, 16);
  put_le32(bad.data() + 12, 64);  // free space beyond the area
  ASSERT_TRUE(resource_add("BrokenSpr", bad.data(), bad.size()).ok());
  uint8_t* area = nullptr;
  Err e = sprite_load_resource("BrokenSpr", nullptr, &area);
  EXPECT_EQ(area, nullptr);
  EXPECT_STREQ(e.text(), "Sprite resource 'BrokenSpr' is damaged");
  EXPECT_TRUE(resource_remove("brokenspr"));
  EXPECT_FALSE(resource_remove("brokenspr"));
}

TEST(Resources, RunTimeResourcesComeFirstAndTheirFileIsBoundedByTheLengthWord) {
  const uint8_t bytes[] = {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_TRUE(resource_add("Sprites3D", bytes, sizeof bytes).ok());
  ResourceBytes r;
  ASSERT_TRUE(resource_find("SPRITES3D", &r));
  EXPECT_EQ(r.size, sizeof bytes);
  const uint8_t* file;
  size_t size;
  ASSERT_TRUE(resource_file("Sprites3D", r, &file, &size).ok());
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(file[0], 'a');
  EXPECT_TRUE(resource_remove("Sprites3D"));
  ASSERT_TRUE(resource_find("SPRITES3D", &r));
  EXPECT_NE(r.size, sizeof bytes);  // the built-in one again

  const uint8_t too_long[] = {99, 0, 0, 0, 'a'};
  ASSERT_TRUE(resource_add("Short", too_long, sizeof too_long).ok());
  ASSERT_TRUE(resource_find("Short", &r));
  EXPECT_STREQ(resource_file("Short", r, &file, &size).text(), "Resource 'Short' is damaged");
  resource_remove("Short");
}

TEST(Resources, WimpSpritesAreLoadedOnceAndKept) {
  uint8_t* a = wimp_sprites();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(wimp_sprites(), a);
  // Radio and option buttons, off and on; the icons of database, text, CSV,
  // Draw and graph files; the folder, application, unknown-type, sprite,
  // JPEG, GIF and film icons of file-type icon frames.
  EXPECT_EQ(get_le32(a + 4), 16u);
}

TEST(Resources, ProgramDirectoryEndsWithASeparatorAndIsBounded) {
  char dir[4096];
  program_directory(dir, sizeof dir);
  ASSERT_GT(std::strlen(dir), 1u);
  EXPECT_EQ(dir[std::strlen(dir) - 1], '/');
  char small[4];
  host_module_directory(small, sizeof small);
  EXPECT_EQ(std::strlen(small), 3u);
}

}  // namespace
