// The profile's cache size: the values a person may write, and what each
// gives the block caches.
#include <gtest/gtest.h>

#include "storage/files/cache_setting.h"
#include "storage/files/block_cache.h"

namespace QB_FILE_NS {

TEST(StorageSettings, ACacheSizeIsAWholeNumberOfMegabytesInRangeElseTheDefault) {
  constexpr uint64_t kFallback = 12345;
  struct Case {
    const char* value;
    uint64_t budget;
  };
  const Case cases[] = {
      {"64", uint64_t{64} << 20}, {"2", uint64_t{2} << 20}, {"0", 0},
      {" 8\t", uint64_t{8} << 20}, {"65536", uint64_t{65536} << 20}, {"65537", kFallback},
      {"99999999999999999999999", kFallback}, {"", kFallback}, {"-1", kFallback},
      {"2MB", kFallback}, {"1.5", kFallback}, {"lots", kFallback},
  };
  for (const Case& c : cases) EXPECT_EQ(storage_cache_budget_of(c.value, kFallback), c.budget) << c.value;
}

}  // namespace QB_FILE_NS
