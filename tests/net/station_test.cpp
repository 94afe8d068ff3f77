// The program's station as the profile's "Network" section sets it up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/profile.h"
#include "net/station.h"

namespace {

void write_profile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // profile is pointed at it.
  std::ofstream(path) << text;
  profile_set_path(path);
}

TEST(Station, ABadAddressStartsNothingAndDisabledStartsNoTransport) {
  const std::string path = std::string(QB_TEST_TMP) + "/station_profile.ini";
  write_profile(path, "[Network]\naddress=300.1.2.3\n");
  Err e = transport_start();
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "The network address 300.1.2.3 in the settings is not an IPv4 address");
  EXPECT_EQ(station_transport(), nullptr);
  // A bad address makes the start fail but does not count as switching networking off; only the
  // second profile's `enabled=0` does that here.
  EXPECT_TRUE(station_networking());

  write_profile(path, "[Network]\nenabled=0\n");
  // Disabled networking is no error: the start succeeds and simply leaves no transport.
  ASSERT_FALSE(transport_start());
  EXPECT_EQ(station_transport(), nullptr);
  EXPECT_FALSE(station_networking());
  ASSERT_FALSE(transport_start());  // once per process
  profile_set_path("");
}

}  // namespace
