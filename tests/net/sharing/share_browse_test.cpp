// Which databases a station serves, as another station's open dialogue
// asks: the answers to share queries, and the browsing over loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/services/network.h"
#include "net/transport/datagram.h"
#include "net/sharing/share_browse.h"
#include "net/sharing/share_listing.h"
#include "net/transport/transport.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// "kind name" lines of an answer.
std::string lines(const ShareAnswer& a) {
  std::string out;
  for (const ShareEntry& e : a.entries) out += std::to_string(e.kind) + " " + e.name + "\n";
  return out;
}

ShareAnswer ask(uint32_t what, const std::string& folder, uint32_t first = 0) {
  ShareQuery q;
  q.number = 77;
  q.what = what;
  q.first = first;
  q.folder = folder;
  std::vector<uint8_t> data;
  EXPECT_TRUE(share_query_write(q, &data));
  const std::vector<uint8_t> answer = share_query_answer(data.data(), data.size(), "host1");
  EXPECT_LE(answer.size(), kLargestDataPart);
  ShareAnswer a;
  EXPECT_TRUE(share_answer_read(answer.data(), answer.size(), &a));
  EXPECT_EQ(a.number, 77u);
  EXPECT_EQ(a.what, what);
  return a;
}

class ShareListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir_.path("share").c_str(), 0777);
    ::mkdir(dir_.path("share/Sub").c_str(), 0777);
    ::mkdir(dir_.path("share/.Hidden").c_str(), 0777);
    ::mkdir(dir_.path("outside").c_str(), 0777);
    touch(dir_.path("share/People.qb1"));
    touch(dir_.path("share/archive.QB1"));
    touch(dir_.path("share/notes.txt"));
    touch(dir_.path("share/.secret.qb1"));
    touch(dir_.path("share/Sub/Inner.qb1"));
    touch(dir_.path("outside/Private.qb1"));
    // Links: one inside the share is listed, one leading out is not.
    EXPECT_EQ(::symlink(dir_.path("share/People.qb1").c_str(), dir_.path("share/Again.qb1").c_str()), 0);
    EXPECT_EQ(::symlink(dir_.path("outside").c_str(), dir_.path("share/Out").c_str()), 0);
    EXPECT_EQ(::symlink(dir_.path("outside/Private.qb1").c_str(), dir_.path("share/Private.qb1").c_str()), 0);
    net_set_served_shares({{"share", dir_.path("share")}, {"Inner", dir_.path("share/Sub")}});
  }
  void TearDown() override { net_set_served_shares({}); }
  TestDir dir_{"share_listing"};
};

TEST_F(ShareListing, AStationListsItsSharesAndAShareItsFoldersAndDatabasesOnly) {
  EXPECT_EQ(lines(ask(kShareQueryShares, "")), "1 host1\n2 Inner\n2 share\n");
  struct Row {
    const char* folder;
    const char* listed;
  };
  const Row rows[] = {
      // Folders first, then databases, each by name without case; no
      // other files, nothing hidden, no link out of the share.
      {"share", "3 Sub\n4 Again.qb1\n4 archive.QB1\n4 People.qb1\n"},
      {"SHARE/Sub", "4 Inner.qb1\n"},
      {"share/Sub/", "4 Inner.qb1\n"},
      {"Inner", "4 Inner.qb1\n"},
      // Nothing outside the shares, however it is named.
      {"share/..", ""},
      {"share/../outside", ""},
      {"share/Out", ""},
      {"share/.Hidden", ""},
      {"/share", ""},
      {"other", ""},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(lines(ask(kShareQueryFolder, r.folder)), r.listed) << r.folder;
}

TEST_F(ShareListing, ALongFolderComesInPagesEachNoLargerThanADatagram) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Database_with_a_long_name_to_fill_the_pages_" + std::to_string(100 + i) + ".qb1";
    touch(dir_.path("share/Sub/" + name));
    names.push_back(name);
  }
  std::vector<std::string> got;
  uint32_t first = 0;
  int pages = 0;
  do {
    const ShareAnswer a = ask(kShareQueryFolder, "share/Sub", first);
    EXPECT_EQ(a.first, first);
    for (const ShareEntry& e : a.entries)
      if (e.name != "Inner.qb1") got.push_back(e.name);
    first = a.next;
    ++pages;
  } while (first != 0 && pages < 20);
  EXPECT_GT(pages, 1);
  EXPECT_EQ(got, names);
}

TEST_F(ShareListing, WhatIsNoShareQueryIsNotAnswered) {
  std::vector<uint8_t> data;
  ShareQuery q;
  q.what = kShareQueryShares;
  ASSERT_TRUE(share_query_write(q, &data));
  // Short of the full size (an answer much larger than its query), or
  // asking for something unknown, or an answer itself.
  EXPECT_TRUE(share_query_answer(data.data(), data.size() - 1, "h").empty());
  data[4] = 7;
  EXPECT_TRUE(share_query_answer(data.data(), data.size(), "h").empty());
  data[4] = 0;
  data[5] = 1;  // what | 0x100: an answer
  EXPECT_TRUE(share_query_answer(data.data(), data.size(), "h").empty());
  // A folder name longer than a query holds is not sent.
  q.what = kShareQueryFolder;
  q.folder = std::string(kShareQuerySize, 'a');
  EXPECT_FALSE(share_query_write(q, &data));
}

// A station on loopback answers another's browsing: its shares, then a
// share's folders and databases; a station that does not answer is said
// to give no reply, and a place nobody serves at is left out.
TEST_F(ShareListing, AnotherStationBrowsesTheSharesOfAStationOnLoopback) {
  TransportConfig config;
  config.bind_host = kLoopback;
  config.listen_port = 0;
  Transport server(config);
  ASSERT_FALSE(server.start());
  BrowseSettings settings;
  settings.bind_host = kLoopback;
  settings.port = server.listen_port();
  settings.places = {"127.0.0.1"};
  const std::vector<BrowsedStation> found = browse_stations(settings);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, "127.0.0.1");
  EXPECT_EQ(found[0].shares, (std::vector<std::string>{"Inner", "share"}));
  std::vector<ShareEntry> entries;
  ASSERT_FALSE(browse_folder(settings, "127.0.0.1", "share", &entries));
  ShareAnswer a;
  a.entries = entries;
  EXPECT_EQ(lines(a), "3 Sub\n4 Again.qb1\n4 archive.QB1\n4 People.qb1\n");
  server.stop();

  settings.wait_ms = 300;
  EXPECT_TRUE(browse_stations(settings).empty());
  const Err e = browse_folder(settings, "127.0.0.1", "share", &entries);
  EXPECT_EQ(std::string(e.text()), "No reply from station 127.0.0.1");
}

}  // namespace QB_FILE_NS
