#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "host/base/error.h"
#include "host/text/message_table.h"
#include "host/text/messages.h"

TEST(Messages, FirstOccurrenceWins) {
  // "flex2" stands twice in the table; the later text is never found.
  EXPECT_STREQ(msgs_lookup("flex2"), "Not enough memory available");
  bool later = false;
  int seen = 0;
  for (const MessagePair* p = kMessageTable; p->token; ++p)
    if (std::strcmp(p->token, "flex2") == 0 && ++seen == 2) later = std::strcmp(p->text, "Out of memory") == 0;
  EXPECT_TRUE(later) << "the fixture of a second occurrence is missing";
}

TEST(Messages, QuestionMarkMatchesExactlyOneCharacter) {
  struct Case {
    const char* token;
    bool found;
  } cases[] = {
      {"TapiErr7", true},     // "TapiErr?"
      {"TapiErr12", true},    // "TapiErr??"
      {"TapiErr123", true},   // "TapiErr???"
      {"TapiErr", false},     // '?' never matches the end of the token
      {"TapiErr1234", false},
      {"tapierr7", false},    // case matters
  };
  for (const Case& c : cases) EXPECT_EQ(msgs_has(c.token), c.found) << c.token;
}

TEST(Messages, DefaultsAndAbsentTokens) {
  EXPECT_STREQ(msgs_lookup("NoSuchTokenXyz:Fallback text"), "Fallback text");
  EXPECT_STREQ(msgs_lookup("NoSuchTokenXyz"), "NoSuchTokenXyz");
  // The table's text wins over a default.
  EXPECT_STREQ(msgs_lookup("Default:anything"), "Defaults/Default.qb1");

  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  msgs_lookup_into("NoSuchTokenXyz", buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  msgs_lookup_into("NoSuchTokenXyz:Fallback", buf, sizeof buf);
  EXPECT_STREQ(buf, "Fallback");
  // A bounded copy: a text of `size` bytes or more is not terminated.
  std::memset(buf, 'x', sizeof buf);
  msgs_lookup_into("flex2", buf, 3);
  EXPECT_EQ(std::string(buf, 4), "Notx");
}

TEST(Messages, TokenBeforeColonIsAtMost31Characters) {
  // 40 characters before the colon: only the first 31 are looked up.
  EXPECT_STREQ(msgs_lookup("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn:fb"), "fb");
}

TEST(Messages, FileTypeNames) {
  EXPECT_STREQ(filetype_name(0xC27), "Database");
  EXPECT_STREQ(filetype_name(0xC28), "Graph");
  EXPECT_STREQ(filetype_name(0xC29), "Template");
  EXPECT_STREQ(filetype_name(0xFFF), "&FFF");
  EXPECT_STREQ(filetype_name(0x695), "&695");
  EXPECT_STREQ(filetype_hex_text(0x69C), "69C");
  EXPECT_STREQ(filetype_hex_text(0x0FF), "0FF");
}

TEST(Messages, CopyStopsAtControlCharacter) {
  char out[16];
  str_copy_ctrl(out, "abc\rdef");
  EXPECT_STREQ(out, "abc");
}

TEST(Messages, EveryTokenStandsOnceButTheKnownPairs) {
  // The table is a concatenation of message files; a token written into two
  // of them by mistake would silently lose its second text.  Only these stand
  // twice on purpose.
  const std::set<std::string> twice = {"flex2", "Default"};
  std::map<std::string, int> count;
  for (const MessagePair* p = kMessageTable; p->token; ++p) ++count[p->token];
  for (const auto& [token, n] : count)
    EXPECT_EQ(n, twice.count(token) ? 2 : 1) << token;
}
