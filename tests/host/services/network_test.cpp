/*
 * Tests the network services: listing users and groups, mapping share names to host paths, and
 * finding the station address for a path. The fixture installs a made-up host, so names and
 * addresses are known, and a fake station whose flags decide whether there is a transport and
 * whether shares are served. Lists are walked with a state variable that starts at 0 and returns
 * to 0 at the end. Some calls depend on earlier ones, as the local groups do on the last user
 * listed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/services/network.h"
#include "platform/fs.h"
#include "support/test_dir.h"
#include "fake_station.h"

namespace QB_FILE_NS {

// A host with three users and two groups, and names that resolve without
// asking any name server.
NetHostServices fake_host() {
  // Only bob belongs to groups, the current user carries a domain prefix, and just two host names
  // resolve; any other name makes the lookup return false.
  NetHostServices s;
  s.users = [] { return std::vector<std::string>{"ann", "bob", "cy"}; };
  s.groups = [] { return std::vector<std::string>{"staff", "admin"}; };
  s.groups_of_user = [](const std::string& user) {
    return user == "bob" ? std::vector<std::string>{"staff", "admin"} : std::vector<std::string>{};
  };
  s.current_user = [] { return std::string("OFFICE\\ann"); };
  s.host_name = [] { return std::string("here"); };
  s.resolve_ipv4 = [](const std::string& name, uint8_t a[4]) {
    const uint8_t here[4] = {10, 0, 0, 1}, there[4] = {10, 0, 0, 2};
    if (name == "here") std::memcpy(a, here, 4);
    else if (name == "there") std::memcpy(a, there, 4);
    else return false;
    return true;
  };
  return s;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { net_set_host_services(fake_host()); }
  void TearDown() override {
    // Empty services bring back the real host's, so the made-up accounts do not reach later tests.
    net_set_host_services({});
    net_set_served_shares({});
  }
  FakeStation station_;
  // Level 1 lists users and level 3 groups. The name counts only when found is set. The limit of
  // 100 ends the loop if the state never comes to an end.
  std::vector<std::string> all(int level) {
    std::vector<std::string> names;
    int state = 0;
    char name[64];
    bool found = false;
    do {
      EXPECT_FALSE(Net_EnumerateUsers(level, &state, name, sizeof name, &found));
      if (found) names.push_back(name);
      else EXPECT_EQ(state, 0);
    } while (found && names.size() < 100);
    return names;
  }
};


TEST_F(NetworkTest, UsersAndGroups) {
  int n = 0;
  ASSERT_FALSE(Net_Users(&n));
  EXPECT_EQ(n, 3);
  ASSERT_FALSE(Net_CountGroups(&n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(all(1), (std::vector<std::string>{"ann", "bob", "cy"}));
  EXPECT_EQ(all(3), (std::vector<std::string>{"staff", "admin"}));

  // The local groups are those of the last user given.
  int state = 0;
  char name[8];
  bool found;
  // Two calls stop at bob, the only user with groups. net_enum_local_groups takes no user name and
  // goes by this position.
  ASSERT_FALSE(net_enum_users(&state, name, sizeof name, &found));
  ASSERT_FALSE(net_enum_users(&state, name, sizeof name, &found));
  EXPECT_STREQ(name, "bob");
  std::vector<std::string> groups;
  int gstate = 0;
  do {
    ASSERT_FALSE(net_enum_local_groups(&gstate, name, sizeof name));
    // A state of 0 means the list has ended and no name was delivered; the buffer is then empty.
    if (gstate) groups.push_back(name);
  } while (gstate != 0);
  EXPECT_EQ(groups, (std::vector<std::string>{"staff", "admin"}));
  EXPECT_STREQ(name, "");

  // Names are cut to the buffer and terminated.
  state = 0;
  char small[3];
  // Three bytes hold two characters and the terminator, so "staff" becomes "st".
  ASSERT_FALSE(net_enum_groups(&state, small, sizeof small, &found));
  EXPECT_STREQ(small, "st");
}

TEST_F(NetworkTest, AHostWithoutAccountsAnswersEmptyLists) {
  NetHostServices none = fake_host();
  none.users = [] { return std::vector<std::string>{}; };
  none.groups = none.users;
  net_set_host_services(none);
  // Starts at -1 so that the 0 must have been written by the call.
  int n = -1;
  ASSERT_FALSE(Net_Users(&n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(all(1).empty());
  EXPECT_TRUE(all(3).empty());
}

TEST_F(NetworkTest, AccessNamesCountAsGroups) {
  int state = 0, kind = 2;
  char name[16];
  ASSERT_FALSE(net_enum_access_names(0, &state, &kind, name, sizeof name));
  EXPECT_EQ(kind, 2);
  EXPECT_STREQ(name, "ann");
  kind = 1;  // users only: none of the names counts as one
  ASSERT_FALSE(net_enum_access_names(0, &state, &kind, name, sizeof name));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(state, 0);
  // Goes in with kind and state both 0, as the call before left them, and without a name buffer.
  ASSERT_FALSE(net_enum_access_names(0, &state, &kind, nullptr, 0));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(state, 3);
}

TEST_F(NetworkTest, CurrentUserWithoutDomain) {
  char user[16];
  ASSERT_FALSE(net_current_user(nullptr, user, sizeof user));
  EXPECT_STREQ(user, "ann");
  // "ann" needs four bytes with its terminator. A user name that does not fit is an error, whereas
  // the lists cut theirs.
  EXPECT_TRUE(net_current_user(nullptr, user, 3));
  net_set_host_services({});  // the real logged-on user
  ASSERT_FALSE(net_current_user(nullptr, user, sizeof user));
  EXPECT_STRNE(user, "");
}

TEST_F(NetworkTest, RealAccountDatabases) {
  net_set_host_services({});
  int users = 0;
  ASSERT_FALSE(Net_Users(&users));
  EXPECT_GE(users, 1);
  // The accounts of the real machine are unknown, so the listing is checked against the count.
  EXPECT_EQ(static_cast<int>(all(1).size()), users);
  int groups = 0;
  ASSERT_FALSE(Net_CountGroups(&groups));
  EXPECT_EQ(static_cast<int>(all(3).size()), groups);
}

TEST_F(NetworkTest, SharesAndNamesFromOtherStations) {
  // One path ends in a separator and the other does not, so both forms are covered. Lookups below
  // use other letter case, so share names match regardless of case.
  net_set_served_shares({{"Data", "/srv/data"}, {"Docs", "/srv/docs/"}});
  // In these names a dot separates folders and a slash stands for a dot: "data.$.Report/txt" loses
  // the "$" and becomes Report.txt in the share. By the same exchange "//" becomes "..", which is
  // how the last case tries to climb out. A double slash after the station asks for long names.
  struct Case {
    const char* name;
    const char* path;  // null: refused
    bool long_names;
  } cases[] = {
      {"station/data.$.Report/txt", "/srv/data/Report.txt", false},
      {"station//Docs.Letters.Jan", "/srv/docs/Letters/Jan", true},
      {"station/data", "/srv/data/", false},
      {"C:plain", "C:plain", false},
      {"no-slash.name", "no-slash.name", false},
      {"station/other.file", nullptr, false},        // not served
      {"station/data.//.//.etc.passwd", nullptr, false},  // would leave the share
  };
  for (const Case& c : cases) {
    char out[128];
    // Starts as the opposite of the expected value, so the call has to set it.
    bool long_names = !c.long_names;
    Err e = netfs_name_to_host(c.name, out, sizeof out, &long_names);
    if (c.path) {
      ASSERT_FALSE(e) << c.name << ": " << e.text();
      EXPECT_STREQ(out, c.path) << c.name;
      EXPECT_EQ(long_names, c.long_names) << c.name;
    } else {
      EXPECT_TRUE(e.is_error()) << c.name;
    }
  }

  char out[128];
  // The given length covers "docs\x", but the share name ends at the backslash and the rest is not
  // added to the result.
  ASSERT_FALSE(share_local_path("docs\\x", 6, out, sizeof out));
  EXPECT_STREQ(out, "/srv/docs/");
  ASSERT_FALSE(share_local_path("Data", 4, out, sizeof out));
  EXPECT_STREQ(out, "/srv/data/");  // a separator is added
  EXPECT_STREQ(share_local_path("Nope", 4, out, sizeof out).text(),
               "'Nope' is not a folder that this station serves");
  EXPECT_STREQ(share_local_path("Data", 4, out, 5).text(), "Buffer overflow");

  // The server part is dropped, the share name is replaced by its local path, and backslashes
  // become slashes.
  ASSERT_FALSE(unc_from_share_path("\\\\server\\data\\sub\\f.txt", out, sizeof out));
  EXPECT_STREQ(out, "/srv/data/sub/f.txt");
  ASSERT_FALSE(unc_from_share_path("/plain/path", out, sizeof out));
  EXPECT_STREQ(out, "/plain/path");
  // Parent steps that would lead out of the share are refused here too.
  EXPECT_TRUE(unc_from_share_path("//server/data/../../etc/passwd", out, sizeof out));

  uint32_t fs = 0;
  // Stands for a station answering a request. The long-name choice is then left in the station, as
  // checked below.
  station_.serving_request = true;
  ASSERT_FALSE(net_path_translate(0, 0, "station//data.File", out, sizeof out, &fs));
  EXPECT_EQ(fs, kNetFilingSystem);
  EXPECT_STREQ(out, "/srv/data/File");
  EXPECT_TRUE(station_.long_names);
  ASSERT_FALSE(net_path_translate(0, 0, "Share::x.y", out, sizeof out, &fs));
  EXPECT_STREQ(out, "Share::x.y");
  ASSERT_FALSE(net_path_translate(0, 0, "//srv/data/a", out, sizeof out, &fs));
  EXPECT_STREQ(out, "/srv/data/a");
}

TEST_F(NetworkTest, FilingSystemsAndSystemFolder) {
  // Both fs and index are updated by the call; fs becomes 0 when no further filing system follows.
  uint32_t fs = 1;
  int index = 0;
  std::string name, description;
  bool available = false;
  fs_enumerate(&fs, &index, &name, &description, &available);
  EXPECT_EQ(fs, kNetFilingSystem);
  EXPECT_EQ(name, "LanManager");
  EXPECT_EQ(description, "LanManager server");
  EXPECT_TRUE(available);
  EXPECT_EQ(index, 1);
  fs_enumerate(&fs, &index, &name, &description, &available);
  EXPECT_EQ(fs, 0u);
  char dir[32];
  ASSERT_FALSE(system_directory(0, dir, sizeof dir));
  EXPECT_STREQ(dir, "/usr/lib/");
}

TEST_F(NetworkTest, StationAddressOfPaths) {
  char host[64] = "", user[64] = "";
  PathStation a;
  // No transport, no serving: everything is local.
  ASSERT_FALSE(path_station_address("//there/data/f", host, user, sizeof host, &a));
  EXPECT_TRUE(a.local());
  // The station's flags build up from here on, so the order of the following checks matters.
  station_.transport = true;
  ASSERT_FALSE(path_station_address("/home/f", host, user, sizeof host, &a));
  EXPECT_TRUE(a.local());  // not a share path and this station serves nothing

  ASSERT_FALSE(path_station_address("//there/data/f", host, user, sizeof host, &a));
  ASSERT_FALSE(a.local());
  EXPECT_EQ(a.words[0], 0x10000002u);
  EXPECT_EQ(a.words[1], station_.identity);
  // The bytes 10, 0, 0, 2 read as a little-endian word give 0x0200000A.
  EXPECT_EQ(a.words[2], 0x0200000Au);  // 10.0.0.2 as laid out in memory
  EXPECT_EQ(a.words[3], 0u);
  EXPECT_EQ(a.words[6], 0x40000001u);
  EXPECT_STREQ(host, "there");
  EXPECT_STREQ(user, "ann");

  // A host name that does not resolve is no error: the path counts as local. The user buffer may
  // be null.
  ASSERT_FALSE(path_station_address("//unknown/data/f", host, nullptr, sizeof host, &a));
  EXPECT_TRUE(a.local());
  ASSERT_FALSE(path_station_address("//here/data/f", host, nullptr, sizeof host, &a));
  EXPECT_TRUE(a.local());  // this station, which serves nothing

  // Once this station serves shares, even a plain local path gets a station address, with its own
  // name and 10.0.0.1.
  station_.serves = true;
  ASSERT_FALSE(path_station_address("/home/f", host, nullptr, sizeof host, &a));
  EXPECT_FALSE(a.local());
  EXPECT_STREQ(host, "here");
  EXPECT_EQ(a.words[2], 0x0100000Au);
  // Without a transport the path is local again, although the station still serves.
  station_.transport = false;
  ASSERT_FALSE(path_station_address("/home/f", host, nullptr, sizeof host, &a));
  EXPECT_TRUE(a.local());
}

}  // namespace QB_FILE_NS
