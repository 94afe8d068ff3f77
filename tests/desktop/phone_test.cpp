#include <gtest/gtest.h>

#include <string>

#include "desktop/core/phone.h"
#include "host/services/telephony.h"

TEST(PhoneDial, WithoutTelephonyTheAnswerIsTheMissingServiceTokenAndTheNumberIsLeftAlone) {
  std::string number(100, '5');
  const std::string before = number;
  Err e = phone_dial(number.c_str(), number.size());
  ASSERT_TRUE(e.is_error());
  EXPECT_EQ(e.number(), 1u);
  // -(0x80000049) has ten digits: no table token matches, so it stands for itself.
  EXPECT_STREQ(e.text(), "TapiErr2147483575");
  EXPECT_EQ(number, before);
  EXPECT_TRUE(phone_dial("0123", 4).is_error());
  EXPECT_EQ(telephony_lookups(), 1);  // never looked for again
}
