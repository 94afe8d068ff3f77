// The block caches' memory is a profile setting: "cachesize" of the section
// "Storage", in megabytes, read as the program starts; a database opened
// then keeps its caches within it and reads its records as ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "e2e/harness.h"
#include "storage/files/block_cache.h"
#include "storage/files/blockfile.h"
#include "storage/files/cached_block.h"
#include "storage/files/open_files.h"

namespace QB_FILE_NS {

void write_profile(const e2e::Session& s, const std::string& text) {
  const std::string dir = s.root() + "/config/Quillbase";
  ::mkdir(dir.c_str(), 0777);
  FILE* f = std::fopen((dir + "/Quillbase.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// One start of the program per process: each case is a test of its own.
void opens_within(const char* name, const char* profile, uint64_t budget) {
  e2e::Session s(name);
  write_profile(s, profile);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.shown("Name"), "Ann");
    EXPECT_EQ(d.on_main([] { return blockfile_cache_budget(); }), budget);
    // The open file's leaf cache may grow to the budget's share, no more.
    const uint32_t limit = d.on_main([&] {
      DatabaseFile* f = blockfile_find_by_name(file.c_str());
      return f ? f->cache.limit[1] : 0u;
    });
    EXPECT_GT(limit, 0u);
    EXPECT_LE(uint64_t{limit} * 2048, budget);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

TEST(CacheSetting, TheProfilesCacheSizeBoundsTheCachesOfADatabaseOpenedAfterwards) {
  opens_within("cache_setting", "[storage]\nCacheSize = 1 \n", uint64_t{1} << 20);
}

TEST(CacheSetting, ACacheSizeThatIsNoNumberOfMegabytesLeavesTheDefault) {
  opens_within("cache_setting_bad", "[Storage]\ncachesize=lots\n", kDefaultCacheBudget);
}

}  // namespace QB_FILE_NS
