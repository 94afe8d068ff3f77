// The server groupings through a served database's server: a password
// window's link fetches them under the server's editing lock, another
// station is refused meanwhile, and an edited table given back is saved in
// the server's file; a local database has none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/passwords/passwd_block.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/passwords/server_groupings.h"
#include "host/services/network.h"
#include "host/services/upcalls.h"
#include "net/client/client_stubs.h"
#include "net/sharing/groupings_link.h"
#include "net/transport/request_link.h"
#include "net/client/served_files.h"
#include "net/server/server.h"
#include "net/client/server_names.h"
#include "net/sharing/share_groupings.h"
#include "sql/plan_fixture.h"
#include "support/test_dir.h"
#include "support/wait_deadline.h"

namespace QB_FILE_NS {

const HostAddress kLoopback = host_address(127, 0, 0, 1);

TransportConfig loopback() {
  TransportConfig c;
  c.bind_host = kLoopback;
  c.listen_port = 0;
  return c;
}

std::vector<std::string> names_of(const PasswordBlock& b) {
  std::vector<std::string> out;
  PasswdIter it;
  while (passwd_next_entry(&b, &it)) out.push_back(std::string(it.text).substr(0, std::string(it.text).find('\t')));
  return out;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

class ServedGroupings : public ::testing::Test {
 protected:
  ServedGroupings() : dir_("served_groupings") {}
  void SetUp() override {
    ::mkdir(dir_.path("share").c_str(), 0777);
    table_file_ = dir_.path("data/quillbase/Quillbase");
    share_groupings_set_file(table_file_);
    {
      DatabaseHandle* h = nullptr;
      ASSERT_FALSE(dbfile_open_ex(&h, dir_.path("share/shop.qb1").c_str(), kKindDatabase, kTypeUnknown, false, true));
      shop::make_table(h, "Customers", {{"Id", kTypeInteger, true}, {"Name", kTypeText}}, true);
      ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
      ASSERT_FALSE(h->catalogue->handle->write_catalogue_rows(h->catalogue));
      ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
    }
    net_set_served_shares({{"share", dir_.path("share")}});
    server_install(server_);
    ASSERT_FALSE(server_.start());
    ASSERT_FALSE(client_.start());
    served_files_install(&client_);
    net_install_server_groupings_link();
    to_ = StationAddress{kAcceptedStationId, server_.listen_port(), kLoopback, 0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to_)) + "://127.0.0.1/share/shop.qb1";
    Err e = dbfile_open(&h_, name.c_str(), kKindAny);
    ASSERT_FALSE(e) << e.text();
    view_.handle = h_;
    window_.view = &view_;
  }
  void TearDown() override {
    if (h_) {
      EXPECT_FALSE(dbfile_close(h_, Err()));
    }
    for (WaitDeadline d; d.running() && blockfile_list();) rpc_poll_wimp();
    served_files_uninstall();
    client_.stop();
    server_.stop();
    net_set_served_shares({});
    share_groupings_set_file("");
  }

  TestDir dir_;
  std::string table_file_;
  StationAddress to_{};
  DatabaseHandle* h_ = nullptr;
  DocumentViewData view_;
  DocumentWindow window_;
  Transport server_{loopback()};
  Transport client_{loopback()};
};

TEST_F(ServedGroupings, AreEditedUnderTheServersLockAndSavedThere) {
  const ServerGroupingsLink& link = server_groupings_link();
  PasswordBlock fetched;
  bool none = true;
  Err e = link.fetch(&window_, 2, &fetched, &none);
  ASSERT_FALSE(e) << e.text();
  EXPECT_FALSE(none);
  EXPECT_TRUE(fetched.server);
  // A new table starts with the station's own account.
  char me[256] = {};
  ASSERT_FALSE(net_current_user(nullptr, me, sizeof me));
  if (me[0]) { EXPECT_TRUE(holds(names_of(fetched), me)); }

  // Another station is refused the editing lock meanwhile, not the reading.
  Transport other{loopback()};
  ASSERT_FALSE(other.start());
  ServerLink* other_link = nullptr;
  ASSERT_FALSE(rpc_connect(other, to_, "127.0.0.1", &other_link));
  RemoteFile file;
  ASSERT_FALSE(remote_open(other_link, "//127.0.0.1/share/shop.qb1", "//127.0.0.1/share/shop.qb1", -1, &file));
  std::vector<uint8_t> bytes;
  EXPECT_EQ(error_box_text(rpc_req50(file, 2, &bytes)),
            "Error from server: Sorry, the server passwords are already being edited");
  EXPECT_FALSE(rpc_req50(file, 0, &bytes));
  // A damaged table is refused and the lock stays with its holder.
  const std::vector<uint8_t> damaged = {1, 2, 3};
  EXPECT_EQ(error_box_text(rpc_req51(file, 2, &damaged)),
            "Error from server: Sorry, the server passwords are already being edited");
  // A whole table sent without the editing lock is refused and not stored.
  {
    ASSERT_FALSE(rpc_req50(file, 0, &bytes));
    PasswordBlock taken;
    ASSERT_FALSE(passwd_load(&taken, bytes.data(), static_cast<long>(bytes.size())));
    uint32_t intruder = 0;
    ASSERT_FALSE(passwd_find_or_add(&taken, false, 0, "Intruder", &intruder, true, false, false));
    const auto* p = reinterpret_cast<const uint8_t*>(taken.data.bytes());
    const std::vector<uint8_t> sneaked(p, p + taken.length);
    passwd_free(&taken);
    for (int kind : {0, 1})
      EXPECT_EQ(error_box_text(rpc_req51(file, kind, &sneaked)),
                "Error from server: Sorry, the server passwords are already being edited")
          << kind;
    ASSERT_FALSE(rpc_req50(file, 0, &bytes));
    ASSERT_FALSE(passwd_load(&taken, bytes.data(), static_cast<long>(bytes.size())));
    EXPECT_FALSE(holds(names_of(taken), "Intruder"));
    passwd_free(&taken);
  }

  // Edited and given back: saved in the server's file.
  uint32_t sales = 0;
  ASSERT_FALSE(passwd_find_or_add(&fetched, true, 0, "Sales", &sales, true, false, false));
  EXPECT_TRUE(passwd_is_server_id(sales));
  e = link.release(&window_, 2, &fetched);
  ASSERT_FALSE(e) << e.text();
  passwd_free(&fetched);
  std::ifstream saved(table_file_, std::ios::binary);
  ASSERT_TRUE(saved.good());
  // Read again from the file by a fresh server table.
  share_groupings_set_file(table_file_);
  ASSERT_FALSE(rpc_req50(file, 2, &bytes));
  PasswordBlock again;
  ASSERT_FALSE(passwd_load(&again, bytes.data(), static_cast<long>(bytes.size())));
  EXPECT_TRUE(holds(names_of(again), "Sales"));
  passwd_free(&again);
  // The other station's damaged table is refused whole.
  EXPECT_EQ(error_box_text(rpc_req51(file, 2, &damaged)), "Error from server: " + error_box_text(err_make(1, "BadFile")));
  ASSERT_FALSE(rpc_req50(file, 0, &bytes));
  ASSERT_FALSE(passwd_load(&again, bytes.data(), static_cast<long>(bytes.size())));
  EXPECT_TRUE(holds(names_of(again), "Sales"));
  passwd_free(&again);
  ASSERT_FALSE(remote_close(file));
  other.stop();
}

TEST_F(ServedGroupings, ALocalDatabaseHasNone) {
  DocumentViewData local;
  DocumentWindow w;
  w.view = &local;
  PasswordBlock fetched;
  bool none = false;
  ASSERT_FALSE(server_groupings_link().fetch(&w, 0, &fetched, &none));
  EXPECT_TRUE(none);
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The ids a 0x4001 record lists for a group (its members).
std::vector<uint32_t> members_of(const PasswordBlock& b, uint32_t group) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(b.data.bytes());
  auto word = [&](size_t at) { return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24; };
  for (size_t at = 0; at + 8 <= b.length;) {
    const uint32_t type = word(at), length = word(at + 4);
    if (length < 8 || at + length > b.length) break;
    if (type == kPwRecHidden && length >= 16 && word(at + 8) == group)
      for (size_t i = at + 16; i + 4 <= at + length; i += 4) out.push_back(word(i));
    at += length;
  }
  return out;
}

// The groupings take in the host's users: every user an entry without
// rights, administrators in "Administrators"; worked over again only when
// the host's list changes, and never while someone edits the table.
TEST(ShareGroupingsUsers, TheHostsUsersAreTakenIn) {
  TestDir dir("share_groupings_users");
  share_groupings_set_file(dir.path("data/quillbase/Quillbase"));
  static std::vector<std::string> users;
  users = {"ann", "bob", "root"};
  NetHostServices services;
  services.users = [] { return users; };
  services.groups_of_user = [](const std::string& user) {
    return user == "ann" ? std::vector<std::string>{"staff", "wheel"} : std::vector<std::string>{"staff"};
  };
  services.current_user = [] { return std::string("ann"); };
  net_set_host_services(services);
  auto take = [](PasswordBlock* b) {
    std::vector<uint8_t> bytes;
    Err e = share_groupings_take(0, &bytes);
    EXPECT_FALSE(e) << e.text();
    passwd_free(b);
    EXPECT_FALSE(passwd_load(b, bytes.data(), static_cast<long>(bytes.size())));
  };
  PasswordBlock b;
  take(&b);
  std::vector<std::string> names = names_of(b);
  for (const char* user : {"ann", "bob", "root"}) EXPECT_TRUE(holds(names, user)) << user;
  EXPECT_TRUE(holds(names, "Administrators"));
  uint32_t admins = 0, ann = 0, bob = 0, root = 0;
  ASSERT_TRUE(passwd_find_name(&b, true, "Administrators", &admins));
  ASSERT_TRUE(passwd_find_name(&b, false, "ann", &ann));
  ASSERT_TRUE(passwd_find_name(&b, false, "bob", &bob));
  ASSERT_TRUE(passwd_find_name(&b, false, "root", &root));
  // Members: ann (wheel) and root; bob is not; nobody got rights.
  EXPECT_EQ(passwd_get_rights(&b, admins, 0, nullptr), 0u);
  EXPECT_EQ(passwd_get_rights(&b, bob, 0, nullptr), 0u);
  const std::vector<uint32_t> members = members_of(b, admins);
  EXPECT_EQ(std::count(members.begin(), members.end(), ann), 1);
  EXPECT_EQ(std::count(members.begin(), members.end(), root), 1);
  EXPECT_EQ(std::count(members.begin(), members.end(), bob), 0);
  struct stat first {};
  ASSERT_EQ(::stat(dir.path("data/quillbase/Quillbase").c_str(), &first), 0);

  // Under the editing lock the list is left alone; after it, a new user
  // comes in and those gone stay.
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(share_groupings_take(2, &bytes));
  users = {"ann", "cat"};
  take(&b);
  EXPECT_FALSE(holds(names_of(b), "cat"));
  ASSERT_FALSE(share_groupings_release(2, nullptr));
  take(&b);
  names = names_of(b);
  EXPECT_TRUE(holds(names, "cat"));
  EXPECT_TRUE(holds(names, "bob"));
  passwd_free(&b);
  net_set_host_services({});
  share_groupings_set_file("");
}

}  // namespace QB_FILE_NS
