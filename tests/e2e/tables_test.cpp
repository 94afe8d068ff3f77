// Tables and fields made by hand: a blank database gets a table from
// View > New table, its fields of every type are placed in layout design
// from the tool column, named from Fields > Name and given options from
// Fields > Options (unique, compulsory, multiple lines, fast find, default
// value, check, list of values), and the database is saved; opened again,
// it takes a record typed into the new table.  The file, read back with
// qbtool and the engine, holds the table, its fields with their types and
// options, and the record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "desktop/core/window.h"
#include "platform/qt/host_window_qt.h"
#include <QAbstractButton>
#include "fields/field_desc.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "storage/system/catalogue_loading.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"

namespace QB_FILE_NS {

using e2e::WorkPoint;

// The fields of the layout the active window shows, in the order of its
// objects: name and type.
std::vector<std::pair<std::string, int32_t>> layout_fields(e2e::Driver& d) {
  return d.on_main([] {
    std::vector<std::pair<std::string, int32_t>> out;
    DocumentWindow* w = e2e::active_window();
    for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
      if (o->field && o->frame) out.emplace_back(field_name(o->field) ? field_name(o->field) : "", o->field->type);
    return out;
  });
}

// The work-area middle of the frame of the field named `name` in design.
WorkPoint field_middle(e2e::Driver& d, const std::string& name) {
  return d.on_main([name] {
    WorkPoint p;
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w ? dbwin_shown_chain(w) : nullptr;
    WindowState st;
    if (!chain || wimp_get_window_state(w->handle, &st)) return p;
    for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
      if (!o->field || !o->frame || name != (field_name(o->field) ? field_name(o->field) : "")) continue;
      int32_t screen[4];
      if (layout_box_to_screen(chain, uint32_t(w->handle), w->scale > 0 ? w->scale : 0.0025, o->box, screen)) break;
      const int32_t ox = st.visible[0] - st.scroll_x, oy = st.visible[3] - st.scroll_y;
      p.x = (screen[0] + screen[2]) / 2 - ox;
      p.y = (screen[1] + screen[3]) / 2 - oy;
      break;
    }
    return p;
  });
}

// The caption labels of the active window's field frames, in the order
// of the frames, joined by commas.
std::string captions(e2e::Driver& d) {
  return d.on_main([] {
    std::string out;
    DocumentWindow* w = e2e::active_window();
    for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
      if (o->field && o->frame)
        out += (out.empty() ? "" : ",") + (o->partner && o->partner->frame ? o->partner->frame->text : "<none>");
    return out;
  });
}

// The texts the frames for fields show (every frame that names a field,
// bound or not), joined by commas.
std::string frame_texts(e2e::Driver& d) {
  return d.on_main([] {
    std::string out;
    DocumentWindow* w = e2e::active_window();
    for (LayoutObject* o = w ? objlist_first(dbwin_shown_chain(w)) : nullptr; o; o = objlist_next(o))
      if (o->frame && (o->field || o->field_id || !o->field_name.empty())) out += (out.empty() ? "" : ",") + o->frame->text;
    return out;
  });
}

// A field as qbtool lists it.
struct StoredField {
  std::string name;
  int type = 0;
  uint32_t flags = 0;
};

// qbtool's list of the file's tables: for each table its name and its
// fields' names, types and flags.
std::map<std::string, std::vector<StoredField>> stored_tables(const std::string& file) {
  std::map<std::string, std::vector<StoredField>> out;
  std::istringstream lines(e2e::qbtool("tables '" + file + "'").out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    if (cells.size() < 3 || cells[0].empty() || cells[0][0] < '0' || cells[0][0] > '9') continue;
    auto& fields = out[cells[1]];
    // number, name, flags, then per field: name, type, flags.
    for (size_t i = 3; i + 2 < cells.size(); i += 3)
      fields.push_back({cells[i], std::atoi(cells[i + 1].c_str()), uint32_t(std::strtoul(cells[i + 2].c_str(), nullptr, 10))});
  }
  return out;
}

constexpr int32_t kSelectTool = 0;

// The tool column's icons of the field types, with the type each places
// and the name the test gives the field.
struct Kind {
  int32_t icon;
  int32_t type;
  const char* name;
  int32_t x, y;  // where it is placed (work area): two columns on the page
};
// (The second column stays clear of the window's vertical scroll bar.)
constexpr Kind kKinds[] = {{3, 1, "Name", 600, -260},      {4, 2, "Tame", 600, -340},    {5, 3, "Legs", 600, -420},
                           {6, 4, "Weight", 600, -500},    {7, 7, "Born", 600, -580},    {8, 9, "Asleep", 1080, -260},
                           {17, 8, "Summary", 1080, -340}, {10, 6, "Papers", 1080, -420}, {9, 5, "Photo", 1080, -500}};

const std::string kNames = "Name,Tame,Legs,Weight,Born,Asleep,Summary,Papers,Photo";

// The default value, check and value list texts of a field of the file,
// read through the engine.
struct FieldTexts {
  std::string formula, check, values;
};
FieldTexts stored_texts(const std::string& file, const std::string& field) {
  FieldTexts out;
  DatabaseHandle* h = nullptr;
  if (dbfile_open(&h, file.c_str(), kKindAny)) return out;
  if (dbfile_ensure_loaded(h, false).ok())
    for (TableDesc* t = cat_next_real_table(h->catalogue, nullptr); t; t = cat_next_real_table(h->catalogue, t))
      for (FieldDesc* f = t->fields; f; f = f->next)
        if (field_name(f) && field == field_name(f)) {
          const auto text = [](const FlexAnchor& a) { return std::string(a.bytes() ? a.bytes() : ""); };
          out = {text(f->expression), text(f->check), text(f->text3)};
        }
  dbfile_close(h, Err()).ignore();
  return out;
}

TEST(Tables, ABlankDatabaseGetsATableWithAFieldOfEveryType) {
  e2e::Session s("tables_by_hand");
  const std::string file = s.path("Pets.qb1");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    // View > New table asks for the table's name.
    d.menu("View > New table...");
    d.wait_dialogue("New table");
    d.type("Pets");
    d.key(Qt::Key_Return);
    d.wait_until("the dialogue closes", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    d.menu("View > Edit layout");
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    // The new table's layout has the form's look, and no frame of a field
    // the table does not have.
    EXPECT_EQ(frame_texts(d), "");
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    // A field of each type: its tool, then a click on the page.
    for (const Kind& k : kKinds) {
      d.click_icon(k.icon);
      d.click_window(h, k.x, k.y);
      d.settle();
    }
    d.snapshot("tables_placed.png");
    const auto placed = layout_fields(d);
    ASSERT_EQ(placed.size(), std::size(kKinds));
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i].second, kKinds[i].type) << placed[i].first;
    // Each field selected and named from Fields > Name.
    for (size_t i = 0; i < placed.size(); ++i) {
      d.click_icon(kSelectTool);
      const WorkPoint p = field_middle(d, placed[i].first);
      d.click_window(h, p.x, p.y);
      d.menu("Fields > Name...");
      d.wait_until("the name box", [] { return e2e::front_dialogue() != nullptr; });
      d.key(Qt::Key_A, Qt::ControlModifier);
      d.type(kKinds[i].name);
      d.key(Qt::Key_Return);
      d.wait_until("the name box closes", [] { return e2e::front_dialogue() == nullptr; });
      d.settle();
    }
    const auto named = layout_fields(d);
    ASSERT_EQ(named.size(), std::size(kKinds));
    for (size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i].first, kKinds[i].name);
    // The Text field's options from Fields > Options.
    const WorkPoint name_field = field_middle(d, "Name");
    d.click_window(h, name_field.x, name_field.y);
    for (const char* option : {"Unique", "Compulsory", "Multiple lines", "Fast find"})
      d.menu(std::string("Fields > Options > ") + option);
    // Its default value, check and list of values, from the same menu.
    d.menu("Fields > Options > Default value...");
    d.wait_dialogue("Formula for Name");
    d.type("\"Rex\"");
    d.press("Save");
    d.wait_until("the formula window closes", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("Fields > Options > Check...");
    d.wait_until("the check window", [] { return e2e::front_dialogue() != nullptr; });
    d.type("<> \"Nobody\"");
    d.press("Save");
    d.wait_until("the check window closes", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("Fields > Options > Value list...");
    d.wait_dialogue("Frame input");
    d.press_control("1104");
    d.fill("1105", "Rex,Tom,Kit");
    d.press("Apply");
    d.wait_until("the frame input closes", [] { return e2e::front_dialogue() == nullptr; });
    // The Integer field's check names the field as a person writes it.
    const WorkPoint legs_field = field_middle(d, "Legs");
    d.click_window(h, legs_field.x, legs_field.y);
    d.menu("Fields > Options > Check...");
    d.wait_dialogue("Check for Legs");
    d.type("Legs > 0");
    d.press("Save");
    d.wait_until("the check window closes", [] { return e2e::front_dialogue() == nullptr; });
    // A check that names no field of the table is refused where it is
    // typed, and the window keeps it.
    d.menu("Fields > Options > Check...");
    d.wait_dialogue("Check for Legs");
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Lags > 0");
    d.press("Save");
    d.wait_dialogue("Quillbase");
    EXPECT_NE(d.dialogue_text().find("Lags"), std::string::npos) << d.dialogue_text();
    d.press("OK");
    d.wait_dialogue("Check for Legs");
    d.key(Qt::Key_Escape);
    d.wait_until("the question", [] { return e2e::front_dialogue() != nullptr; });
    if (d.dialogue_title().find("Check for") == std::string::npos) d.press("Discard");
    d.wait_until("the check window closes", [] { return e2e::front_dialogue() == nullptr; });
    // Each caption label placed with its field reads the field's new name.
    EXPECT_EQ(captions(d), kNames);
    d.snapshot("tables_named.png");
    d.menu("File > Save layout");
    d.wait_dialogue("Save");
    d.answer_file_dialogue(file);
    d.wait_until("the file", [&] {
      std::error_code e;
      return std::filesystem::file_size(file, e) > 0 && !e;
    });
    d.settle();
    // Read again from the file it saved, the layout's frames still show
    // their fields.
    d.snapshot("tables_saved.png");
    EXPECT_EQ(layout_fields(d).size(), std::size(kKinds));
    EXPECT_EQ(frame_texts(d).find("Unbound"), std::string::npos) << frame_texts(d);
    // Out of design (F5), the empty table offers a new record, which takes
    // what is typed into it.
    d.key(Qt::Key_F5);
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    EXPECT_EQ(d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 3)); }), "New");
    const WindowHandle browse = d.on_main([] { return e2e::active_handle(); });
    const WorkPoint name = field_middle(d, "Name");
    d.click_window(browse, name.x, name.y);
    d.type("Tom");
    d.key(Qt::Key_Tab);
    d.type("3");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.snapshot("tables_first_record.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  // The file opened again: a second record typed into the new table.
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.snapshot("tables_reopened.png");
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    // Add stores the record shown and offers a new one.
    const auto add = [&d] {
      const e2e::Driver::WidgetFinder find = []() -> QWidget* {
        QWidget* shown = qt_host_widget(window_host(e2e::active_handle()));
        if (!shown) return nullptr;
        for (QAbstractButton* b : shown->findChildren<QAbstractButton*>())
          if (b->text() == "Add") return b;
        return nullptr;
      };
      const QPoint middle = d.on_main([&find] {
        QWidget* w = find();
        return w ? w->rect().center() : QPoint();
      });
      d.click(find, middle);
      d.settle();
    };
    // Add's new record is a copy of the one shown (Tom's): its values are
    // typed over.
    add();
    const WorkPoint name = field_middle(d, "Name");
    d.click_window(h, name.x, name.y);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Max");
    // The check refuses no legs: the record is not stored until it is
    // mended.
    const WorkPoint legs = field_middle(d, "Legs");
    d.click_window(h, legs.x, legs.y);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("0");
    d.key(Qt::Key_Return);
    d.settle();
    add();
    d.wait_dialogue("Quillbase");
    EXPECT_NE(d.dialogue_text().find("'Legs' is not allowed"), std::string::npos) << d.dialogue_text();
    d.press("OK");
    d.settle();
    d.click_window(h, legs.x, legs.y);
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("4");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(captions(d), kNames);
    add();
    EXPECT_EQ(d.dialogue_text(), "");
    d.snapshot("tables_record.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(again, 0);
  // The records, read back: their Name and Legs as typed, nothing else.
  std::istringstream rows(e2e::records_of(file, "Pets"));
  std::string row, records;
  while (std::getline(rows, row))
    if (!row.empty() && row[0] >= '0' && row[0] <= '9') records += row + "\n";
  EXPECT_EQ(records, "1\tTom\t\t3\t\t\t\t\t\t\n2\tMax\t\t4\t\t\t\t\t\t\n") << e2e::records_of(file, "Pets");
  const auto tables = stored_tables(file);
  ASSERT_EQ(tables.count("Pets"), 1u) << e2e::qbtool("tables '" + file + "'").out;
  // The table's own key, then the fields placed, each of its type.
  const auto& fields = tables.at("Pets");
  ASSERT_EQ(fields.size(), std::size(kKinds) + 1) << e2e::qbtool("tables '" + file + "'").out;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    EXPECT_EQ(fields[i + 1].name, kKinds[i].name);
    EXPECT_EQ(fields[i + 1].type, kKinds[i].type) << fields[i + 1].name;
  }
  // The options chosen for the Text field: unique, compulsory, multiple
  // lines, fast find; the others have none of them.
  constexpr uint32_t kOptions = kFieldUnique | kFieldRequired | 0x800u | 0x1000u;
  EXPECT_EQ(fields[1].flags & kOptions, kOptions) << std::hex << fields[1].flags;
  for (size_t i = 2; i < fields.size(); ++i) EXPECT_EQ(fields[i].flags & kOptions, 0u) << fields[i].name;
  const FieldTexts texts = stored_texts(file, "Name");
  EXPECT_EQ(texts.formula, "\"Rex\"");
  EXPECT_EQ(texts.check, "<> \"Nobody\"");
  EXPECT_EQ(texts.values, "Rex,Tom,Kit");
  // The check typed with the field's name bare is kept in the stored
  // syntax, the name in single quotes.
  EXPECT_EQ(stored_texts(file, "Legs").check, "'Legs' > 0");
}

// A field just placed in design offers its made-up name in its caption,
// wholly selected: what is typed there names the field, so that a formula
// typed next finds it by that name, and the file keeps it.
TEST(Tables, TheCaptionTypedOverANewFieldNamesIt) {
  e2e::Session s("tables_caption_names");
  const std::string file = s.path("Legs.qb1");
  std::string formula_title;
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
    // An Integer field named as it is placed, then a Formula field.
    d.click_icon(5);
    d.click_window(h, 900, -400);
    d.type("Legs");
    d.click_icon(17);
    d.click_window(h, 900, -500);
    d.type("Double");
    d.settle();
    EXPECT_EQ(captions(d), "Legs,Double");
    // The formula names the Integer field by the name typed.
    d.click_icon(kSelectTool);
    const WorkPoint p = field_middle(d, "Double");
    d.click_window(h, p.x, p.y);
    d.menu("Fields > Options > Default value...");
    formula_title = d.wait_dialogue("Formula for");
    d.type("Legs * 2");
    d.press("Save");
    d.wait_until("the formula window closes", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("File > Save layout");
    d.wait_dialogue("Save");
    d.answer_file_dialogue(file);
    d.wait_until("the file", [&] {
      std::error_code e;
      return std::filesystem::file_size(file, e) > 0 && !e;
    });
    d.settle();
    // A record: the formula works its value out from the typed one.
    d.key(Qt::Key_F5);
    d.wait_until("one record", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.click_frame("Legs");
    d.type("21");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Save");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(formula_title, "Formula for Double");
  std::string names;
  for (const auto& [table, fields] : stored_tables(file))
    for (const StoredField& f : fields) names += f.name + ":" + std::to_string(f.type) + " ";
  EXPECT_EQ(names, "ID:3 Legs:3 Double:8 ") << e2e::qbtool("tables '" + file + "'").out;
  EXPECT_EQ(stored_texts(file, "Double").formula, "'Legs' * 2");
  EXPECT_EQ(e2e::stored_cell(file, "1", "Double"), "42") << e2e::records_of(file, e2e::first_table(file));
}

// A blank database's first table made in SQL: Query > SQL and Tables are
// offered although no field exists yet, CREATE TABLE takes every type the
// file holds (a formula with its formula), and the new table shows at once
// in a layout made for it (the blank database's empty stand-in table and
// layout give way to it), where a record is typed and the formula works it
// out.  The saved file holds the table, its types, the formula and the
// record, and no other table.
TEST(Tables, ABlankDatabaseGetsItsFirstTableFromSql) {
  e2e::Session s("tables_from_sql");
  const std::string file = s.path("Shop.qb1");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    d.press("Blank database");
    d.press("OK");
    d.wait_until("a database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    EXPECT_TRUE(d.menu_enabled("Query > SQL..."));
    EXPECT_TRUE(d.menu_enabled("Query > Tables..."));
    d.menu("Query > Tables...");
    d.wait_until("the tables view", [] { return e2e::active_view_kind() == 8; });
    d.settle();
    d.menu("Query > SQL...");
    d.wait_until("the SQL view", [] { return e2e::active_view_kind() == 7; });
    d.wait_until("the SQL editor", [] { return e2e::active_window() && e2e::active_window()->editor; });
    d.settle();
    d.type("Create Table Shop (Item Text Not Null, Qty Integer, Price Real, Total Formula (Qty * Price), "
           "Paid Boolean, Sold Date, Took Interval, Papers File, Photo Graphic, Primary Key (Item))");
    d.snapshot("sql_create_typed.png");
    // Run: the tool column's first button.
    d.click_control("1101");
    d.wait_until("the records", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    d.snapshot("sql_create_layout.png");
    const auto shown = layout_fields(d);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Item", 1}, {"Qty", 3}, {"Price", 4}, {"Total", 8}, {"Paid", 2},
        {"Sold", 7}, {"Took", 9}, {"Papers", 6}, {"Photo", 5}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(captions(d), "Item,Qty,Price,Total,Paid,Sold,Took,Papers,Photo");
    // Saved while still empty, the table offers its new record again.
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.wait_dialogue("Save");
    d.answer_file_dialogue(file);
    d.wait_until("the file", [&] {
      std::error_code e;
      return std::filesystem::file_size(file, e) > 0 && !e;
    });
    d.settle();
    EXPECT_EQ(d.on_main([] { return std::string(wimp_get_icon_text(e2e::active_handle(), 3)); }), "New");
    // A record typed with Tab between the values; the formula works it out.
    d.click_frame("Item");
    d.type("Pen");
    d.key(Qt::Key_Tab);
    d.type("3");
    d.key(Qt::Key_Tab);
    d.type("1.5");
    d.key(Qt::Key_Return);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    EXPECT_EQ(d.shown("Total"), "4.5");
    // Saved with the record typed and not yet stored: the save stores it.
    d.key(Qt::Key_S, Qt::ControlModifier);
    d.settle();
    EXPECT_EQ(d.dialogue_text(), "");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  const auto tables = stored_tables(file);
  ASSERT_EQ(tables.count("Shop"), 1u) << e2e::qbtool("tables '" + file + "'").out;
  // The blank database's empty stand-in table gave way to the one made.
  EXPECT_EQ(tables.size(), 1u) << e2e::qbtool("tables '" + file + "'").out;
  const e2e::ToolOutput check = e2e::qbtool("check '" + file + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  const auto& fields = tables.at("Shop");
  std::string types;
  for (const StoredField& f : fields) types += f.name + ":" + std::to_string(f.type) + " ";
  EXPECT_EQ(types, "Item:1 Qty:3 Price:4 Total:8 Paid:2 Sold:7 Took:9 Papers:6 Photo:5 ");
  // The formula is kept in the stored syntax, its names quoted.
  EXPECT_EQ(stored_texts(file, "Total").formula, "'Qty' * 'Price'");
  const std::string records = e2e::records_of(file, "Shop");
  EXPECT_NE(records.find("Pen\t3\t1.5\t4.5"), std::string::npos) << records;
  // The file opened again shows the table in the layout made for it.
  const int again = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    EXPECT_EQ(d.shown("Item"), "Pen");
    EXPECT_EQ(d.shown("Total"), "4.5");
    d.menu("File > Exit");
  });
  EXPECT_EQ(again, 0);
}

}  // namespace QB_FILE_NS
