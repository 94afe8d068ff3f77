/*
 * Checks how a path is split into a station's host and a canonical name with forward slashes. A
 * path that names no station's file gives status 1, while a name too long for its buffer gives an
 * error with text; both leave the name empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/transport/canonical_name.h"

namespace QB_FILE_NS {

TEST(CanonicalName, StationShareAndFile) {
  char host[32], name[kCanonicalNameSize];
  ASSERT_FALSE(server_canonical_name("//127.0.0.1/share/db.qb1", host, sizeof host, name, sizeof name));
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(name, "//127.0.0.1/share/db.qb1");
  ASSERT_FALSE(server_canonical_name("\\\\server\\data\\sub\\x.qb1", host, sizeof host, name, sizeof name));
  EXPECT_STREQ(host, "server");
  EXPECT_STREQ(name, "//server/data/sub/x.qb1");
}

TEST(CanonicalName, OtherPathsAreNoStationsFiles) {
  char host[32], name[kCanonicalNameSize];
  // A station's file needs a host, a share and a file, none of them empty: "//server/share/" lacks
  // the file, "///share/x" the host.
  for (const char* path : {"/home/a/db.qb1", "//", "//server", "//server/", "//server/share", "//server/share/",
                           "///share/x", "//server//x"}) {
    Err e = server_canonical_name(path, host, sizeof host, name, sizeof name);
    EXPECT_EQ(e.status_code(), 1) << path;
    EXPECT_STREQ(name, "") << path;
  }
}

TEST(CanonicalName, ANameLongerThanTheBufferIsRefusedNotCut) {
  char host[32], name[kCanonicalNameSize];
  const std::string prefix = "//s/share/";
  // The prefix has 10 characters, so the fill is the buffer size less 11, leaving one byte for the
  // terminator.
  const std::string fits = prefix + std::string(kCanonicalNameSize - 1 - prefix.size(), 'f');
  ASSERT_FALSE(server_canonical_name(fits.c_str(), host, sizeof host, name, sizeof name));
  EXPECT_EQ(std::string(name), fits);
  const std::string over = fits + "g";
  Err e = server_canonical_name(over.c_str(), host, sizeof host, name, sizeof name);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "Buffer overflow");
  // The buffer still held `fits` from the call before, so an empty name shows that the refusal
  // clears it.
  EXPECT_STREQ(name, "");
}

}  // namespace
