// The request table as both stations read it: block and reply sizes of
// the calls, the numbers that are no calls, and bounded reads of blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/transport/request_link.h"
#include "net/client/request_table.h"

TEST(RequestTable, BlockAndReplySizesOfTheCalls) {
  struct Row {
    int request;
    int block, reply;
    uint8_t groups;
    bool reply_block;
  };
  const Row rows[] = {
      {16, 12, 20, kGroupsTexts, false}, {17, 4, 0, 0, false},   {18, 5, 5, 0, false},
      {19, 12, 4, 0, false},             {24, 28, 4, kGroupsValue | kGroupsBlock, false},
      {25, 20, 0, kGroupsValue, false},  {26, 16, 4, 0, false},  {30, 12, 20, 0, true},
      {31, 28, 0, kGroupsValue | kGroupsBlock, false},           {35, 20, 8, kGroupsBlock, false},
      {37, 4, 20, 0, false},             {39, 8, 0, 0, false},   {47, 4, 0, kGroupsTexts, false},
      {50, 12, 12, 0, true},             {56, 12, 4, 0, true},   {58, 16, 8, 0, true},
      {70, 4, 4, 0, true},               {73, 12, 4, kGroupsBlock, false},
      {62, 16, 8, kGroupsTexts, false},  {63, 16, 4, kGroupsTexts, false},
  };
  for (const Row& r : rows) {
    const RequestShape* s = request_shape(r.request);
    ASSERT_NE(s, nullptr) << r.request;
    EXPECT_EQ(s->argument_bytes, r.block) << r.request;
    EXPECT_EQ(s->reply_bytes, r.reply) << r.request;
    EXPECT_EQ(s->groups, r.groups) << r.request;
    EXPECT_EQ(s->reply_block, r.reply_block) << r.request;
  }
}

TEST(RequestTable, NumbersThatAreNoCalls) {
  for (int n : {-1, 0, 15, 40, 41, 42, 43, 46, 48, 61, 64, 66, 74, 255})
    EXPECT_EQ(request_shape(n), nullptr) << n;
  int calls = 0;
  for (int n = kFirstRequest; n <= kLastRequest; ++n) calls += request_shape(n) != nullptr;
  // 62 and 63 are this program's own calls (a password checked by the
  // server, an action statement run there).
  EXPECT_EQ(calls, 58 - 7 - 1 - 6 + 2);
  // Every call's number can start a message; the group tags cannot.
  for (int n = kFirstRequest; n <= kLastRequest; ++n) {
    if (request_shape(n)) {
      EXPECT_TRUE(is_call_tag(n)) << n;
    }
  }
  for (int n : {-1, kTagDataBlock, kTagValue, kTagText, 74}) EXPECT_FALSE(is_call_tag(n)) << n;
  EXPECT_STREQ(request_unknown(41).text(), "Unknown server command 41");
  EXPECT_EQ(request_unknown(41).number(), 1u);
}

TEST(RequestTable, BlocksAreReadWithinTheirBytes) {
  const uint8_t bytes[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9};
  const ArgBlock a(bytes, sizeof bytes);
  EXPECT_EQ(a.word(0), 1u);
  EXPECT_EQ(a.sword(1), -1);
  EXPECT_EQ(a.word(2), 0u) << "a word that runs past the block";
  EXPECT_EQ(a.byte(8), 9);
  EXPECT_EQ(a.byte(9), 0);
  EXPECT_FALSE(request_check_length(64, kNameLimit));
  EXPECT_STREQ(request_check_length(65, kNameLimit).text(), "Network packet size 65 out of range");
  EXPECT_STREQ(request_check_length(0x80000010, kImageLimit).text(), "Network packet size 16 out of range");
}
