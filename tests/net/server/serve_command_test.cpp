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

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "catalogue/tables/table_list.h"
#include "storage/cursor_support.h"
#include "storage/handle_support.h"
#include "host/text/messages.h"
#include "storage/tables/key_fields.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/serve_process.h"
#include "support/wait_deadline.h"
#include "catalogue/items/catalogue_item.h"
#include "fields/typed_value.h"
#include "host/services/network.h"
#include "net/client/client_stubs.h"
#include "net/client/served_files.h"
#include "net/client/server_names.h"
#include "net/transport/station_address.h"
#include "net/transport/transport.h"
#include "net/server/value_lists.h"
#include "storage/cursors/cursor_states.h"
#include "storage/passwords/passwd_login.h"
#include "storage/records/record_values.h"
#include "storage/system/catalogue_rows.h"
#include "storage/remote/sent_rows.h"
#include "net/client/served_rows.h"
#include "net/client/served_record_sets.h"
#include "net/server/served_runs.h"
#include "net/server/query_views.h"
#include "sql/plan_fixture.h"
#include "transfer/record_merge.h"
#include <algorithm>
#include <cstring>
#include <tuple>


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
pid_t start_server(const TestDir& dir, int port, const std::string& out, const std::string& network = "") {
  const std::string served = profile(dir, "server", "[Network]\nport=" + std::to_string(port) + "\n" + network +
                                                        "address=127.0.0.1\n[Shares]\nshare=" + dir.path("share") + "\n");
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

// A table of people whose Salary is hidden from group Staff and whose
// Phone Staff may only read, with a layout "Pay" hidden from Staff and
// "Card" that Staff may only use; Ann ("annpass") of Staff may browse,
// add, update and edit layouts, Bob ("bobpass") of Readers may only browse,
// the owner ("Secret1") may do everything.
void make_people(const std::string& path) {
  DatabaseHandle* h = open_handle(path, kKindDatabase);
  ASSERT_NE(h, nullptr);
  int32_t number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "People", &number));
  TableDesc* t = cat_find_table(h->catalogue, number);
  cursortest::MemCatalogue::add(t, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
  FieldDesc* salary = cursortest::MemCatalogue::add(t, kTypeInteger, "Salary", kFieldStored | kFieldEditable);
  FieldDesc* phone = cursortest::MemCatalogue::add(t, kTypeText, "Phone", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(t));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, t, true, true));
  ASSERT_FALSE(catalogue_write_query_row(h->catalogue, 0));
  {
    cursortest::Cursor c(t);
    ASSERT_FALSE(cursortest::add_record(c, {"Cole", nullptr, "5000", "555-1"}));
  }
  // Copy, that People merges into: its Phone read-only for Staff too.
  int32_t copy_number = -1;
  ASSERT_FALSE(cat_new_table(h->catalogue, "Copy", &copy_number));
  TableDesc* copy = cat_find_table(h->catalogue, copy_number);
  cursortest::MemCatalogue::add(copy, kTypeText, "Name", kFieldKey | kFieldStored | kFieldEditable);
  cursortest::MemCatalogue::add(copy, kTypeText, "Note", kFieldStored | kFieldEditable);
  FieldDesc* copy_phone = cursortest::MemCatalogue::add(copy, kTypeText, "Phone", kFieldStored | kFieldEditable);
  ASSERT_FALSE(table_reorder_fields(copy));
  ASSERT_FALSE(catalogue_write_fields(h->catalogue, copy, true, true));
  // Queries of the names, of the salaries, of a value worked out from
  // them, and one that changes phones.
  for (const auto& [title, sql] : {std::pair{"Names", "Select Name From People"},
                                   {"Pays", "Select Name, Salary From People"},
                                   {"Doubled", "Select Name, Salary * 2 As Twice From People"},
                                   {"Renumber", "Update People Set Phone = '1'"},
                                   {"Rename", "Update People Set Name = 'Cole' Where Name = 'Cole'"},
                                   {"Sift", "Update People Set Name = 'Cole' Where Salary > 0"}})
    ASSERT_NE(shop::stored_query(h->catalogue, title, sql, false), nullptr);
  ASSERT_FALSE(h->catalogue->handle->write_catalogue_rows(h->catalogue));
  // Layouts "Pay" (hidden from Staff) and "Card" (read-only for Staff).
  for (const auto& [layout, title, form] : {std::tuple{300, "Pay", "pay form"}, {301, "Card", "card form"}})
    ASSERT_FALSE(catalogue_write_layout_row(h->catalogue, number, -1, number, layout, title, {},
                                            {reinterpret_cast<const uint8_t*>(form), static_cast<long>(std::strlen(form))}));
  PasswordBlock* held = nullptr;
  ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &held));
  PasswordBlock b;
  uint32_t owner = 0, staff = 0, readers = 0, ann = 0, bob = 0;
  const uint32_t staff_rights = kPwBrowse | kPwAdd | kPwUpdate | kPwEditLayouts;
  ASSERT_FALSE(passwd_first_user(&b, "Secret1", &owner));
  ASSERT_FALSE(passwd_find_or_add(&b, true, staff_rights, "Staff", &staff, true, false, false));
  ASSERT_FALSE(passwd_find_or_add(&b, true, kPwBrowse, "Readers", &readers, true, false, false));
  ASSERT_FALSE(passwd_new_id(&b, false, &ann));
  ASSERT_FALSE(passwd_set_entry(&b, ann, "Ann\tannpass"));
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, ann, 0));
  ASSERT_FALSE(passwd_new_id(&b, false, &bob));
  ASSERT_FALSE(passwd_set_entry(&b, bob, "Bob\tbobpass"));
  ASSERT_FALSE(passwd_set_rights(&b, readers, kPwBrowse, bob, 0));
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, salary->id, 0));  // hidden
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, phone->id, 2));   // read only
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, copy_phone->id, 2));
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, 300, 0));
  ASSERT_FALSE(passwd_set_rights(&b, staff, staff_rights, 301, 2));
  Err e = cat_passwd_lock_release(h->catalogue, 2, &b);
  passwd_free(&b);
  ASSERT_FALSE(e) << e.text();
  save_and_close(h);
}

std::string said(const Err& e) {
  if (!e.is_error()) return e ? "status" : "";
  const char* text = e.text();
  return text[0] == '\x01' ? text + 1 : text;
}

// The fields and locks of a served database are held to the password a
// station proved to its server, whatever the station sends: this test is a
// station that forges its requests to a server that is a process of its
// own.  Ann's records come with Salary null; a record she sends back keeps
// its stored Salary, and one that changes Phone or Salary is refused with
// nothing written; Salary's value list is refused her.  Bob, who may only
// browse, cannot take a record's edit lock nor the layouts'.  Ann reads
// the layout hidden from her without its design, and may neither save nor
// delete it nor the one she may only use.  The owner sees and may do
// everything.
TEST(ServeCommand, HiddenAndReadOnlyFieldsAndEditLocksAreTheServersToGrant) {
  TestDir dir("serve_fields");
  ::mkdir(dir.path("share").c_str(), 0777);
  const std::string path = dir.path("share/people.qb1");
  ASSERT_NO_FATAL_FAILURE(make_people(path));
  const int port = free_udp_port();
  ASSERT_GT(port, 0);
  const std::string out = dir.path("serve.out");
  const pid_t pid = start_server(dir, port, out);
  ASSERT_GT(pid, 0);

  TransportConfig config;
  config.bind_host = host_address(127, 0, 0, 1);
  config.listen_port = 0;
  Transport client(config);
  ASSERT_FALSE(client.start());
  served_files_install(&client);
  const auto old_prompt = passwd_set_prompt_hook([](const PasswordBlock*, PasswdPromptKind, char* buffer, size_t n) {
    std::snprintf(buffer, n, "Secret1");
    return 0;
  });
  StationAddress to{kAcceptedStationId, port_word_from_udp(static_cast<uint16_t>(port)), host_address(127, 0, 0, 1), 0, 0, 0, 0};
  const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/people.qb1";
  DatabaseHandle* h = nullptr;
  Err opened = dbfile_open(&h, name.c_str(), kKindAny);
  ASSERT_FALSE(opened) << opened.text();
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  const RemoteFile* file = served_files_remote(h);
  ASSERT_NE(file, nullptr);
  const int32_t people = cat_find_item_by_name(h->catalogue, "People")->number;
  TableDesc* t = cat_find_table(h->catalogue, people);
  ASSERT_NE(t, nullptr);
  int name_at = -1, salary_at = -1, phone_at = -1, at = 0;
  uint32_t salary_id = 0;
  for (FieldDesc* f = field_first(t); f; f = field_next(f), ++at) {
    const std::string n = field_name(f) ? field_name(f) : "";
    if (n == "Name") name_at = at;
    if (n == "Salary") salary_at = at, salary_id = f->id;
    if (n == "Phone") phone_at = at;
  }
  ASSERT_GE(name_at, 0);
  ASSERT_GE(salary_at, 0);
  ASSERT_GE(phone_at, 0);

  auto as = [&](const char* password) {
    uint32_t user = 0;
    Err e = remote_prove_password(*file, password, &user);
    EXPECT_FALSE(e) << password << ": " << said(e);
  };
  // The first record as the server sends it.
  auto first = [&](RemoteRecord* r) {
    RemoteCursor c;
    ASSERT_FALSE(remote_cursor_open(*file, people, kLockNone, &c));
    ASSERT_FALSE(remote_cursor_read(c, kMoveFirst, r));
    ASSERT_FALSE(remote_cursor_free(&c));
    ASSERT_NE(r->position, kPositionNone);
  };
  auto values_of = [&](const RemoteRecord& r, RecordValues* v) {
    FlexAnchor bytes;
    ASSERT_FALSE(flex_alloc(static_cast<long>(r.image.size()) + 1, &bytes));
    std::memcpy(bytes.bytes(), r.image.data(), r.image.size());
    Err e = record_unpack(t, *v, RecordCodecOptions{}, &bytes, 0, static_cast<uint32_t>(r.image.size()));
    ASSERT_FALSE(flex_free_pass(&bytes, e));
  };
  auto text_of = [](const TypedValue& v) { return std::string(v.text.bytes(), static_cast<size_t>(v.text.length)); };
  // Ann's record with one field changed, packed as a station would.
  auto changed = [&](const RemoteRecord& r, int position, const char* text, int32_t word) {
    RecordValues v(t);
    values_of(r, &v);
    if (text) {
      EXPECT_FALSE(v.set_text(position, text));
    } else {
      v.set_word(position, kTypeInteger, word);
    }
    FlexAnchor packed;
    uint32_t key_length = 0, length = 0;
    EXPECT_FALSE(record_pack(t, v, RecordCodecOptions{}, &packed, &key_length, &length));
    std::vector<uint8_t> image(reinterpret_cast<const uint8_t*>(packed.bytes()),
                               reinterpret_cast<const uint8_t*>(packed.bytes()) + length);
    flex_free(&packed).ignore();
    return image;
  };
  auto key_of = [](const RemoteRecord& r) {
    return std::vector<uint8_t>(r.image.begin(), r.image.begin() + r.key_length);
  };
  auto salary_and_phone = [&]() {
    as("Secret1");
    RemoteRecord r;
    first(&r);
    RecordValues v(t);
    values_of(r, &v);
    return std::to_string(v.value(salary_at).word) + " " + text_of(v.value(phone_at));
  };

  // The owner sees every field.
  EXPECT_EQ(salary_and_phone(), "5000 555-1");
  // Ann: Salary comes null, the rest as stored.
  as("annpass");
  RemoteRecord ann;
  first(&ann);
  {
    RecordValues v(t);
    values_of(ann, &v);
    EXPECT_TRUE(value_is_null(kTypeInteger, v.value(salary_at)));
    EXPECT_EQ(text_of(v.value(name_at)), "Cole");
    EXPECT_EQ(text_of(v.value(phone_at)), "555-1");
  }
  const struct {
    const char* what;
    std::vector<uint8_t> image;
    std::string said;  // "" for a write that is taken
  } writes[] = {
      {"Phone changed", changed(ann, phone_at, "555-9", 0), "not allowed to change the field People.Phone"},
      {"Salary forged", changed(ann, salary_at, nullptr, 1), "not allowed to change the field People.Salary"},
      {"as it was sent", changed(ann, name_at, "Cole", 0), ""},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    as("annpass");
    const std::string answer = said(remote_write_key(*file, people, key_of(ann), ann.key_length, w.image, 0));
    if (w.said.empty()) {
      EXPECT_EQ(answer, "");
    } else {
      EXPECT_NE(answer.find(w.said), std::string::npos) << answer;
    }
    EXPECT_EQ(salary_and_phone(), "5000 555-1") << "the stored values stay";
  }
  // A new record of hers gives no value to a field hidden from her or
  // read-only for her; one that leaves them null is taken (and taken out
  // again by the owner).
  const struct {
    const char* what;
    int position;  // the field given a value, -1 for none
    const char* text;
    int32_t word;
    std::string said;  // "" for a record that is taken
  } adds[] = {
      {"Phone given", phone_at, "555-9", 0, "not allowed to change the field People.Phone"},
      {"Salary given", salary_at, nullptr, 1, "not allowed to change the field People.Salary"},
      {"both left null", -1, nullptr, 0, ""},
  };
  for (const auto& w : adds) {
    SCOPED_TRACE(w.what);
    RecordValues v(t);
    ASSERT_FALSE(v.set_text(name_at, "Dale"));
    if (w.text) {
      ASSERT_FALSE(v.set_text(w.position, w.text));
    } else if (w.position >= 0) {
      v.set_word(w.position, kTypeInteger, w.word);
    }
    FlexAnchor packed;
    uint32_t key_length = 0, length = 0;
    ASSERT_FALSE(record_pack(t, v, RecordCodecOptions{}, &packed, &key_length, &length));
    const std::vector<uint8_t> image(reinterpret_cast<const uint8_t*>(packed.bytes()),
                                     reinterpret_cast<const uint8_t*>(packed.bytes()) + length);
    flex_free(&packed).ignore();
    as("annpass");
    const std::string answer = said(remote_write_key(*file, people, {}, key_length, image, 0));
    // Whether Dale was stored: the owner can take him out again.
    as("Secret1");
    const bool stored = !remote_delete_key(*file, people, std::vector<uint8_t>(image.begin(), image.begin() + key_length), 0);
    if (w.said.empty()) {
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(stored);
    } else {
      EXPECT_NE(answer.find(w.said), std::string::npos) << answer;
      EXPECT_FALSE(stored);
    }
    EXPECT_EQ(salary_and_phone(), "5000 555-1") << "the stored values stay";
  }
  // A merge of People into Copy pairs only fields she may see with
  // fields she may change; one that does adds its records.
  {
    TableDesc* copy = cat_find_table(h->catalogue, cat_find_item_by_name(h->catalogue, "Copy")->number);
    ASSERT_NE(copy, nullptr);
    auto id = [](TableDesc* table, const char* name) {
      for (FieldDesc* f = field_first(table); f; f = field_next(f))
        if (field_name(f) && std::strcmp(field_name(f), name) == 0) return static_cast<int32_t>(f->id);
      ADD_FAILURE() << name;
      return 0;
    };
    const struct {
      const char* what;
      std::vector<std::pair<int32_t, int32_t>> pairs;
      std::string said;
    } merges[] = {
        {"into a read-only field", {{id(t, "Name"), id(copy, "Name")}, {id(t, "Phone"), id(copy, "Phone")}},
         "not allowed to change the field Copy.Phone"},
        {"from a hidden field", {{id(t, "Name"), id(copy, "Name")}, {id(t, "Salary"), id(copy, "Note")}},
         "not allowed to see the field People.Salary"},
        {"fields of hers", {{id(t, "Name"), id(copy, "Name")}, {id(t, "Phone"), id(copy, "Note")}}, ""},
    };
    for (const auto& m : merges) {
      SCOPED_TRACE(m.what);
      as("annpass");
      MergeSettings settings;
      settings.options = kMapAddIfNotFound;
      settings.saved_pairs = &m.pairs;
      const std::string answer = said(merge_tables_with(t, copy, 0, settings, nullptr));
      if (m.said.empty())
        EXPECT_EQ(answer, "");
      else
        EXPECT_NE(answer.find(m.said), std::string::npos) << answer;
      as("Secret1");
      RemoteCursor c;
      ASSERT_FALSE(remote_cursor_open(*file, copy->table_number, kLockNone, &c));
      RemoteRecord r;
      ASSERT_FALSE(remote_cursor_read(c, kMoveFirst, &r));
      EXPECT_EQ(r.position != kPositionNone, m.said.empty()) << "a record merged only when taken";
      ASSERT_FALSE(remote_cursor_free(&c));
    }
  }
  // Through a cursor of hers, the same.
  as("annpass");
  {
    RemoteCursor c;
    ASSERT_FALSE(remote_cursor_open(*file, people, kLockNone, &c));
    const std::string answer =
        said(remote_cursor_write(c, key_of(ann), ann.key_length, changed(ann, phone_at, "555-9", 0), -1, 0));
    EXPECT_NE(answer.find("People.Phone"), std::string::npos) << answer;
    ASSERT_FALSE(remote_cursor_free(&c));
  }
  EXPECT_EQ(salary_and_phone(), "5000 555-1");
  // Salary's value list is its values.
  as("annpass");
  int32_t list = 0;
  EXPECT_NE(said(remote_value_list_query(*file, salary_id, &list)).find("not allowed to see the field People.Salary"),
            std::string::npos);

  // A query's rows show what its columns show: a query of the names is
  // Ann's to read, not one of Salary nor one worked out from it.  A query
  // that changes records works out its changes on the server, out of her
  // sight: not hers to run while a field is not hers to change.
  const struct {
    const char* query;
    std::string said;
  } queries[] = {
      {"Names", ""},
      {"Pays", "not allowed to see the field People.Salary"},
      {"Doubled", msgs_lookup("BadAccess")},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.query);
    as("annpass");
    RemoteRecordSet set;
    const std::string answer = said(remote_open_records(*file, cat_find_item_by_name(h->catalogue, q.query)->number, &set));
    if (q.said.empty()) {
      EXPECT_EQ(answer, "");
      EXPECT_FALSE(remote_set_hold(set, false));
    } else {
      EXPECT_NE(answer.find(q.said), std::string::npos) << answer;
    }
  }
  // An action query is refused only for the fields it writes (Phone is
  // read-only for her) and reads (Salary is hidden from her); one that
  // writes Name alone runs, though People has a field hidden from her.
  const struct {
    const char* query;
    const char* said;
  } actions[] = {{"Renumber", "not allowed to change the field People.Phone"},
                 {"Sift", "not allowed to see the field People.Salary"},
                 {"Rename", ""}};
  for (const auto& q : actions) {
    SCOPED_TRACE(q.query);
    int32_t changed_count = 0;
    const std::string answer =
        said(remote_query_fetch(*file, cat_find_item_by_name(h->catalogue, q.query)->number, &changed_count));
    if (*q.said)
      EXPECT_NE(answer.find(q.said), std::string::npos) << answer;
    else
      EXPECT_EQ(answer, "");
  }
  EXPECT_EQ(salary_and_phone(), "5000 555-1");

  // A run watching Ann's rows tells her of a change she can see, never of
  // one to a field hidden from her (the owner writes both, in turn).
  {
    as("annpass");
    RemoteRecordSet set;
    ASSERT_FALSE(remote_open_records(*file, people, &set));
    RemoteRun run;
    ASSERT_FALSE(remote_run_attach(*file, set.handle, 0, &run));
    const struct {
      const char* what;
      int position;
      const char* text;
      int32_t word;
      size_t told;  // notices Ann is given
    } owner_writes[] = {
        {"Salary raised", salary_at, nullptr, 6000, 0},
        {"Phone changed", phone_at, "555-2", 0, 1},
        {"Salary back", salary_at, nullptr, 5000, 0},
        {"Phone back", phone_at, "555-1", 0, 1},
    };
    for (const auto& w : owner_writes) {
      SCOPED_TRACE(w.what);
      as("Secret1");
      RemoteRecord r;
      first(&r);
      ASSERT_EQ(said(remote_write_key(*file, people, key_of(r), r.key_length, changed(r, w.position, w.text, w.word), 0)),
                "");
      as("annpass");
      std::vector<RunNotice> told;
      ASSERT_FALSE(remote_run_read(run, &told));
      EXPECT_EQ(told.size(), w.told);
    }
    ASSERT_FALSE(remote_run_end(&run));
    EXPECT_FALSE(remote_set_hold(set, false));
  }
  EXPECT_EQ(salary_and_phone(), "5000 555-1");

  // Edit locks: a record's, for a station that may change it; the
  // layouts', for one that may edit them.
  const struct {
    const char* password;
    std::string record_lock, layout_lock;
  } locks[] = {
      {"bobpass", msgs_lookup("SvrUpdate"), msgs_lookup("ErEdLay")},
      {"annpass", "", ""},
      {"Secret1", "", ""},
  };
  for (const auto& l : locks) {
    SCOPED_TRACE(l.password);
    as(l.password);
    RemoteCursor c;
    ASSERT_FALSE(remote_cursor_open(*file, people, kLockNone, &c));
    int32_t state = -1;
    EXPECT_EQ(said(remote_cursor_lock(c, kMoveFirst, kStateEditing, &state)), l.record_lock);
    EXPECT_EQ(state, l.record_lock.empty() ? kStateEditing : -1);
    if (l.record_lock.empty()) {
      EXPECT_FALSE(remote_cursor_lock(c, kMoveCurrent, kStateReading, &state));
    }
    ASSERT_FALSE(remote_cursor_free(&c));
    EXPECT_EQ(said(remote_layout_lock(*file, 2, 1)), l.layout_lock);
    if (l.layout_lock.empty()) {
      EXPECT_FALSE(remote_layout_lock(*file, 2, -1));
    }
  }

  // Layouts: Ann reads Pay's row without its design and changes neither
  // Pay nor Card, but may save a new one.
  auto rows_hold = [&](const char* password, const std::string& form) {
    as(password);
    std::vector<std::vector<uint8_t>> rows;
    EXPECT_FALSE(served_read_system_rows(*file, 2, &rows));
    for (const auto& r : rows)
      if (std::search(r.begin(), r.end(), form.begin(), form.end()) != r.end()) return true;
    return false;
  };
  EXPECT_TRUE(rows_hold("Secret1", "pay form"));
  EXPECT_FALSE(rows_hold("annpass", "pay form"));
  EXPECT_TRUE(rows_hold("annpass", "card form"));
  const auto form = [](const char* text) {
    return ChunkSpan{reinterpret_cast<const uint8_t*>(text), static_cast<long>(std::strlen(text))};
  };
  const std::string no_layout = msgs_lookup("BadLay");
  as("annpass");
  for (const auto& [layout, title] : {std::pair{300, "Pay"}, {301, "Card"}, {302, "New"}}) {
    SCOPED_TRACE(title);
    SentRow row, key;
    ASSERT_FALSE(sent_layout_row(h, people, layout, title, {}, form("forged"), &row));
    ASSERT_FALSE(sent_layout_key(h, people, layout, &key));
    const std::string expected = layout == 302 ? "" : no_layout;
    EXPECT_EQ(said(remote_write_key(*file, 2, layout == 302 ? std::vector<uint8_t>{} : key.bytes, row.key_length,
                                    row.bytes, 0)),
              expected);
    if (layout != 302) {
      EXPECT_EQ(said(remote_delete_key(*file, 2, key.bytes, 0)), no_layout);
    }
  }
  EXPECT_TRUE(rows_hold("Secret1", "pay form"));
  EXPECT_TRUE(rows_hold("Secret1", "card form"));

  // Another station's tool, as a person runs it: Ann's rows without Salary.
  const std::string tool = "XDG_CONFIG_HOME='" + profile(dir, "client", "[Network]\nport=" + std::to_string(port) + "\n") +
                           "' " + QB_QBTOOL + " records //127.0.0.1/share/people.qb1 People 2>&1";
  EXPECT_EQ(run_tool("printf 'annpass\\n' | " + tool).out, "Enter password: \nName\tID\tSalary\tPhone\nCole\t1\t\t555-1\n");
  EXPECT_EQ(run_tool("printf 'Secret1\\n' | " + tool).out, "Enter password: \nName\tID\tSalary\tPhone\nCole\t1\t5000\t555-1\n");

  EXPECT_FALSE(dbfile_close(h, Err()));
  passwd_set_prompt_hook(old_prompt);
  served_files_uninstall();
  client.stop();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(out);
  EXPECT_EQ(run_tool("printf 'Secret1\\n' | " + std::string(QB_QBTOOL) + " records " + path + " People 2>/dev/null").out,
            "Name\tID\tSalary\tPhone\nCole\t1\t5000\t555-1\n");
}

// A station logs in through the serving station's server groupings by the
// account of the person at it, with no password: the database gives the
// groupings' group "Clerks" the right to browse.  The server believes the
// account only as its own host vouches for it (the station is a process
// here), and grants its requests those rights; an account outside Clerks
// is asked for a password and, with none, reads nothing.
TEST(ServeCommand, AStationLogsInThroughTheServerGroupingsByItsAccount) {
  char account[256] = {};
  ASSERT_FALSE(net_current_user(nullptr, account, sizeof account));
  ASSERT_TRUE(account[0]);
  for (const bool member : {true, false}) {
    SCOPED_TRACE(member ? "a member of Clerks" : "not a member");
    TestDir dir("serve_groupings");
    ::mkdir(dir.path("share").c_str(), 0777);
    const std::string file = dir.path("share/counts.qb1");
    ASSERT_NO_FATAL_FAILURE(make_counts(file));
    // The server's groupings: Clerks, with this account or another in it.
    PasswordBlock groupings;
    groupings.server = true;
    uint32_t clerks = 0, clerk = 0;
    ASSERT_FALSE(passwd_new_id(&groupings, true, &clerks));
    ASSERT_FALSE(passwd_set_entry(&groupings, clerks, "Clerks"));
    ASSERT_FALSE(passwd_new_id(&groupings, false, &clerk));
    ASSERT_FALSE(passwd_set_entry(&groupings, clerk, member ? account : "someone-else"));
    ASSERT_FALSE(passwd_set_rights(&groupings, clerks, 0, clerk, 0));
    const std::string data = dir.path("data");
    ::mkdir(data.c_str(), 0777);
    ::mkdir((data + "/quillbase").c_str(), 0777);
    std::ofstream(data + "/quillbase/Quillbase", std::ios::binary)
        .write(groupings.data.bytes(), static_cast<std::streamsize>(groupings.length));
    passwd_free(&groupings);
    // The database: the owner has a password; Clerks may browse.
    {
      DatabaseHandle* h = open_handle(file, kKindAny);
      ASSERT_NE(h, nullptr);
      PasswordBlock* held = nullptr;
      ASSERT_FALSE(cat_passwd_lock_take(h->catalogue, 2, &held));
      PasswordBlock b;
      uint32_t owner = 0;
      ASSERT_FALSE(passwd_first_user(&b, "Secret1", &owner));
      ASSERT_FALSE(passwd_set_rights(&b, clerks, kPwBrowse, 0, 0));
      Err e = cat_passwd_lock_release(h->catalogue, 2, &b);
      passwd_free(&b);
      ASSERT_FALSE(e) << e.text();
      save_and_close(h);
    }
    const int port = free_udp_port();
    ASSERT_GT(port, 0);
    const std::string out = dir.path("serve.out");
    const char* old_data = std::getenv("XDG_DATA_HOME");
    const std::string kept = old_data ? old_data : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const pid_t pid = start_server(dir, port, out);
    if (old_data) ::setenv("XDG_DATA_HOME", kept.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    ASSERT_GT(pid, 0);
    const std::string client = "XDG_CONFIG_HOME='" + profile(dir, "client", "[Network]\nport=" + std::to_string(port) + "\n") +
                               "' " + QB_QBTOOL;
    const ToolRun read = run_tool(client + " records //127.0.0.1/share/counts.qb1 Stock 2>&1 </dev/null");
    if (member) {
      EXPECT_EQ(read.status, 0) << read.out;
      EXPECT_EQ(read.out, "Item\tID\tCount\nPears\t1\t7\n");
    } else {
      EXPECT_NE(read.status, 0) << read.out;
      EXPECT_NE(read.out.find("Enter password:"), std::string::npos) << read.out;
      EXPECT_EQ(read.out.find("Pears"), std::string::npos) << read.out;
    }
    // Browsing is all Clerks may do.
    if (member) {
      const ToolRun update =
          run_tool(client + " sql //127.0.0.1/share/counts.qb1 'Update Stock Set Stock.Count = 1' 2>&1 </dev/null");
      EXPECT_NE(update.out.find(msgs_lookup("SvrUpdate")), std::string::npos) << update.out;
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(out);
  }
}

// This process as a station of the served database at 127.0.0.1:`port`:
// its transport, and the file opened through the server.
struct ServedStation {
  Transport transport{[] {
    TransportConfig c;
    c.bind_host = host_address(127, 0, 0, 1);
    c.listen_port = 0;
    return c;
  }()};
  DatabaseHandle* handle = nullptr;
  Err open(int port, const std::string& path_in_share) {
    QB_TRY(transport.start());
    served_files_install(&transport);
    StationAddress to{kAcceptedStationId, port_word_from_udp(static_cast<uint16_t>(port)), host_address(127, 0, 0, 1),
                      0, 0, 0, 0};
    const std::string name = "\x02" + std::to_string(server_register_station(to)) + "://127.0.0.1/share/" + path_in_share;
    QB_TRY(dbfile_open(&handle, name.c_str(), kKindAny));
    return dbfile_ensure_loaded(handle, false);
  }
  const RemoteFile& file() const { return *served_files_remote(handle); }
  int32_t table(const char* name) const { return cat_find_item_by_name(handle->catalogue, name)->number; }
  ~ServedStation() {
    if (handle) dbfile_close(handle, Err()).ignore();
    served_files_uninstall();
    transport.stop();
  }
};

// The station of LocksOfAKilledStationAreFreed that holds the lock: this
// test program started again with this test alone (disabled otherwise),
// told the server's port and where to say that it holds the lock.  It
// holds the first Stock record's edit lock until it is killed (a minute
// at most).
TEST(ServeCommand, DISABLED_HoldsARecordLockUntilKilled) {
  const char* port = std::getenv("QB_LOCK_HOLDER_PORT");
  const char* said_at = std::getenv("QB_LOCK_HOLDER_OUT");
  if (!port || !said_at) GTEST_SKIP() << "started by LocksOfAKilledStationAreFreed only";
  ServedStation station;
  Err opened = station.open(std::atoi(port), "counts.qb1");
  ASSERT_FALSE(opened) << opened.text();
  RemoteCursor c;
  ASSERT_FALSE(remote_cursor_open(station.file(), station.table("Stock"), kLockNone, &c));
  int32_t state = -1;
  Err locked = remote_cursor_lock(c, kMoveFirst, kStateEditing, &state);
  ASSERT_FALSE(locked) << locked.text();
  std::ofstream(said_at) << "locked\n";
  for (WaitDeadline d(60000); d.running();) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A station killed while it holds a record's edit lock (its program
// stopped with SIGKILL: it says nothing to the server) does not keep the
// lock until the server restarts: the server finds its link silent, asks
// the station whether it is there, hears nothing, and ends the link with
// its locks.  Another station then takes the lock within the quiet time of
// the server's profile (here one second) and the five seconds of the
// question.
TEST(ServeCommand, LocksOfAKilledStationAreFreed) {
  TestDir dir("serve_killed");
  ::mkdir(dir.path("share").c_str(), 0777);
  ASSERT_NO_FATAL_FAILURE(make_counts(dir.path("share/counts.qb1")));
  const int port = free_udp_port();
  ASSERT_GT(port, 0);
  const std::string out = dir.path("serve.out");
  const pid_t server = start_server(dir, port, out, "quiet=1\n");
  ASSERT_GT(server, 0);

  // The holder: this program again, running the test above alone.
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string said_at = dir.path("holder.out");
  const std::string port_env = "QB_LOCK_HOLDER_PORT=" + std::to_string(port);
  const std::string out_env = "QB_LOCK_HOLDER_OUT=" + said_at;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(port_env.c_str()));
  envp.push_back(const_cast<char*>(out_env.c_str()));
  envp.push_back(nullptr);
  const char* argv[] = {self, "--gtest_filter=ServeCommand.DISABLED_HoldsARecordLockUntilKilled",
                        "--gtest_also_run_disabled_tests", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string holder_log = dir.path("holder.log");
  posix_spawn_file_actions_addopen(&actions, 1, holder_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t holder = -1;
  ASSERT_EQ(posix_spawn(&holder, self, &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (WaitDeadline d; d.running() && read_text(said_at).empty();)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(read_text(said_at), "locked\n") << read_text(holder_log);

  ServedStation station;
  Err opened = station.open(port, "counts.qb1");
  ASSERT_FALSE(opened) << opened.text();
  RemoteCursor c;
  ASSERT_FALSE(remote_cursor_open(station.file(), station.table("Stock"), kLockNone, &c));
  int32_t state = -1;
  // Held by the live holder, whose idle link the server keeps past its
  // quiet time: the holder's station answers the server's question.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(remote_cursor_lock(c, kMoveFirst, kStateEditing, &state).is_error());

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  const uint32_t killed_at = clock_tick_ms();
  Err taken = Err::status(1);
  for (WaitDeadline d(20000); d.running();) {
    taken = remote_cursor_lock(c, kMoveFirst, kStateEditing, &state);
    if (!taken) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(taken) << said(taken);
  EXPECT_EQ(state, kStateEditing);
  // One second of quiet, five of the question, and the server's turn.
  EXPECT_LT(clock_tick_ms() - killed_at, 9000u);
  EXPECT_FALSE(remote_cursor_lock(c, kMoveCurrent, kStateReading, &state));
  ASSERT_FALSE(remote_cursor_free(&c));

  ASSERT_EQ(::kill(server, SIGTERM), 0);
  ASSERT_EQ(::waitpid(server, &status, 0), server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(out);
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
