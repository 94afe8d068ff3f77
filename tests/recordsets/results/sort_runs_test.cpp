// The sorter of record sets: records of any length come back in the
// caller's order whether they stayed in memory or went through runs in a
// temporary file, and the file goes with the sorter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recordsets/results/sort_runs.h"

namespace QB_FILE_NS {
namespace {

// Records are texts; they compare as bytes, the shorter first on a tie.
int compare_texts(const void*, const FlexAnchor* a, uint32_t a_at, const FlexAnchor* b, uint32_t b_at) {
  uint32_t la = 0, lb = 0;
  std::memcpy(&la, a->bytes() + a_at, 4);
  std::memcpy(&lb, b->bytes() + b_at, 4);
  const int c = std::memcmp(a->bytes() + a_at + 4, b->bytes() + b_at + 4, std::min(la, lb));
  if (c) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

uint32_t get_length(const FlexAnchor* block, uint32_t at) {
  uint32_t n = 0;
  std::memcpy(&n, block->bytes() + at, 4);
  return n;
}

std::vector<std::string> sorted_by(size_t budget, const std::vector<std::string>& texts, bool* spilled) {
  sort_runs::Sorter sorter(compare_texts, nullptr, budget);
  for (const std::string& t : texts) {
    std::string record(4, '\0');
    const auto n = static_cast<uint32_t>(t.size());
    std::memcpy(record.data(), &n, 4);
    record += t;
    EXPECT_FALSE(sorter.add(record.data(), static_cast<uint32_t>(record.size())));
  }
  EXPECT_FALSE(sorter.finish());
  *spilled = sorter.spilled();
  std::vector<std::string> out;
  for (;;) {
    const FlexAnchor* block = nullptr;
    uint32_t at = 0, length = 0;
    bool end = false;
    EXPECT_FALSE(sorter.next(&block, &at, &length, &end));
    if (end) break;
    EXPECT_EQ(length, 4 + get_length(block, at));
    out.emplace_back(block->bytes() + at + 4, get_length(block, at));
  }
  EXPECT_EQ(sorter.count(), static_cast<int64_t>(texts.size()));
  return out;
}

TEST(SortRuns, RecordsComeBackInOrderFromMemoryAndFromRuns) {
  std::mt19937 random(69);
  struct Case {
    size_t records, longest, budget;
    bool spills;
  };
  const Case cases[] = {
      {0, 10, 1 << 20, false},    // nothing put
      {1, 10, 4096, false},       // one record
      {500, 20, 1 << 20, false},  // in memory
      {5000, 40, 4096, true},     // many runs
      {300, 9000, 4096, true},    // records longer than the budget, one a run
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (size_t k = 0; k < c.records; ++k) {
      std::string t(random() % c.longest, ' ');
      for (char& ch : t) ch = static_cast<char>('a' + random() % 4);
      texts.push_back(t);
    }
    bool spilled = false;
    const std::vector<std::string> got = sorted_by(c.budget, texts, &spilled);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(got, texts) << c.records << " records";
    EXPECT_EQ(spilled, c.spills) << c.records << " records";
  }
}

}  // namespace
}  // namespace QB_FILE_NS
