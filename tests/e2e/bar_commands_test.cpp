// Every menu of the bars reaches the active window: one program per entry,
// the entry chosen with real clicks on the bar, and what the person sees
// afterwards (the window's view, a box, a dialogue, another window).  And
// the bars as shown hold what the emulated menus hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include "desktop/core/menus.h"
#include "desktop/core/wimp_blocks.h"
#include "e2e/harness.h"
#include "shell/menus/command_names.h"
#include "shell/app/main_frame.h"

namespace QB_FILE_NS {

enum class Seen { kViewKind, kDialogue, kModal, kFrames };

struct BarCase {
  const char* name;  // the test's name
  bool design;       // chosen in layout design (else in the record view)
  const char* path;
  Seen seen;
  int number;         // the view kind or the number of frames
  const char* title;  // part of the dialogue's title
};

std::ostream& operator<<(std::ostream& out, const BarCase& c) { return out << c.path; }

const BarCase kBarCases[] = {
    {"FileInfo", false, "File > Info...", Seen::kDialogue, 0, ""},
    {"FileNewView", false, "File > New view", Seen::kFrames, 2, ""},
    {"FileImportFile", false, "File > Import file...", Seen::kModal, 0, "Import file"},
    {"FileExportCsv", false, "File > Export > CSV", Seen::kDialogue, 0, "CSV"},
    {"FilePrint", false, "File > Print...", Seen::kDialogue, 0, "Print to"},
    {"FilePrintSetup", false, "File > Print setup...", Seen::kModal, 0, ""},
    {"ViewAllRecords", false, "View > View type > All records", Seen::kViewKind, 2, ""},
    {"ViewZoom", false, "View > Zoom...", Seen::kDialogue, 0, "Zoom"},
    {"ViewEditLayout", false, "View > Edit layout", Seen::kViewKind, 0, ""},
    {"ViewNewLayout", false, "View > New layout...", Seen::kModal, 0, ""},
    {"ViewNewTable", false, "View > New table...", Seen::kModal, 0, ""},
    {"QuerySort", false, "Query > Sort...", Seen::kViewKind, 4, ""},
    {"QuerySearch", false, "Query > Search...", Seen::kViewKind, 5, ""},
    {"QueryUpdate", false, "Query > Update...", Seen::kViewKind, 6, ""},
    {"QuerySql", false, "Query > SQL...", Seen::kViewKind, 7, ""},
    {"QueryTables", false, "Query > Tables...", Seen::kViewKind, 8, ""},
    {"QueryThisQuery", false, "Query > Queries > This query", Seen::kViewKind, 5, ""},
    {"UtilitiesGraph", false, "Utilities > Graph...", Seen::kFrames, 2, ""},
    {"UtilitiesUpdateAll", false, "Utilities > Update all...", Seen::kViewKind, 6, ""},
    {"HelpAbout", false, "Help > About Quillbase...", Seen::kModal, 0, "About"},
    {"DesignInfo", true, "File > Info...", Seen::kDialogue, 0, ""},
    {"DesignLayoutName", true, "Layout > Layout name...", Seen::kModal, 0, ""},
    {"DesignPageSize", true, "Layout > Page size...", Seen::kDialogue, 0, ""},
    {"DesignFont", true, "Style > Font", Seen::kModal, 0, ""},
    {"DesignGrid", true, "Page > Grid...", Seen::kDialogue, 0, ""},
    {"DesignRelationships", true, "Query > Relationships...", Seen::kViewKind, 9, ""},
    {"DesignSearch", true, "Query > Search...", Seen::kViewKind, 5, ""},
    {"DesignBackToRecords", true, "Layout > View type > One record", Seen::kViewKind, 0, ""},
};

class BarCommand : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarCommand, ReachesTheActiveWindow) {
  const BarCase& c = GetParam();
  e2e::Session s(std::string("bar_") + c.name);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    if (c.design) {
      d.menu("View > Edit layout");
      d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    }
    d.menu(c.path);
    switch (c.seen) {
      case Seen::kViewKind:
        d.wait_until("view kind " + std::to_string(c.number), [&] { return e2e::active_view_kind() == c.number; });
        break;
      case Seen::kDialogue:
        d.wait_dialogue(c.title);
        break;
      case Seen::kModal:
        d.wait_until("a modal dialogue", [&] {
          QWidget* m = QApplication::activeModalWidget();
          return m && m->windowTitle().contains(QString::fromLatin1(c.title));
        });
        break;
      case Seen::kFrames:
        d.wait_until(std::to_string(c.number) + " windows", [&] {
          return main_frame()->mdi()->subWindowList().size() == c.number;
        });
        break;
    }
    d.settle();
    d.snapshot(std::string(c.name) + ".png");
  });
}

INSTANTIATE_TEST_SUITE_P(Bars, BarCommand, ::testing::ValuesIn(kBarCases),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// The texts of an emulated menu as its block shows them, keys and a final
// "..." left out, separators as "-".
std::vector<std::string> emulated_texts(int32_t entry) {
  std::vector<std::string> out;
  uint32_t block = 0;
  if (menu_prepare(nullptr, entry, &block)) return out;
  size_t room = 0;
  const uint8_t* b = menublock::at(block, &room);
  const size_t n = b ? menublock::item_count(b, room) : 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* it = b + menublock::kHeaderSize + menublock::kItemSize * i;
    std::string t = menublock::item_text(it);
    t = t.substr(0, t.find("  "));
    out.push_back(t);
  }
  return out;
}

std::string without_dots(std::string t) {
  if (t.size() >= 3 && t.compare(t.size() - 3, 3, "...") == 0) t.resize(t.size() - 3);
  return t;
}

// Each menu of the record view's bar, opened with a click, shows the
// emulated menu's items in order (the bar's own, Print preview and the
// like, besides).
TEST(BarMirrorsMenus, TheRecordBarShowsTheEmulatedMenus) {
  e2e::Session s("bar_mirror");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const struct {
      const char* bar;
      const char* menu;
    } menus[] = {{"File", "FileD"}, {"Edit", "EditD"}, {"View", "Editor"}, {"Query", "QueryD"},
                 {"Utilities", "UtilsD1"}};
    for (const auto& m : menus) {
      const std::vector<std::string> shown = d.menu_texts(m.bar);
      const std::vector<std::string> emulated =
          d.on_main([&] { return emulated_texts(command_name_find(m.menu)); });
      ASSERT_FALSE(emulated.empty()) << m.menu;
      // Every emulated item is on the bar, in the same order.
      size_t at = 0;
      for (const std::string& want : emulated) {
        while (at < shown.size() && without_dots(shown[at]) != without_dots(want)) ++at;
        EXPECT_LT(at, shown.size()) << m.bar << " lacks \"" << want << "\"";
      }
    }
  });
}

// One entry of a menu, and the entries of its submenu.
struct Entry {
  std::string text;  // as shown, without access marks, keys or a final "..."
  bool asks = false;  // an emulated submenu that asks for a text (one bar item)
  bool has_menu = false;
  std::vector<Entry> items;
};

std::vector<Entry> emulated_entries(uint32_t block_word, int depth) {
  std::vector<Entry> out;
  size_t room = 0;
  const uint8_t* b = depth < 12 ? menublock::at(block_word, &room) : nullptr;
  const size_t n = b ? menublock::item_count(b, room) : 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* it = b + menublock::kHeaderSize + menublock::kItemSize * i;
    Entry e;
    std::string t = menublock::item_text(it);
    e.text = without_dots(t.substr(0, t.find("  ")));
    // The placeholder an empty list leaves (a menu keeps one item): the
    // bar shows the list's menu empty instead.
    if (e.text.rfind('<', 0) == 0) continue;
    const uint32_t sub = wimp::uword(it, menublock::kItemSubmenu);
    if (menublock::kind_of(sub) == menublock::Submenu::kBlock) {
      e.has_menu = true;
      e.items = emulated_entries(sub, depth + 1);
      size_t sub_room = 0;
      const uint8_t* s = menublock::at(sub, &sub_room);
      e.asks = s && menublock::item_count(s, sub_room) > 0 &&
               (wimp::uword(s + menublock::kHeaderSize, menublock::kItemFlags) & menublock::kWritable) != 0;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Entry> bar_entries(const QList<QAction*>& actions, int depth) {
  std::vector<Entry> out;
  for (QAction* a : actions) {
    if (!a->isVisible() || a->isSeparator()) continue;
    Entry e;
    e.text = without_dots(e2e::plain_text(a->text()));
    if (a->menu() && depth < 12) {
      e.has_menu = true;
      e.items = bar_entries(a->menu()->actions(), depth + 1);
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Every emulated entry is on the bar in the same order, with the same
// submenu; the bar may hold its own entries besides (Print preview, Exit).
// The differences, one a line.
void compare(const std::vector<Entry>& bar, const std::vector<Entry>& emulated, const std::string& path,
             std::string* differences) {
  size_t at = 0;
  for (const Entry& want : emulated) {
    size_t found = at;
    while (found < bar.size() && bar[found].text != want.text) ++found;
    const std::string here = path.empty() ? want.text : path + " > " + want.text;
    if (found == bar.size()) {
      std::string shown;
      for (const Entry& e : bar) shown += (shown.empty() ? "" : ", ") + e.text;
      *differences += "the bar lacks \"" + here + "\" (it shows: " + shown + ")\n";
      continue;
    }
    at = found + 1;
    const Entry& shown = bar[found];
    if (want.has_menu && !want.asks) {
      if (!shown.has_menu)
        *differences += "\"" + here + "\" has no submenu on the bar\n";
      else
        compare(shown.items, want.items, here, differences);
    } else if (shown.has_menu) {
      *differences += "\"" + here + "\" has a submenu on the bar only\n";
    }
  }
}

struct MirrorCase {
  const char* name;
  const char* path;  // the menu entry that switches the view ("": none)
  int view_kind;
  const char* root;  // the emulated root menu of the view
};

std::ostream& operator<<(std::ostream& out, const MirrorCase& c) { return out << c.root; }

class BarMirror : public ::testing::TestWithParam<MirrorCase> {};

// The bar of each view, every menu opened by a click on its title, holds
// the emulated root menu entry by entry, submenus and all: the record
// bar's Utilities, the design bar's Style, Fields > Options, Tab order and
// Query > Queries among them.
TEST_P(BarMirror, EveryEmulatedEntryIsOnTheBarWithItsSubmenu) {
  const MirrorCase& c = GetParam();
  e2e::Session s(std::string("bar_mirror_") + c.name);
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    if (*c.path) {
      d.menu(c.path);
      d.wait_until("the view", [&] { return e2e::active_view_kind() == c.view_kind; });
      d.wait_until("the view's bar", [&] { return main_frame() && main_frame()->menu_resource_id() != 826; });
    }
    // Each menu as a person opens it (its lists filled in).
    for (const std::string& title : d.menu_texts(""))
      if (title != "-") d.menu_texts(title);
    const std::string differences = d.on_main([&] {
      const int32_t root = command_name_find(c.root);
      uint32_t block = 0;
      if (root < 0 || menu_prepare(nullptr, root, &block)) return std::string("no emulated menu ") + c.root;
      const std::vector<Entry> emulated = emulated_entries(block, 0);
      if (emulated.empty()) return std::string("the emulated menu is empty");
      QMenuBar* b = main_frame() ? main_frame()->menuBar() : nullptr;
      if (!b) return std::string("no bar");
      std::string out;
      compare(bar_entries(b->actions(), 0), emulated, "", &out);
      return out;
    });
    EXPECT_EQ(differences, "");
  });
}

INSTANTIATE_TEST_SUITE_P(Views, BarMirror,
                         ::testing::Values(MirrorCase{"Records", "", 2, "DataMenu"},
                                           MirrorCase{"Design", "View > Edit layout", 0, "LayoMenu"},
                                           MirrorCase{"Sort", "Query > Sort...", 4, "SortMenu"},
                                           MirrorCase{"Search", "Query > Search...", 5, "SrchMenu"},
                                           MirrorCase{"Tables", "Query > Tables...", 8, "TableMenu"},
                                           MirrorCase{"Sql", "Query > SQL...", 7, "SQLMenu"}),
                         [](const ::testing::TestParamInfo<MirrorCase>& info) { return std::string(info.param.name); });

}  // namespace QB_FILE_NS
