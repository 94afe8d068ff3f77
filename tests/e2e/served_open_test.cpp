// A served database opened from the program: named //HOST/SHARE/FILE, it
// opens in its window with the records its server holds.  The server is a process of its own (`qbtool serve`).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/passwords/passwd_block.h"
#include "catalogue/passwords/passwd_locks.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "e2e/owner_password.h"
#include "fields/field_desc.h"
#include "host/text/messages.h"
#include "language/windows/script_editor.h"
#include "layouts/model/layout_object.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "support/serve_process.h"
#include "support/tool_run.h"


namespace QB_FILE_NS {

using serve_process::free_udp_port;
using serve_process::read_text;

// A share "share" of the session holding People.qb1 (its table People:
// Ann of Leeds, Bob of York), with `password` its owner's when given,
// served by a `qbtool serve` of a profile of its own on a free port; the
// program's profile names the same port, with `station` (more settings of
// the [Network] section) after it.  `other` runs qbtool as another station.
struct ServedPeople {
  std::string file, out, other;
  pid_t server = -1;
};

void serve_people(e2e::Session& s, const std::string& station, ServedPeople* p, const char* password = nullptr,
                  const char* rows = "Name,Town\nAnn,Leeds\nBob,York\n") {
  ::mkdir(s.path("share").c_str(), 0777);
  p->file = s.make_database("share/People", rows);
  ASSERT_EQ(::rename(p->file.c_str(), (p->file + ".qb1").c_str()), 0);
  p->file += ".qb1";
  if (password) { ASSERT_NO_FATAL_FAILURE(e2e::give_owner_password(p->file, password)); }
  const int port = free_udp_port();
  ASSERT_GT(port, 0);
  ::mkdir(s.path("server").c_str(), 0777);
  ::mkdir(s.path("server/Quillbase").c_str(), 0777);
  std::ofstream(s.path("server/Quillbase/Quillbase.ini"))
      << "[Network]\nport=" << port << "\naddress=127.0.0.1\n[Shares]\nshare=" << s.path("share") << "\n";
  ::mkdir(s.path("config/Quillbase").c_str(), 0777);
  std::ofstream(s.path("config/Quillbase/Quillbase.ini")) << "[Network]\nport=" << port << "\n" << station;
  p->out = s.path("serve.out");
  p->server = serve_process::start_serve(QB_QBTOOL, s.path("server"), p->out);
  ASSERT_GT(p->server, 0);
  p->other = "XDG_CONFIG_HOME='" + s.path("config") + "' " + QB_QBTOOL;
}

// Ends the server, which stops cleanly.
void stop_server(const ServedPeople& p) {
  ::kill(p.server, SIGTERM);
  int server_status = 0;
  ASSERT_EQ(::waitpid(p.server, &server_status, 0), p.server);
  EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 0) << read_text(p.out);
}

// In the database window in front, Ann's town becomes Hull with the keys;
// another station reads the change from the server at once.
void edit_town_to_hull(e2e::Driver& d, const ServedPeople& p) {
  d.click_frame("Town");
  d.key(Qt::Key_End);
  for (int i = 0; i < 5; ++i) d.key(Qt::Key_Backspace);
  d.type("Hull");
  d.key(Qt::Key_Return);  // past the last field: the record is stored
  d.settle();
  EXPECT_EQ(run_tool(p.other + " records //127.0.0.1/share/People.qb1 People 2>&1").out,
            "ID\tName\tTown\n1\tAnn\tHull\n2\tBob\tYork\n");
}

// The served file itself holds the change and checks whole.
void expect_hull_kept(const ServedPeople& p) {
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records '" + p.file + "' People 2>&1").out,
            "ID\tName\tTown\n1\tAnn\tHull\n2\tBob\tYork\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + p.file + "' 2>&1").out, "ok\n");
}

// Serves a database from a `qbtool serve` process and opens it in the
// program: named on the command line, or typed into the file dialogue of
// the start-up choice's "Open an existing database".  With a password, the
// database has an owner with it and gives nobody else anything: the
// program asks for it, and its server lets the records be read once it has
// been shown.  (One start of the program per test process: one way per
// test.)
void open_served(bool command_line, const char* password = nullptr) {
  {
    e2e::Session s(password ? "served_open_password" : command_line ? "served_open_line" : "served_open_dialogue");
    ServedPeople p;
    ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p, password));

    const std::string name = "//127.0.0.1/share/People.qb1";
    const std::vector<std::string> words = command_line ? std::vector<std::string>{name} : std::vector<std::string>{};
    const int status = s.run(words, [&](e2e::Driver& d) {
      if (!command_line) {
        d.wait_dialogue("Quillbase");
        d.press("OK");  // "Open an existing database", "More files..."
        d.answer_file_dialogue(name);
      }
      if (password) {
        d.wait_dialogue("Password");
        d.fill("1103", password);
        d.press("OK");
      }
      d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
      const std::vector<std::string> titles = d.frame_titles();
      ASSERT_EQ(titles.size(), 1u);
      EXPECT_NE(titles[0].find("People"), std::string::npos) << titles[0];
      EXPECT_FALSE(d.dialogue_open()) << "no 'Could not find the file'";
      EXPECT_EQ(d.shown("Name"), "Ann");
      EXPECT_EQ(d.shown("Town"), "Leeds");
      d.menu("File > Exit");
    });
    EXPECT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(stop_server(p));
    // A file with passwords asks for one on the terminal (the prompt goes
    // to the error stream).
    const std::string typed = password ? "printf '%s\\n' '" + std::string(password) + "' | " : "";
    EXPECT_EQ(run_tool(typed + QB_QBTOOL + " check '" + p.file + "' " +
                       (password ? "2>/dev/null" : "2>&1")).out,
              "ok\n");
  }
}

TEST(ServedOpen, AServedDatabaseNamedOnTheCommandLineOpensWithItsServersRecords) { open_served(true); }

TEST(ServedOpen, AServedDatabaseTypedIntoTheFileDialogueOpensWithItsServersRecords) { open_served(false); }

TEST(ServedOpen, AServedDatabaseWithPasswordsOpensWithItsRecordsOnceThePasswordIsTyped) {
  open_served(true, "Secret1");
}

// A second person opens a database that another station serves from the
// program's own File > Open, by its network name, and changes a record
// there with the keys: the change is the server's, as every other station
// then reads it.
TEST(ServedOpen, AServedDatabaseOpenedFromFileOpenIsEditedThroughItsServer) {
  e2e::Session s("served_edit");
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p));
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Cancel");  // the start-up choice: nothing opened yet
    d.menu("File > Open...");
    d.answer_file_dialogue("//127.0.0.1/share/People.qb1");
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    EXPECT_EQ(d.shown("Town"), "Leeds");
    edit_town_to_hull(d, p);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  expect_hull_kept(p);
}

// A field placed in layout design on a served database is the server's:
// saving the layout gives the served table the field, named by the caption
// typed over it, and a value typed into it in the record is stored there.
// Before, the field stayed in this station's memory: the server stored a
// layout whose frame named a field its table lacked, and the frame was gone
// at the next reading.
TEST(ServedOpen, AFieldPlacedInDesignOnAServedDatabaseIsAddedByItsServer) {
  e2e::Session s("served_design");
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p));
  const std::string name = "//127.0.0.1/share/People.qb1";
  const int status = s.run({name}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    d.click_window(h, -266, -106);  // the Text tool
    d.click_window(h, 900, -700);   // below the two frames
    d.wait_until("the new field", [] {
      DocumentWindow* w = e2e::active_window();
      int fields = 0;
      for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
        if (o->field) ++fields;
      return fields == 3;
    });
    d.type("Age");  // over the caption's selected text: the field's name
    d.settle();
    d.menu("File > Save layout");
    d.settle();
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out,
              "ID\tName\tTown\tAge\n1\tAnn\tLeeds\t\n2\tBob\tYork\t\n");
    // The save shows the layout again in a window made anew.
    d.click_window(d.on_main([] { return e2e::active_handle(); }), -142, -398);  // the tool column's Done
    d.wait_until("the record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.click_frame("Age");
    d.type("41");
    d.key(Qt::Key_Return);  // past the last field: the record is stored
    d.settle();
    EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out,
              "ID\tName\tTown\tAge\n1\tAnn\tLeeds\t41\n2\tBob\tYork\t\n");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records '" + p.file + "' People 2>&1").out,
            "ID\tName\tTown\tAge\n1\tAnn\tLeeds\t41\n2\tBob\tYork\t\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + p.file + "' 2>&1").out, "ok\n");
}

// An UPDATE typed into the SQL window of a served database is the
// server's to run, whole or not at all: moving the identifiers up goes
// from the last (Di, then Cy), and Ann's would take Bob's, so the
// statement is refused on its third record and the two before it are as
// they were.  Run record by record from the program, Cy and Di kept the
// change.  Without the clash every record changes.
TEST(ServedOpen, AnUpdateTypedOnAServedDatabaseChangesAllItsRecordsOrNone) {
  e2e::Session s("served_sql_update");
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p, nullptr, "Name,Town\nAnn,Leeds\nBob,York\nCy,Hull\nDi,Bath\n"));
  const std::string name = "//127.0.0.1/share/People.qb1";
  const std::string before = "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork\n3\tCy\tHull\n4\tDi\tBath\n";
  ASSERT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out, before);
  auto run_sql = [](e2e::Driver& d, const char* statement) {
    if (!d.on_main([] { return e2e::active_window() && e2e::active_window()->editor; })) d.menu("Query > SQL...");
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    // A click in its text gives it the keys; the statement is typed over
    // whatever it holds.
    const auto [window, x, y] = d.on_main([] {
      const TextEditor* e = static_cast<const TextEditor*>(e2e::active_window()->editor);
      int32_t at_x = 0, at_y = 0;
      texteditor_offset_point(e, 0, &at_x, &at_y);
      return std::tuple<WindowHandle, int32_t, int32_t>{texteditor_window(e), at_x + 4, at_y - 4};
    });
    d.click_window(window, x, y);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type(statement);
    d.click_control("1101");  // Run
    d.settle();
  };
  const int status = s.run({name}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    run_sql(d, "Update People Set Town = 'Rome', ID = ID + 1 Where Name <> 'Bob'");
    d.wait_dialogue("");  // the refusal
    EXPECT_NE(d.dialogue_text().find("Duplicate value in unique field"), std::string::npos) << d.dialogue_text();
    d.press("OK");
    d.settle();
    EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out, before);
    // The refused statement stays in the SQL window, to be mended there.
    run_sql(d, "Update People Set Town = 'Rome' Where Name <> 'Bob'");
    EXPECT_FALSE(d.dialogue_open()) << d.dialogue_text();
    EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out,
              "ID\tName\tTown\n1\tAnn\tRome\n2\tBob\tYork\n3\tCy\tRome\n4\tDi\tRome\n");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + p.file + "' 2>&1").out, "ok\n");
}

// An identifier set above its table's counter through the server raises
// the counter, as a store in the file itself does: before, the served file
// failed its check, and the next new record took that identifier again.
TEST(ServedOpen, AnIdentifierSetThroughTheServerRaisesItsTablesCounter) {
  e2e::Session s("served_identifier");
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p));
  const std::string name = "//127.0.0.1/share/People.qb1";
  const ToolRun set = run_tool(p.other + " sql " + name + " \"Update People Set People.ID = 141 Where People.Name = 'Ann'\" 2>&1");
  EXPECT_EQ(set.status, 0) << set.out;
  const ToolRun added = run_tool(p.other + " sql " + name +
                                 " \"Insert Into People (Name) Select 'Cat' From People Where People.ID = 141\" 2>&1");
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out,
            "ID\tName\tTown\n2\tBob\tYork\n141\tAnn\tLeeds\n142\tCat\t\n");
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + p.file + "' 2>&1").out, "ok\n");
}

// The text of an icon of the active window (the record number is icon 3).
std::string icon_text(e2e::Driver& d, int32_t icon) {
  return d.on_main([icon] {
    DocumentWindow* w = e2e::active_window();
    const char* t = w ? wimp_get_icon_text(w->handle, icon) : nullptr;
    return std::string(t ? t : "");
  });
}

// A record added in the program to a served table is the server's, with
// the next identifier: Return past the last field stores the record shown
// and starts the next as a copy of it, whose values the typing replaces.
// Before, the new record was never marked as typed into, and a record
// whose identifier the server gives was taken for an empty one: the
// window said "New" and nothing reached the file, without a word.
TEST(ServedOpen, ARecordAddedInTheProgramToAServedTableIsStoredByItsServer) {
  e2e::Session s("served_add");
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "", &p));
  const std::string name = "//127.0.0.1/share/People.qb1";
  const int status = s.run({name}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.click_icon(11);  // Add: a new record, a copy of Ann's, its first value selected
    d.settle();
    EXPECT_EQ(icon_text(d, 3), "New");
    d.type("Cat");
    d.key(Qt::Key_Tab);
    d.type("Hull");
    d.key(Qt::Key_Return);  // stored; the next one starts
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    EXPECT_EQ(run_tool(p.other + " records " + name + " People 2>&1").out,
              "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork\n3\tCat\tHull\n");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " records '" + p.file + "' People 2>&1").out,
            "ID\tName\tTown\n1\tAnn\tLeeds\n2\tBob\tYork\n3\tCat\tHull\n");
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + p.file + "' 2>&1").out, "ok\n");
}

// The lines of the network places browser in front, each indented by two
// spaces a level ("" when it is not there).
std::string places_lines() {
  QWidget* d = QApplication::activeModalWidget();
  auto* tree = d ? d->findChild<QTreeWidget*>(QStringLiteral("networkPlaces")) : nullptr;
  if (!tree) return "";
  std::string out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
    if (item->isExpanded())
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

// A second person finds a served database without knowing its name: File >
// Open's "Network places..." shows the stations that serve databases, a
// station's shares, and a share's folders and database files (no other
// files, nothing hidden); the one chosen with the keys opens through its
// server, and a record changed there is the server's.
TEST(ServedOpen, ADatabaseChosenAmongFileOpensNetworkPlacesIsEditedThroughItsServer) {
  e2e::Session s("served_places");
  // The person's station looks on this host only (its address).
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "address=127.0.0.1\n", &p));
  ::mkdir(s.path("share/Sub").c_str(), 0777);
  s.write_file("share/notes.txt", "not a database\n");
  s.write_file("share/.hidden.qb1", "");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Cancel");  // the start-up choice: nothing opened yet
    d.menu("File > Open...");
    d.wait_until("the file dialogue", [] {
      QWidget* w = QApplication::activeModalWidget();
      return w && w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) != nullptr;
    });
    d.press("Network places...");
    d.wait_dialogue("Network places");
    d.wait_until("the serving station", [] { return places_lines().find("(127.0.0.1)\n") != std::string::npos; });
    d.key(Qt::Key_Right);  // the station's shares
    d.wait_until("its shares", [] { return places_lines().find("\n  share\n") != std::string::npos; });
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Right);  // the share's folders and databases
    d.wait_until("the share's databases", [] { return places_lines().find("People.qb1") != std::string::npos; });
    const std::string lines = d.on_main([] { return places_lines(); });
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), "  share\n    Sub\n    People.qb1\n");
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Return);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    EXPECT_EQ(d.frame_titles().size(), 1u);
    EXPECT_EQ(d.shown("Town"), "Leeds");
    edit_town_to_hull(d, p);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
  expect_hull_kept(p);
}

// A station that the settings do not name is looked on by its address:
// "Look on station:" lists its shares, and a database chosen there opens.
TEST(ServedOpen, AStationNamedInTheNetworkPlacesIsLookedOnAndItsDatabaseOpens) {
  e2e::Session s("served_places_look_on");
  // The person's station looks on an address where nobody serves.
  ServedPeople p;
  ASSERT_NO_FATAL_FAILURE(serve_people(s, "address=127.0.0.1\nplaces=127.0.0.2\n", &p));
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Cancel");
    d.menu("File > Open...");
    d.wait_until("the file dialogue", [] {
      QWidget* w = QApplication::activeModalWidget();
      return w && w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) != nullptr;
    });
    d.press("Network places...");
    d.wait_dialogue("Network places");
    d.wait_until("the browser's answer", [] { return places_lines() == std::string(msgs_lookup("NetNone")) + "\n"; });
    d.fill("lookOn", "127.0.0.1");
    d.key(Qt::Key_Return);  // Look
    d.wait_until("the station's shares", [] { return places_lines() == "127.0.0.1\n  share\n"; });
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Right);
    d.wait_until("the share's databases", [] { return places_lines().find("    People.qb1\n") != std::string::npos; });
    d.key(Qt::Key_Down);
    d.key(Qt::Key_Return);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    EXPECT_EQ(d.shown("Name"), "Ann");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stop_server(p));
}

// The program serves the database it shows: another person's station (a
// qbtool of a profile of its own) changes a record through it, and the
// program's window shows the change once the server's notice has gone
// round, without anything done at the program.
TEST(ServedOpen, TheServingProgramsWindowShowsAnotherStationsChange) {
  e2e::Session s("served_by_program");
  ::mkdir(s.path("share").c_str(), 0777);
  // Its table is "People" (made from People.csv).
  std::string file = s.make_database("share/People", "Name,Town\nAnn,Leeds\nBob,York\n");
  ASSERT_EQ(::rename(file.c_str(), (file + ".qb1").c_str()), 0);
  file += ".qb1";
  const int port = free_udp_port();
  ASSERT_GT(port, 0);
  ::mkdir(s.path("config/Quillbase").c_str(), 0777);
  std::ofstream(s.path("config/Quillbase/Quillbase.ini"))
      << "[Network]\nport=" << port << "\naddress=127.0.0.1\n[Shares]\nshare=" << s.path("share") << "\n";
  ::mkdir(s.path("other").c_str(), 0777);
  ::mkdir(s.path("other/Quillbase").c_str(), 0777);
  std::ofstream(s.path("other/Quillbase/Quillbase.ini")) << "[Network]\nport=" << port << "\n";
  const std::string other = "XDG_CONFIG_HOME='" + s.path("other") + "' " + QB_QBTOOL;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.shown("Town"), "Leeds");
    const ToolRun changed = run_tool(other + " sql //127.0.0.1/share/People.qb1 "
                                             "\"Update People Set People.Town = 'Hull' Where People.Name = 'Ann'\" 2>&1");
    EXPECT_EQ(changed.status, 0) << changed.out;
    d.wait_until("the other station's change", [] { return e2e::frame_text("Town") == "Hull"; });
    EXPECT_EQ(run_tool(other + " records //127.0.0.1/share/People.qb1 People 2>&1").out,
              "ID\tName\tTown\n1\tAnn\tHull\n2\tBob\tYork\n");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_tool(std::string(QB_QBTOOL) + " check '" + file + "' 2>&1").out, "ok\n");
}

// A served name holding a character that Latin-1 cannot hold is refused in
// the file dialogue with the program's message: it is not taken for a name
// of this host.  The dialogue stays for another name, which then opens.
TEST(ServedOpen, AServedNameLatin1CannotHoldIsRefusedAndTheDialogueStays) {
  e2e::Session s("served_open_not_latin1");
  const std::string local = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("OK");  // "Open an existing database", "More files..."
    d.answer_file_dialogue("//127.0.0.1/share/\u03a9mega.qb1");
    d.wait_until("the refusal", [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
    EXPECT_EQ(d.dialogue_text(), msgs_lookup("FileLatin1"));
    d.key(Qt::Key_Return);
    d.wait_until("the file dialogue again", [] {
      QWidget* w = QApplication::activeModalWidget();
      return w && w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) != nullptr;
    });
    EXPECT_EQ(d.on_main([] { return e2e::document_windows(); }), 0);
    d.answer_file_dialogue(local);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.shown("Name"), "Ann");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

}  // namespace QB_FILE_NS
