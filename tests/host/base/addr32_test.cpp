/*
 * Checks the table that maps 32-bit words to host pointers. A region is registered and gets a
 * number, a word is made from that number and an offset, and resolving the word gives the pointer
 * and the room left behind it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/base/addr32.h"

namespace QB_FILE_NS {

TEST(Addr32, WordsResolveInsideTheirRegionOnly) {
  std::vector<char> a(100), b(50);
  uint32_t ra, rb;
  ASSERT_TRUE(addr32_region_add(a.data(), a.size(), &ra).ok());
  ASSERT_TRUE(addr32_region_add(b.data(), b.size(), &rb).ok());
  EXPECT_NE(ra, rb);
  size_t room = 0;
  EXPECT_EQ(addr32_resolve(addr32_make(ra, 10), &room), a.data() + 10);
  EXPECT_EQ(room, 90u);
  EXPECT_EQ(addr32_resolve(addr32_make(rb, 49), &room), b.data() + 49);
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(addr32_resolve(addr32_make(rb, 50)), nullptr);  // just past the end
  for (uint32_t none : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(addr32_resolve(none), nullptr) << none;
  EXPECT_EQ(addr32_find(a.data() + 7), addr32_make(ra, 7));
  // The address of a local variable lies in neither region, so the answer is 0, a word that
  // resolves to nothing.
  EXPECT_EQ(addr32_find(&room), 0u);

  std::vector<char> bigger(200);
  ASSERT_TRUE(addr32_region_move(ra, bigger.data(), bigger.size()));
  // Offset 150 lies beyond the old 100 bytes, so this shows that the move took over the new size
  // too.
  EXPECT_EQ(addr32_resolve(addr32_make(ra, 150)), bigger.data() + 150);

  addr32_region_remove(ra);
  EXPECT_EQ(addr32_resolve(addr32_make(ra, 10)), nullptr);
  EXPECT_FALSE(addr32_region_move(ra, a.data(), a.size()));
  // A number just freed is not the next one issued.
  uint32_t rc;
  ASSERT_TRUE(addr32_region_add(a.data(), a.size(), &rc).ok());
  EXPECT_NE(rc, ra);
  addr32_region_remove(rb);
  addr32_region_remove(rc);
}

TEST(Addr32, RegionsAreAtMostOneMegabyte) {
  uint32_t r;
  std::vector<char> a(1);
  EXPECT_TRUE(addr32_region_add(a.data(), (size_t{1} << 20) + 1, &r).is_error());
}

}  // namespace
