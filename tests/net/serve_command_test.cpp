// A serving station without a window: `qbtool serve` serves the profile's
// shares to other stations (here other processes of the tool), and stops
// cleanly on SIGTERM or SIGINT: the files it held closed and whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/passwd_block.h"
#include "catalogue/passwd_locks.h"
#include "catalogue/table_list.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "host/messages.h"
#include "storage/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/serve_process.h"
#include "support/wait_deadline.h"


namespace QB_FILE_NS {

using serve_process::free_udp_port;
using serve_process::read_text;

// A profile folder of its own for one station.
std::string profile(const TestDir& dir, const std::string& leaf, const std::string& ini) {
  const std::string config = dir.path(leaf);
  ::mkdir(config.c_str(), 0777);
  ::mkdir((config + "/Quillbase").c_str(), 0777);
  std::ofstream(config + "/Quillbase/Quillbase.ini") << ini;
  return config;
}

void make_counts(const std::string& path, bool guarded = false) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Stock", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Item", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(t, kTypeInteger, "Count", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    cursortest::Cursor c(t);
    ASSERT_FALSE(cursortest::add_record(c, {"Pears", nullptr, "7"}));
  }
  if (guarded) {
    // The owner ("Secret1") has full access; Ann ("annpass") of group
    // Staff may only browse; without a password nothing may be done.
    PasswordBlock* held = nullptr;
    ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &held));
    PasswordBlock b;
    uint32_t owner = 0, staff = 0, ann = 0;
    ASSERT_FALSE(passwd_first_user(&b, "Secret1", &owner));
    ASSERT_FALSE(passwd_find_or_add(&b, true, kPwBrowse, "Staff", &staff, true, false, false));
    ASSERT_FALSE(passwd_new_id(&b, false, &ann));
    ASSERT_FALSE(passwd_set_entry(&b, ann, "Ann\tannpass"));
    ASSERT_FALSE(passwd_set_rights(&b, staff, kPwBrowse, ann, 0));
    Err e = cat_passwd_lock_release(h->catalogue, 2, &b);
    passwd_free(&b);
    ASSERT_FALSE(e) << e.text();
  }
  save_and_close(h);
}

// The server, a process of its own serving the folder `share` of `dir` on
// `port`, its output in `out`.
pid_t start_server(const TestDir& dir, int port, const std::string& out) {
  const std::string served = profile(dir, "server", "[Network]\nport=" + std::to_string(port) +
                                                        "\naddress=127.0.0.1\n[Shares]\nshare=" + dir.path("share") + "\n");
  return serve_process::start_serve(QB_QBTOOL, served, out);
}

TEST(ServeCommand, ServesOtherStationsAndStopsCleanlyOnEachSignal) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    const std::string name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    TestDir dir("serve_command");
    ::mkdir(dir.path("share").c_str(), 0777);
    const std::string file = dir.path("share/counts.qb1");
    ASSERT_NO_FATAL_FAILURE(make_counts(file));
    const int port = free_udp_port();
    ASSERT_GT(port, 0);
    const std::string served = profile(dir, "server", "[Network]\nport=" + std::to_string(port) +
                                                          "\naddress=127.0.0.1\n[Shares]\nshare=" + dir.path("share") + "\n");
    const std::string client = "XDG_CONFIG_HOME='" + profile(dir, "client", "[Network]\nport=" + std::to_string(port) + "\n") +
                               "' " + QB_QBTOOL;
    // The server, a process of its own, its output in a file.
    const std::string out = dir.path("serve.out");
    const pid_t pid = serve_process::start_serve(QB_QBTOOL, served, out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(read_text(out), "Serving 'share' (" + dir.path("share") + ") on UDP port " + std::to_string(port) + "\n");

    // Two other stations add to the count through the server, one after
    // the other; a third reads it.
    const std::string name_there = "//127.0.0.1/share/counts.qb1";
    for (int i = 0; i < 2; ++i) {
      const ToolRun update =
          run_tool(client + " sql " + name_there + " 'Update Stock Set Stock.Count = Stock.Count + 1' 2>&1");
      EXPECT_EQ(update.status, 0) << update.out;
    }
    const ToolRun read = run_tool(client + " records " + name_there + " Stock 2>&1");
    EXPECT_EQ(read.out, "Item\tID\tCount\nPears\t1\t9\n");

    ASSERT_EQ(::kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read_text(out).find("Serving stopped by " + name + "\n"), std::string::npos) << read_text(out);
    EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check " + file + " 2>&1").out, "ok\n");
    EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records " + file + " Stock 2>&1").out, "Item\tID\tCount\nPears\t1\t9\n");
  }
}

// A served database is as closed to another station as its passwords make
// it: each station's requests are held by the server to the rights of the
// password it typed.  A station with a password that may only browse reads
// the records, and is refused changes and deletions with the system's own
// words; the owner's password changes them; the file is changed only by
// what was allowed.
TEST(ServeCommand, AServedDatabaseGivesEachStationTheRightsOfItsPassword) {
  TestDir dir("serve_rights");
  ::mkdir(dir.path("share").c_str(), 0777);
  const std::string file = dir.path("share/counts.qb1");
  ASSERT_NO_FATAL_FAILURE(make_counts(file, true));
  const int port = free_udp_port();
  ASSERT_GT(port, 0);
  const std::string out = dir.path("serve.out");
  const pid_t pid = start_server(dir, port, out);
  ASSERT_GT(pid, 0);
  const std::string client = "XDG_CONFIG_HOME='" + profile(dir, "client", "[Network]\nport=" + std::to_string(port) + "\n") +
                             "' " + QB_QBTOOL;
  const std::string there = " //127.0.0.1/share/counts.qb1 ";
  const std::string no_update = msgs_lookup("SvrUpdate"), no_delete = msgs_lookup("SvrDelete");
  const struct {
    const char* password;  // typed at the tool's prompt
    std::string command;
    int status;
    std::string said;  // found in what the tool printed
  } cases[] = {
      {"annpass", "records" + there + "Stock", 0, "Item\tID\tCount\nPears\t1\t7\n"},
      {"annpass", "sql" + there + "'Update Stock Set Stock.Count = Stock.Count + 1'", 1, no_update},
      {"annpass", "sql" + there + "'Delete From Stock'", 1, no_delete},
      {"wrong", "records" + there + "Stock", 1, "Incorrect password"},
      {"Secret1", "sql" + there + "'Update Stock Set Stock.Count = Stock.Count + 1'", 0, ""},
      {"annpass", "records" + there + "Stock", 0, "Item\tID\tCount\nPears\t1\t8\n"},
  };
  for (const auto& c : cases) {
    const ToolRun tool = run_tool("printf '%s\\n' '" + std::string(c.password) + "' | " + client + " " + c.command + " 2>&1");
    EXPECT_EQ(tool.status, c.status) << c.password << " " << c.command << ": " << tool.out;
    EXPECT_NE(tool.out.find(c.said), std::string::npos) << c.password << " " << c.command << ": " << tool.out;
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(out);
  EXPECT_EQ(run_tool("printf 'Secret1\\n' | " + std::string(QB_QBTOOL) + " check " + file + " 2>/dev/null").out, "ok\n");
  EXPECT_EQ(run_tool("printf 'Secret1\\n' | " + std::string(QB_QBTOOL) + " records " + file + " Stock 2>/dev/null").out,
            "Item\tID\tCount\nPears\t1\t8\n");
}

// Without a share to serve the tool says so and serves nothing.
TEST(ServeCommand, AProfileWithoutSharesServesNothing) {
  TestDir dir("serve_nothing");
  const std::string config = profile(dir, "server", "[Network]\nport=1\n");
  const ToolRun tool = run_tool("XDG_CONFIG_HOME='" + config + "' " + QB_QBTOOL + " serve 2>&1");
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out, "qbtool: the profile serves no folder: add NAME=FOLDER lines to its [Shares] section\n");
}

}  // namespace QB_FILE_NS
