/*
 * Two call requests must both return the missing-service code, while the lookup counter shows a
 * single search for the service.
 */
#include <gtest/gtest.h>

#include "host/services/telephony.h"

TEST(Telephony, WithoutAServiceEveryCallGivesTheMissingAnswerAndTheServiceIsSoughtOnce) {
  EXPECT_EQ(tapi_request_make_call("0123 456789", "Quillbase", "", ""), kTelephonyMissing);
  EXPECT_EQ(static_cast<uint32_t>(kTelephonyMissing), 0x80000049u);
  EXPECT_EQ(tapi_request_make_call("999", "Quillbase", "", ""), kTelephonyMissing);
  EXPECT_EQ(telephony_lookups(), 1);
}
