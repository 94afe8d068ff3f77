// A state the program never makes says so as an internal error, naming the
// state, rather than passing for a feature not yet there.
#include <gtest/gtest.h>

#include "host/base/internal_fault.h"

TEST(InternalFault, SaysItIsTheProgramsFaultAndNamesTheState) {
  const Err e = internal_fault("A query cursor without its rows");
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErIntern");
  EXPECT_STREQ(e.text(), "Internal error: A query cursor without its rows");
}
