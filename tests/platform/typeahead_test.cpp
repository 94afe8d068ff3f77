// Characters typed ahead: gathered while printable and within the limit,
// the rest left queued in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/typeahead.h"

namespace QB_FILE_NS {

TEST(TypeAhead, GathersPrintableCharactersUpToTheLimit) {
  struct Case {
    std::vector<int32_t> queued;
    int32_t start, limit;
    const char* gathered;
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {{'a', 'b'}, 0, 8, "ab", {}},
      {{'a', 13, 'b'}, 0, 8, "a", {13, 'b'}},     // a control character stops it
      {{127, 'b'}, 0, 8, "", {127, 'b'}},         // so does DEL
      {{0xE9, 32, 255}, 0, 8, "\xE9 \xFF", {}},   // Latin-1 and space are printable
      {{256, 'a'}, 0, 8, "", {256, 'a'}},         // past Latin-1 is not
      {{'a', 'b', 'c'}, 1, 3, "ab", {'c'}},        // the count starts where the buffer has data
      {{}, 0, 8, "", {}},
  };
  for (const Case& c : cases) {
    typeahead_clear();
    for (int32_t code : c.queued) typeahead_push(code);
    char buffer[16] = {};
    int32_t count = c.start;
    EXPECT_EQ(typeahead_collect(buffer, &count, c.limit), 0);
    EXPECT_EQ(std::string(buffer + c.start, size_t(count - c.start)), c.gathered);
    std::vector<int32_t> left;
    for (int32_t code = 0; typeahead_pop(&code);) left.push_back(code);
    EXPECT_EQ(left, c.left) << c.gathered;
  }
}

}  // namespace QB_FILE_NS
