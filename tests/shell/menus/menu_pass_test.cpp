// The tick-and-shade pass: a table over view kinds and mask words, the
// root menu each kind opens, the cases that open nothing, and the pass
// reaching the menu entry table through the driver's update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "desktop/core/menus.h"
#include "shell/menus/appmenu.h"
#include "shell/app/choices.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_pass.h"

namespace QB_FILE_NS {

// Checks which menu entries are ticked, shaded or left out for a given view, and which root menu
// opens. Most tests fill a MenuView by hand, pass it to menu_pass_flags and read single rows of
// the result through state(), so they need neither a window nor loaded menus. The later tests go
// through appmenu_update instead, which writes the flags into the menu entry table and may replace
// the entry it is given. Those tests load the menus first and free them at the end.
int32_t E(const char* name) { return command_name_find(name); }

// "t" ticked, "s" shaded, "-" available and not ticked.
std::string state(const MenuPassResult& r, const char* name) {
  bool tick = false, shade = false;
  // "?" means that the result has no row for the entry, which differs from "-", a row with neither
  // flag set.
  if (!menu_pass_lookup(r, E(name), &tick, &shade)) return "?";
  return std::string(tick ? "t" : "") + (shade ? "s" : "") + (!tick && !shade ? "-" : "");
}

// Builds a view from its kind and leaves the other fields at their defaults. Kind 0 is the
// designing one. Kinds 1 to 3 are also used as the view type, and the others get type 2, so kind
// 10 has view type 2.
MenuView view_of_kind(int32_t kind) {
  MenuView v;
  v.kind = kind;
  v.designing = kind == 0;
  v.view_type = kind >= 1 && kind <= 3 ? kind : 2;
  return v;
}

// Bits 0 to 10 and bit 30 are set. Bit 31 is left out, so a case that needs it adds it, giving
// 0xC00007FF.
constexpr uint32_t kAll = 0x400007FF;

TEST(MenuPass, RootMenuFollowsTheViewKind) {
  // Several kinds share a root: 1, 2, 3 and 10 open "DataMenu", 5 and 6 "SrchMenu", 8 and 9
  // "TableMenu". The question is put for "DataMenu" each time, so the root comes from the kind and
  // not from the entry asked for.
  const struct {
    int32_t kind;
    const char* root;
  } cases[] = {{0, "LayoMenu"}, {1, "DataMenu"}, {2, "DataMenu"}, {3, "DataMenu"}, {10, "DataMenu"},
               {4, "SortMenu"}, {5, "SrchMenu"}, {6, "SrchMenu"}, {7, "SQLMenu"},   {8, "TableMenu"},
               {9, "TableMenu"}};
  for (const auto& c : cases) {
    const MenuPassResult r = menu_pass_flags(E("DataMenu"), view_of_kind(c.kind));
    EXPECT_EQ(r.status, 0) << c.kind;
    EXPECT_EQ(r.root, E(c.root)) << c.kind;
  }
  // "Effect" keeps its own menu; a menu the pass does not rule gets no rows.
  EXPECT_EQ(menu_pass_flags(E("Effect"), view_of_kind(0)).root, -1);
  // A root of -1 therefore does not mean that nothing was worked out: "Effect" still gets its
  // rows.
  EXPECT_FALSE(menu_pass_flags(E("Effect"), view_of_kind(0)).rows.empty());
  EXPECT_TRUE(menu_pass_flags(E("FileD"), view_of_kind(1)).rows.empty());
}

TEST(MenuPass, FileInformationFollowsDesigning) {
  // Either name may be asked for. The view decides which of the two opens, so asking for "FDinfo"
  // while designing gives "FLinfo".
  for (const char* asked : {"FLinfo", "FDinfo"}) {
    EXPECT_EQ(menu_pass_flags(E(asked), view_of_kind(0)).root, E("FLinfo"));
    EXPECT_EQ(menu_pass_flags(E(asked), view_of_kind(2)).root, E("FDinfo"));
  }
}

TEST(MenuPass, OpensNothingForADesignWindowNotDesigningOrWithoutATable) {
  MenuView v = view_of_kind(0);
  // Kind 0 normally comes with designing set; clearing it makes the contradictory view that must
  // be refused with status 1.
  v.designing = false;
  EXPECT_EQ(menu_pass_flags(E("LayoMenu"), v).status, 1);
  MenuView w = view_of_kind(1);
  w.has_table = false;
  EXPECT_EQ(menu_pass_flags(E("DataMenu"), w).status, 1);
}

TEST(MenuPass, TicksAndShadesByKindAndMask) {
  // One view and the state expected of one entry in it. The text in what is used just for the
  // failure message, and expect holds the letters that state() returns, with "ts" for ticked and
  // shaded together.
  struct Case {
    const char* what;
    int32_t kind;
    uint32_t mask;
    bool read_only;
    bool subset;
    const char* entry;
    const char* expect;
  };
  // Masks are made by clearing or adding bits of kAll. Since kAll lacks bit 31, clearing bit 30
  // leaves 0x7FF with neither design bit, which shades "NewLayo" for a record view. The same mask
  // on a design view still ticks "EdLayout" but shades it as well, because the tick follows the
  // kind and the shade follows the mask.
  const Case cases[] = {
      // The view kind ticks its switch.
      {"design", 0, kAll | (1u << 31), false, false, "EdLayout", "t"},
      {"design, new layout's word", 0, kAll, false, false, "EdLayout", "t"},
      {"design, layouts may not change", 0, kAll & ~(1u << 30), false, false, "EdLayout", "ts"},
      {"design", 0, kAll, false, false, "InsFrame", "-"},
      {"design", 0, kAll, false, false, "Graphs", "s"},
      {"design", 0, kAll, false, false, "ShowTabs", "-"},
      {"design", 0, kAll, false, false, "FDprint", "-"},
      {"record 1", 1, kAll, false, false, "EdData1", "t"},
      {"record 1", 1, kAll, false, false, "Browse", "t"},
      {"record 1", 1, kAll, false, false, "ShowTabs", "s"},
      {"record 1", 1, kAll, false, false, "InsFrame", "s"},
      {"record 1", 1, kAll | (1u << 31), false, false, "EdLayout", "-"},
      {"record 2", 2, kAll, false, false, "EdData", "t"},
      {"record 3", 3, kAll, false, false, "EdReport", "t"},
      {"record 1", 1, kAll, false, false, "AddRec", "-"},
      {"record 1", 1, kAll, false, false, "Graphs", "-"},
      {"sort", 4, kAll, false, false, "EdSort", "t"},
      {"sort", 4, kAll, false, false, "FDprint", "s"},
      {"search", 5, kAll, false, false, "EdQuery", "t"},
      {"update", 6, kAll, false, false, "EdUpdate", "t"},
      {"update", 6, kAll, false, false, "EdUpdate1", "t"},
      {"SQL", 7, kAll, false, false, "EdSQL", "t"},
      {"join", 8, kAll, false, false, "EdTables", "t"},
      // A sort view shades Cut to Clear; other views leave them.
      {"sort", 4, kAll, false, false, "Cut", "s"},
      {"sort", 4, kAll, false, false, "Copy", "s"},
      {"sort", 4, kAll, false, false, "Paste", "s"},
      {"sort", 4, kAll, false, false, "Delete", "s"},
      {"sort", 4, kAll, false, false, "SelectAl", "s"},
      {"sort", 4, kAll, false, false, "Clear", "s"},
      {"search", 5, kAll, false, false, "Cut", "-"},
      // Bit 5 clear: search, join, SQL and relationships go.
      {"no bit 5", 1, kAll & ~(1u << 5), false, false, "EdQuery", "s"},
      {"no bit 5", 1, kAll & ~(1u << 5), false, false, "EdTables", "s"},
      {"no bit 5", 1, kAll & ~(1u << 5), false, false, "EdSQL", "s"},
      {"no bit 5", 1, kAll & ~(1u << 5), false, false, "EdRels", "s"},
      {"no bit 5", 1, kAll & ~(1u << 5), false, false, "EdSort", "-"},
      // Bit 8 clear: save, export and graphs go.
      {"no bit 8", 1, kAll & ~(1u << 8), false, false, "SaveData", "s"},
      {"no bit 8", 1, kAll & ~(1u << 8), false, false, "SaveCSV", "s"},
      {"no bit 8", 1, kAll & ~(1u << 8), false, false, "Graphs", "s"},
      {"no bit 8", 1, kAll & ~(1u << 8), false, false, "Reorganise", "s"},
      {"no bit 8", 1, kAll & ~(1u << 8), false, false, "Passwords", "-"},
      // Bits 30 and 31 clear: no new layouts or tables, no design; either
      // allows them.
      {"no bit 30 or 31", 1, kAll & ~(1u << 30), false, false, "NewLayo", "s"},
      {"no bit 30 or 31", 1, kAll & ~(1u << 30), false, false, "EdLayout", "s"},
      {"bit 30", 1, kAll, false, false, "NewLayo", "-"},
      {"bit 31", 1, kAll | (1u << 31), false, false, "NewTable", "-"},
      // A read-only file: nothing that writes it.
      {"read-only", 1, kAll | (1u << 31), true, false, "NewTable", "s"},
      {"read-only", 1, kAll, true, false, "AddRec", "s"},
      {"read-only", 1, kAll, true, false, "DelRec", "s"},
      {"read-only", 1, kAll, true, false, "Delete1", "s"},
      {"read-only", 1, kAll, true, false, "Passwords", "s"},
      {"read-only", 1, kAll, true, false, "Reorganise", "s"},
      {"read-only", 1, kAll, true, false, "SaveData", "-"},
      // Deleting all records or the subset, by whether a subset is active.
      {"no subset", 2, kAll, false, false, "Delete1", "-"},
      {"no subset", 2, kAll, false, false, "Delete2", "s"},
      {"subset", 2, kAll, false, true, "Delete1", "s"},
      {"subset", 2, kAll, false, true, "Delete2", "-"},
  };
  for (const Case& c : cases) {
    MenuView v = view_of_kind(c.kind);
    v.mask = c.mask;
    v.read_only = c.read_only;
    v.subset = c.subset;
    // "DataMenu" is asked for whatever the kind, so one result carries the rows of the edit, file
    // and record entries that the table names.
    const MenuPassResult r = menu_pass_flags(E("DataMenu"), v);
    EXPECT_EQ(state(r, c.entry), c.expect) << c.what << " " << c.entry;
  }
}

TEST(MenuPass, DeleteAllAndDeleteSubsetAreNeverBothAvailableAndTextFontIsShaded) {
  // Sweeps 11 kinds, 7 masks and both values of the two switches, 308 views in all, for rules that
  // must hold in each combination and not just in the table's cases.
  for (int32_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
    for (uint32_t mask : {kAll, kAll & ~(1u << 4), kAll & ~(1u << 5), kAll & ~(1u << 8), kAll & ~(1u << 31),
                          kAll | (1u << 31), 0u})
      for (bool read_only : {false, true})
        for (bool subset : {false, true}) {
          MenuView v = view_of_kind(kind);
          v.mask = mask;
          v.read_only = read_only;
          v.subset = subset;
          const MenuPassResult r = menu_pass_flags(E("DataMenu"), v);
          // Both entries may be shaded at once, as in a read-only file; what must not happen is
          // that both are available. A missing row would read "?" and so would not count as
          // available.
          const bool both = state(r, "Delete1") == "-" && state(r, "Delete2") == "-";
          EXPECT_FALSE(both) << kind << " " << mask;
          // Only design opens the font dialogue.
          EXPECT_EQ(state(r, "TextFont"), v.designing ? "-" : "s") << kind;
        }
}

// "Position" in the tab order is shaded for a designed layout without a
// field frame; record views leave it alone.
TEST(MenuPass, PositionNeedsAFieldInTheLayout) {
  MenuView v = view_of_kind(0);
  EXPECT_EQ(state(menu_pass_flags(E("LayoMenu"), v), "Renum"), "-");
  // The first check relies on the default, which counts the layout as having fields.
  v.layout_has_fields = false;
  EXPECT_EQ(state(menu_pass_flags(E("LayoMenu"), v), "Renum"), "s");
  // "?" rather than "-": a record view has no row for "Renum" at all, so the pass does not touch
  // that entry's flags.
  EXPECT_EQ(state(menu_pass_flags(E("DataMenu"), view_of_kind(1)), "Renum"), "?");
}

// Three independent settings are read from one view. Option value 8 ticks "Exprs" but not
// "Substr", query kind 4 ticks "QuUpdate" but not "QuSelect", and syntax 3 ticks "SQLAccess" but
// not "SQLQuilb".
TEST(MenuPass, SearchOptionsQueryKindAndSyntaxTick) {
  MenuView v = view_of_kind(5);
  v.has_search_options = true;
  v.search_options = 8;
  v.query_kind = 4;
  v.sql_syntax = 3;
  const MenuPassResult r = menu_pass_flags(E("SrchMenu"), v);
  EXPECT_EQ(state(r, "Exprs"), "t");
  EXPECT_EQ(state(r, "Substr"), "-");
  EXPECT_EQ(state(r, "QuUpdate"), "t");
  EXPECT_EQ(state(r, "QuSelect"), "-");
  EXPECT_EQ(state(r, "SQLAccess"), "t");
  EXPECT_EQ(state(r, "SQLQuilb"), "-");
  // This view leaves has_search_options alone, and the option entry is then shaded and not merely
  // unticked.
  const MenuPassResult none = menu_pass_flags(E("SrchMenu"), view_of_kind(1));
  EXPECT_EQ(state(none, "Substr"), "s");
}

// One row of a table over views: the entry's state expected.
struct ViewCase {
  const char* what;
  // Points at a view local to the test, so the views must be declared before the table and outlive
  // it.
  const MenuView* view;
  const char* entry;
  const char* expect;
};

// Layout design: the selection, its field and the layout's flags rule the
// design entries.
TEST(MenuPass, DesignEntriesFollowTheSelectionItsFieldAndTheLayout) {
  MenuView none = view_of_kind(0);
  // With nothing selected, the entries that act on a frame or its field are shaded, while "AlignL"
  // stays available.
  none.design.selected = 0;
  MenuView text = view_of_kind(0);
  text.design.selected = 2;
  text.design.selected_fields = 1;
  text.design.read_only = true;
  // Value 1 is the one that ticks "AlignC", so "AlignL" must stay unticked.
  text.design.align = 1;
  text.design.style_flags = 8;  // italic
  text.design.layout_flags = 0x800 | 0x80000;
  text.design.field_type = 1;
  text.design.field_flags = 4 | 0x800 | 0x200;
  text.design.has_title = true;
  text.design.has_check = true;
  // The mask is 52 and rules which summary functions are offered: in the table "FFsum" is shaded
  // while "FFmax" is available.
  text.design.summary_allowed = 4 | 16 | 32;
  // The copies are taken once text is complete, so each of the three variants differs from it in a
  // single field. A setting added to text below this point would not reach them.
  MenuView boolean = text;
  // Type 2 moves the tick to "FTbool" and shades "FldMany", although the field flags that tick it
  // for the text field are unchanged.
  boolean.design.field_type = 2;
  MenuView report = text;
  // View type 3 makes both "PartPHdr" and "PartPFtr" available, which are shaded for text because
  // view_of_kind gave it type 2.
  report.view_type = 3;
  MenuView pages = text;
  // Value 16 frees the page header alone; the page footer stays shaded.
  pages.design.page_flags = 16;
  const ViewCase cases[] = {
      {"nothing selected", &none, "ReadOnly", "s"},
      {"nothing selected", &none, "NoPrint", "s"},
      {"nothing selected", &none, "FldType", "s"},
      {"nothing selected", &none, "FTtext", "s"},
      {"nothing selected", &none, "FldList", "s"},
      {"nothing selected", &none, "FldUnbound", "s"},
      {"nothing selected", &none, "AlignL", "-"},
      {"nothing selected", &none, "FldFunc", "s"},
      {"text", &text, "ReadOnly", "t"},
      {"text", &text, "NoPrint", "-"},
      {"text", &text, "AlignC", "t"},
      {"text", &text, "AlignL", "-"},
      {"text", &text, "Italic", "t"},
      {"text", &text, "Bold", "-"},
      {"text", &text, "FrameS", "t"},
      {"text", &text, "FrameG", "-"},
      {"text", &text, "PartMHdr", "t"},
      {"text", &text, "PartMFtr", "-"},
      {"text", &text, "PartPHdr", "s"},
      {"text", &text, "PartPFtr", "s"},
      {"report", &report, "PartPHdr", "-"},
      {"report", &report, "PartPFtr", "-"},
      {"page header flag", &pages, "PartPHdr", "-"},
      {"page header flag", &pages, "PartPFtr", "s"},
      {"text", &text, "FTtext", "t"},
      {"text", &text, "FTint", "-"},
      {"text", &text, "FldTitle", "t"},
      {"text", &text, "FldChck", "t"},
      {"text", &text, "FldDflt", "-"},
      {"text", &text, "FOcmpuls", "t"},
      {"text", &text, "FOunique", "-"},
      {"text", &text, "FldMany", "t"},
      {"text", &text, "FldFast", "-"},
      {"text", &text, "FldUnbound", "-"},
      {"text", &text, "FldFunc", "-"},
      {"text", &text, "FFcount", "t"},
      {"text", &text, "FFsum", "s"},
      {"text", &text, "FFmax", "-"},
      {"Boolean", &boolean, "FTbool", "t"},
      {"Boolean", &boolean, "FldMany", "s"},
      {"Boolean", &boolean, "FldVals", "s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(state(menu_pass_flags(E("LayoMenu"), *c.view), c.entry), c.expect) << c.what << ": " << c.entry;
  // A record view gets none of the design rows.
  EXPECT_EQ(state(menu_pass_flags(E("DataMenu"), view_of_kind(1)), "FTtext"), "?");
}

// The query number picks the ticked entry. In these views -3 ticks "QuPrim", -1 and 0x60000 tick
// "QuThis", 7 leaves "QuThis" unticked, and the default ticks "NoQuery". "QuPrim" and "QuClust"
// are available while designing and shaded in the record view, and "QuLast" needs has_last_query.
TEST(MenuPass, QueryEntriesFollowTheQueryAndDesigning) {
  MenuView record = view_of_kind(1);
  MenuView design = view_of_kind(0);
  design.query_number = -3;
  MenuView search = view_of_kind(5);
  search.query_number = -1;
  search.has_last_query = true;
  MenuView temporary = view_of_kind(4);
  temporary.query_number = 0x60000;
  MenuView stored = view_of_kind(4);
  stored.query_number = 7;
  const ViewCase cases[] = {
      {"record", &record, "QuPrim", "s"},  {"record", &record, "QuClust", "s"},
      {"record", &record, "QuThis", "-"},  {"record", &record, "QuLast", "s"},
      {"record", &record, "NoQuery", "t"}, {"design", &design, "QuPrim", "t"},
      {"design", &design, "QuClust", "-"}, {"search", &search, "QuThis", "t"},
      {"search", &search, "QuLast", "-"},  {"search", &search, "NoQuery", "-"},
      {"temporary", &temporary, "QuThis", "t"}, {"stored", &stored, "QuThis", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state(menu_pass_flags(E("Queries"), *c.view), c.entry), c.expect) << c.what << ": " << c.entry;
    // The same rows must come from the data menu too, since the entries can be reached from either
    // menu.
    EXPECT_EQ(state(menu_pass_flags(E("DataMenu"), *c.view), c.entry), c.expect) << c.what << ": " << c.entry;
  }
  // The Queries menu keeps its own place.
  EXPECT_EQ(menu_pass_flags(E("Queries"), record).root, -1);
}

// Through the driver's update: the flags land in the menu entry table and
// the entry becomes the view kind's root menu.
TEST(MenuPass, UpdateWritesTheFlagsForAWindow) {
  // A line without a leading blank starts a menu and the indented lines are its items. "Cut" and
  // "EdSort" are in neither menu, yet their flags can be read below, because flags are kept by
  // entry and not by menu item.
  static const char kMenus[] = "DataMenu : Data\n FileD : File\nSortMenu : Sort\n FileS : File\n";
  // The size leaves out the literal's closing zero byte.
  ASSERT_TRUE(menus_load_text(kMenus, sizeof kMenus - 1, command_names).ok());
  DocumentWindow* w = nullptr;
  // The 4 is the view kind, which is why the update below must turn "DataMenu" into "SortMenu".
  ASSERT_TRUE(dbwin_create(4, nullptr, false, nullptr, "", &w).ok());
  ASSERT_NE(w->view, nullptr);
  // Kept so that the view can be put back after the check of a window without one.
  DocumentViewData* view = w->view;
  // The update both reads and overwrites this variable, so it is set again before each later call.
  int32_t entry = E("DataMenu");
  ASSERT_TRUE(appmenu_update(&entry, w).ok());
  EXPECT_EQ(entry, E("SortMenu"));
  int tick = 0, shade = 0;
  menu_getflags(E("Cut"), &tick, &shade);
  EXPECT_EQ(shade, 1);
  menu_getflags(E("EdSort"), &tick, &shade);
  EXPECT_EQ(tick, 1);
  EXPECT_EQ(shade, 0);
  // Showing the tab order is ticked from the choice and toggled for the run.
  const bool tabs = g_choices.showtabs;
  ASSERT_TRUE(appmenu_run_by_name(w, "ShowTabs").ok());
  EXPECT_EQ(g_choices.showtabs, !tabs);
  entry = E("DataMenu");
  ASSERT_TRUE(appmenu_update(&entry, w).ok());
  menu_getflags(E("ShowTabs"), &tick, &shade);
  // The command has flipped the choice once by now, so the tick is the opposite of the saved
  // value.
  EXPECT_EQ(tick, tabs ? 0 : 1);
  EXPECT_EQ(shade, 1);  // not designing
  ASSERT_TRUE(appmenu_run_by_name(w, "ShowTabs").ok());
  EXPECT_EQ(g_choices.showtabs, tabs);
  // "Go to record" opens on the current record's number; this window's
  // view has no table, so on nothing.
  menu_buffer_set(MenuBuffer::kRecord, "7");
  // The buffer was given "7" beforehand, so finding it empty afterwards shows that the update
  // cleared it.
  entry = E("Goto");
  ASSERT_TRUE(appmenu_update(&entry, w).ok());
  EXPECT_STREQ(menu_buffer(MenuBuffer::kRecord), "");
  // A window without a view opens nothing, and no error is shown.
  w->view = nullptr;
  entry = E("DataMenu");
  // The answer is status 1, the same code menu_pass_flags gives when nothing is to open, so a
  // caller can tell it from an error.
  const Err e = appmenu_update(&entry, w);
  EXPECT_TRUE(e.is_status());
  EXPECT_EQ(e.status_code(), 1);
  // The view goes back before the window is closed, so that closing deals with the window as it
  // was created.
  w->view = view;
  dbwin_close(w, Err()).ignore();
  menus_free_all();
}

TEST(MenuPass, TheIconBarMenuLeavesOutTrace) {
  ASSERT_TRUE(menus_load("Menus", command_names).ok());
  int32_t entry = E("IconMenu");
  // The update is given no window here. It has to run before menu_prepare, because the block is
  // built afterwards and would otherwise still hold "Trace" between "Choices..." and "Quit".
  ASSERT_TRUE(appmenu_update(&entry, nullptr).ok());
  EXPECT_EQ(entry, E("IconMenu"));
  uint32_t block = 0;
  ASSERT_TRUE(menu_prepare(nullptr, entry, &block).ok());
  size_t room = 0;
  const uint8_t* b = menublock::at(block, &room);
  // Stops the test here if the block does not resolve, since the loop below reads through this
  // pointer.
  ASSERT_NE(b, nullptr);
  std::vector<std::string> texts;
  for (size_t i = 0; i < menublock::item_count(b, room); ++i)
    texts.emplace_back(menublock::item_text(b + menublock::kHeaderSize + menublock::kItemSize * i));
  // The whole list is compared, so an extra item, a missing one or a change of order fails as
  // well.
  EXPECT_EQ(texts, (std::vector<std::string>{"Info", "Create database", "Choices...", "Quit"}));
  menus_free_all();
}

// A blank database's table has no fields yet: SQL and the Tables view stay
// open (its first table is made there); what reads fields is shaded.
TEST(MenuPass, SqlAndTablesNeedNoFields) {
  MenuView v = view_of_kind(1);
  // The table itself is still there; without one the pass would answer status 1, as tested above.
  // "EdSort" and "EdQuery" are available in this kind of view when fields exist, so their shading
  // comes from this switch.
  v.has_fields = false;
  const MenuPassResult r = menu_pass_flags(E("DataMenu"), v);
  EXPECT_EQ(state(r, "EdSQL"), "-");
  EXPECT_EQ(state(r, "EdTables"), "-");
  EXPECT_EQ(state(r, "EdSort"), "s");
  EXPECT_EQ(state(r, "EdQuery"), "s");
}

}  // namespace
