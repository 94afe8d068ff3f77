// The program's station as the profile's "Network" section sets it up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/services/network.h"
#include "host/services/profile.h"
#include "net/transport/station.h"

namespace QB_FILE_NS {

// Writes small profiles and checks what the station makes of their Network and Shares sections.
// Each case goes through this helper, which must come before the call that reads the settings. The
// stream is a temporary, so the text is flushed and the file closed before the profile is pointed
// at it. The profile path and the served shares outlast a test, so both are reset at the end.
void write_profile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  profile_set_path(path);
}

// The refused settings come first because a failed start can be tried again: each later one reads
// the new profile and reports its own value. The disabled start comes last, since it settles the
// matter for the process.
TEST(Station, ABadAddressStartsNothingAndDisabledStartsNoTransport) {
  const std::string path = std::string(QB_TEST_TMP) + "/station_profile.ini";
  write_profile(path, "[Network]\naddress=300.1.2.3\n");
  Err e = transport_start();
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "The network address 300.1.2.3 in the settings is not an IPv4 address");
  EXPECT_EQ(station_transport(), nullptr);
  EXPECT_TRUE(station_networking());

  // A port that is no port starts nothing either, and says which.
  for (const char* port : {"0", "65536", "99999999999", "-1", "15874x", "port"}) {
    // The values cover both sides of the range, a number too large for 32 bits, a sign, trailing
    // letters and no digits at all.
    write_profile(path, std::string("[Network]\nport=") + port + "\n");
    e = transport_start();
    ASSERT_TRUE(e.is_error()) << port;
    EXPECT_EQ(std::string(e.text()),
              std::string("The network port ") + port + " in the settings is not a port number from 1 to 65535");
    EXPECT_EQ(station_transport(), nullptr);
  }

  // So does a quiet time that is no number of seconds from 1 to 3600.
  for (const char* quiet : {"0", "3601", "99999999999", "-5", "30s"}) {
    write_profile(path, std::string("[Network]\nquiet=") + quiet + "\n");
    e = transport_start();
    ASSERT_TRUE(e.is_error()) << quiet;
    EXPECT_EQ(e.text(),
              std::string("The quiet time ") + quiet + " in the settings is not a number of seconds from 1 to 3600");
    EXPECT_EQ(station_transport(), nullptr);
  }
  write_profile(path, "[Network]\nenabled=0\n");
  ASSERT_FALSE(transport_start());
  EXPECT_EQ(station_transport(), nullptr);
  EXPECT_FALSE(station_networking());
  ASSERT_FALSE(transport_start());  // once per process
  profile_set_path("");
}

TEST(Station, SharesArePlainNamesOfAbsoluteFolders) {
  const std::string path = std::string(QB_TEST_TMP) + "/station_shares.ini";
  write_profile(path,
                "[Shares]\nshare=/srv/quill\n/etc=/etc\n../x=/tmp\n..=/tmp\nrel=data\nsub/dir=/tmp\n"
                "Data=/srv/data\n");
  std::vector<std::string> refused;
  station_read_shares(&refused);
  // Refused names are listed in profile order. Four fail on the name, a slash or the parent
  // folder; rel fails because its folder is relative.
  EXPECT_EQ(refused, (std::vector<std::string>{"/etc", "../x", "..", "rel", "sub/dir"}));
  char out[256];
  ASSERT_FALSE(share_local_path("share", 5, out, sizeof out));
  EXPECT_STREQ(out, "/srv/quill/");
  // Share names match without regard to case, and the local path gains a closing slash.
  ASSERT_FALSE(share_local_path("data", 4, out, sizeof out));
  EXPECT_STREQ(out, "/srv/data/");
  EXPECT_TRUE(share_local_path("etc", 3, out, sizeof out).is_error());
  net_set_served_shares({});
  profile_set_path("");
}

}  // namespace
