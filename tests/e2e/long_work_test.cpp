// Long work as a person sees it: while a sort, a search, an import, an
// update or a delete of every record runs, the status bar shows how far it
// has got, and Escape stops it, the window showing its records as before
// and the file holding what it held.
//
// The work is held at its first progress poll until Escape is pressed (a
// gate around the desktop's turn, which the poll takes at every call here),
// so what the test sees does not hang on how fast the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_kinds.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "host/services/keys.h"
#include "net/client/busy_state.h"
#include "net/transport/request_link.h"

namespace QB_FILE_NS {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_held{false};
PollHook g_desktop_turn = nullptr;

// The desktop's turn, holding the first long work that takes it (taking
// more turns meanwhile) until Escape is pressed.
void gated_turn() {
  g_desktop_turn();
  if (!busy_is_on() || !g_armed.exchange(false)) return;
  const unsigned before = os_escape_presses();
  g_held = true;
  while (os_escape_presses() == before) {
    g_desktop_turn();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  g_held = false;
}

// Arms the gate (main thread): the next long work waits for Escape.  The
// script watches the work from inside it.
void arm_gate(e2e::Driver& d) {
  d.observe_work(true);
  d.on_main([] {
    if (!g_desktop_turn) g_desktop_turn = rpc_poll_hook();
    rpc_set_poll_hook(gated_turn);
    rpc_set_desktop_turn_interval(0);
    g_armed = true;
    return 0;
  });
}

// Waits for the work to reach the gate with its percentage in the status
// bar (kept in *status), presses Escape and waits for the work to end.  A
// stop the person asked for shows no message box; the status bar says
// that the work was stopped, not "Ready" as after work that ran to its end.
void escape_the_work(e2e::Driver& d, std::string* status) {
  d.wait_until("the work held at its first poll", [] { return g_held.load(); });
  // The work is held: its percentage stays until Escape.
  *status = d.status_text();
  d.key(Qt::Key_Escape);
  d.wait_until("the work's end", [] { return !g_held.load() && !busy_is_on(); });
  d.observe_work(false);
  d.settle();
  EXPECT_EQ(d.dialogue_title(), "") << "no box for a stop asked for: " << d.dialogue_text();
  EXPECT_EQ(d.status_text(), "Stopped with Escape before the end");
}

// The record count the active window shows (its count icon).
std::string shown_count(e2e::Driver& d) {
  return d.on_main([] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, 7) : nullptr;
    return std::string(t ? t : "");
  });
}

std::string numbered_people(int count) {
  std::string csv = "Name,Qty\n";
  // Names in the reverse of the records' order: a sort by name moves them.
  for (int k = 0; k < count; ++k) csv += "Name" + std::to_string(100000 + count - k) + "," + std::to_string(k) + "\n";
  return csv;
}

constexpr int kRecords = 2000;

TEST(LongWork, EscapeStopsASortShowingItsPercentage) {
  e2e::Session s("long_work_sort");
  const std::string file = s.make_database("Stock.qb1", numbered_people(kRecords));
  const std::string before = e2e::records_of(file, e2e::first_table(file));
  std::string status, name_before, name_after, count_after;
  int kind_before = -1, kind_after = -1;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    kind_before = d.on_main([] { return e2e::active_view_kind(); });
    name_before = d.shown("Name");
    d.key(Qt::Key_F6);
    d.wait_until("the sort view", [] { return e2e::active_view_kind() == 4; });
    d.settle();
    d.click_frame("Name");
    d.settle();
    arm_gate(d);
    d.click_control("1101");  // Sort now
    escape_the_work(d, &status);
    // Back to the records as they were, in browse, in their order.
    kind_after = d.on_main([] { return e2e::active_view_kind(); });
    name_after = d.shown("Name");
    count_after = shown_count(d);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_TRUE(dbwin_is_browse_kind(kind_before)) << kind_before;
  EXPECT_EQ(kind_after, kind_before);
  EXPECT_EQ(name_after, name_before);
  EXPECT_EQ(name_before, "Name" + std::to_string(100000 + kRecords));
  EXPECT_EQ(count_after, std::to_string(kRecords));
  EXPECT_EQ(e2e::records_of(file, e2e::first_table(file)), before);
}

TEST(LongWork, EscapeStopsASearchOverTheTable) {
  e2e::Session s("long_work_search");
  const std::string file = s.make_database("Stock.qb1", numbered_people(kRecords));
  std::string status, pattern;
  int kind = -1;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F4);
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Name");
    d.type("Nobody");
    arm_gate(d);
    d.key(Qt::Key_Return);
    d.key(Qt::Key_Return);
    escape_the_work(d, &status);
    // The search view stays, its pattern kept, no question asked.
    kind = d.on_main([] { return e2e::active_view_kind(); });
    pattern = d.shown("Name");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(pattern, "Nobody");
}

TEST(LongWork, EscapeStopsAnUpdateOfAllRecordsChangingNone) {
  e2e::Session s("long_work_update_all");
  const std::string file = s.make_database("Stock.qb1", numbered_people(kRecords));
  const std::string before = e2e::records_of(file, e2e::first_table(file));
  std::string status;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("Utilities > Update all...");
    d.wait_until("the update view", [] { return e2e::active_view_kind() == 6; });
    d.settle();
    d.click_frame("Name");
    d.type("'Name' + \"s\"");
    d.settle();
    arm_gate(d);
    d.click_icon(1);  // Update now
    escape_the_work(d, &status);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(e2e::records_of(file, e2e::first_table(file)), before) << "the stopped update changed nothing";
}

TEST(LongWork, EscapeStopsADeleteOfAllRecordsAndTheNextOneDeletesThemAll) {
  e2e::Session s("long_work_delete_all");
  const std::string file = s.make_database("Stock.qb1", numbered_people(kRecords));
  const std::string before = e2e::records_of(file, e2e::first_table(file));
  std::string status, kept, count_kept, count_after;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    arm_gate(d);
    d.menu("Utilities > Delete all");
    d.wait_dialogue("");
    d.press("Delete");
    escape_the_work(d, &status);
    count_kept = shown_count(d);
    kept = e2e::records_of(file, e2e::first_table(file));
    // Again, to its end.
    d.menu("Utilities > Delete all");
    d.wait_dialogue("");
    d.press("Delete");
    d.wait_until("the question gone", [] { return !e2e::front_dialogue(); });
    d.settle();
    count_after = shown_count(d);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(kept, before) << "the stopped delete left every record";
  EXPECT_EQ(count_kept, std::to_string(kRecords));
  EXPECT_EQ(count_after, "0");
  EXPECT_EQ(e2e::records_of(file, e2e::first_table(file)).find('\n') + 1,
            e2e::records_of(file, e2e::first_table(file)).size())
      << "only the line of field names is left";
}

TEST(LongWork, EscapeStopsAnImportLeavingTheTableAsItWas) {
  e2e::Session s("long_work_import");
  const std::string file = s.make_database("Stock.qb1", numbered_people(3));
  const std::string before = e2e::records_of(file, e2e::first_table(file));
  const std::string source = s.write_file("More.csv", numbered_people(kRecords));
  std::string status;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Import file...");
    d.wait_dialogue("Import file");
    d.answer_file_dialogue(source);
    d.wait_dialogue("Import field mapping");
    arm_gate(d);
    d.press("Merge");
    escape_the_work(d, &status);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(e2e::records_of(file, e2e::first_table(file)), before) << "the stopped import added nothing";
}

// An import whose file has a column the table lacks makes a field for it
// ("Add if not found") before the records go in; stopped, the import takes
// that field back with the records, so that saving the database afterwards
// keeps the table as it was, and the next mapping offers no such field.
TEST(LongWork, EscapeStopsAnImportTakingBackTheFieldsItMade) {
  e2e::Session s("long_work_import_fields");
  const std::string file = s.make_database("Stock.qb1", numbered_people(3));
  const std::string before = e2e::records_of(file, e2e::first_table(file));
  std::string more = "Name,Qty,Colour\n";
  for (int k = 0; k < kRecords; ++k) more += "More" + std::to_string(k) + "," + std::to_string(k) + ",Red\n";
  const std::string source = s.write_file("More.csv", more);
  std::string status, fields;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("File > Import file...");
    d.wait_dialogue("Import file");
    d.answer_file_dialogue(source);
    d.wait_dialogue("Import field mapping");
    arm_gate(d);
    d.press("Merge");
    escape_the_work(d, &status);
    fields = d.on_main([] {
      std::string names;
      DocumentWindow* w = e2e::active_window();
      DatabaseCatalogue* c = w && w->view ? w->view->database : nullptr;
      for (TableDesc* t = c ? cat_next_real_table(c, nullptr) : nullptr; t; t = cat_next_real_table(c, t))
        for (const FieldDesc* f = t->fields; f; f = f->next) names += std::string(field_name(f) ? field_name(f) : "") + " ";
      return names;
    });
    d.menu("File > Save");
    d.settle();
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(fields, "ID Name Qty ") << "the table's fields after the stop";
  EXPECT_EQ(e2e::records_of(file, e2e::first_table(file)), before) << "the stopped import, then a save, changed the table";
}

// Reorganise copies every record into a fresh file before it takes the old
// one's place; stopped, the old file stays as it was, at its length.
TEST(LongWork, EscapeStopsAReorganiseLeavingTheFileAsItWas) {
  e2e::Session s("long_work_reorganise");
  const std::string file = s.make_database("Stock.qb1", numbered_people(kRecords));
  const std::string table = e2e::first_table(file);
  ASSERT_EQ(e2e::qbtool("sql '" + file + "' \"DELETE FROM " + table + " WHERE Val(Qty) < 1000\"").status, 0);
  const std::string before = e2e::records_of(file, table);
  const auto size_before = std::filesystem::file_size(file);
  std::string status;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    arm_gate(d);
    d.menu("File > Reorganise");
    escape_the_work(d, &status);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_NE(status.find('%'), std::string::npos) << status;
  EXPECT_EQ(std::filesystem::file_size(file), size_before);
  EXPECT_EQ(e2e::records_of(file, table), before);
}

// After a search, Utilities offers the subset's delete; it removes the
// records found and no other, in one step, and the file says so.  The
// window then shows the table's records left, and counts them.
TEST(LongWork, DeleteSubsetAfterASearchRemovesTheRecordsFound) {
  e2e::Session s("long_work_delete_subset");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\nCid,York\nDee,Bath\n");
  std::vector<std::string> utilities, all_shown;
  std::string count_after, name_after, count_subset;
  const int status_code = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.key(Qt::Key_F4);
    d.wait_until("the search view", [] { return e2e::active_view_kind() == 5; });
    d.settle();
    d.click_frame("Town");
    d.type("York");
    d.key(Qt::Key_Return);
    d.key(Qt::Key_Return);
    d.wait_until("the records found", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    utilities = d.menu_texts("Utilities");
    // The Subset button up: every record shows, and Utilities offers
    // the whole table's entries; down again, the subset's.
    d.click_control("1114");
    d.settle();
    all_shown = d.menu_texts("Utilities");
    d.click_control("1114");
    d.settle();
    d.menu("Utilities > Delete subset");
    d.wait_dialogue("");
    d.press("Delete");
    d.wait_until("the question gone", [] { return !e2e::front_dialogue(); });
    d.settle();
    count_after = shown_count(d);
    name_after = d.shown("Name");
    // The Subset button down again shows the subset, now empty.
    d.click_control("1114");
    d.settle();
    count_subset = shown_count(d);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status_code, 0);
  EXPECT_EQ(count_after, "2") << "the table's records left";
  EXPECT_EQ(name_after, "Ann");
  EXPECT_EQ(count_subset, "0") << "the subset's records are gone";
  auto offers = [](const std::vector<std::string>& texts, const char* entry) {
    for (const std::string& t : texts)
      if (t.find(entry) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(offers(utilities, "Delete subset"));
  EXPECT_TRUE(offers(all_shown, "Delete all"));
  EXPECT_FALSE(offers(all_shown, "Delete subset"));
  const std::string records = e2e::records_of(file, e2e::first_table(file));
  EXPECT_EQ(records.find("York"), std::string::npos) << records;
  EXPECT_NE(records.find("Ann"), std::string::npos) << records;
  EXPECT_NE(records.find("Dee"), std::string::npos) << records;
}

}  // namespace QB_FILE_NS

