// The tick-and-shade pass of the application menus: what a database
// window's state makes ticked, shaded and which root menu suits it.
//
// The pass is split in two so that it can be checked without windows or a
// menu table: menu_pass_flags computes, from a plain description of the
// view, the flags of the entries it rules; menu_pass_apply writes them into
// the menu entry table.  The rows come out in the order they are decided, a
// later row for the same entry overriding an earlier one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "shell/layer.h"

namespace qb::shell {

// Bits of a layout's or table's mask word.
namespace mask_bit {
inline constexpr uint32_t kBrowse = 1u << 1;
inline constexpr uint32_t kAdd = 1u << 2;
inline constexpr uint32_t kUpdate = 1u << 3;
inline constexpr uint32_t kDelete = 1u << 4;
inline constexpr uint32_t kSearch = 1u << 5;  // search, join, SQL, relationships
inline constexpr uint32_t kSort = 1u << 6;
inline constexpr uint32_t kSave = 1u << 8;    // save, export, graphs
inline constexpr uint32_t kPrint = 1u << 9;
inline constexpr uint32_t kPasswords = 1u << 10;
inline constexpr uint32_t kViewType = 1u << 30;  // view type, pages, print from design
inline constexpr uint32_t kCreate = 1u << 31;    // create and edit layouts and tables
}  // namespace mask_bit

// What the pass reads of a design window's selection and layout.
struct MenuDesign {
  int selected = 0;              // frames selected
  int selected_fields = 0;       // of which bound to a field
  bool read_only = false;        // every selected frame takes no input (frame flag 64)
  bool no_print = false;         // every selected frame is left out of print (flag 128)
  int32_t align = -1;            // the selection's shared alignment, -1 when mixed
  uint32_t style_flags = 0;      // the shared bold (4) and italic (8)
  uint32_t layout_flags = 0;     // the layout's head record flags
  uint32_t page_flags = 0;       // the layout's page settings flags
  // The field of the first selected frame bound to one (type 0: none).
  int32_t field_type = 0;
  uint32_t field_flags = 0;
  bool has_title = false;        // the selection has a caption
  bool has_default = false, has_check = false, has_values = false;
  uint32_t summary_allowed = 0;  // 2 sum, 4 count, 8 average, 16 minimum, 32 maximum
  // What the field-name and title entries open on: the one selected
  // field's name after its last "." (empty unless exactly one), and the
  // first selected caption.
  std::string field_name, title;
};

// What the pass reads of a window.
struct MenuView {
  int32_t kind = 1;       // 0 design, 1-3 and 10 record views, 4 sort, 5 search,
                          // 6 update, 7 SQL, 8 join, 9 relationships
  int32_t view_type = 1;  // 1 one record, 2 all records, 3 report, 10 further
  bool designing = false;
  bool has_table = true;
  bool has_fields = true;
  bool has_table_definition = true;
  uint32_t mask = 0x400007FF;
  bool has_file = true;   // a window without a database file counts as editable
  bool read_only = false; // the database file is marked read-only
  bool subset = false;    // a subset of the records is active
  bool table_alterable = true;   // the table definition allows renaming/deleting
  bool layout_deletable = true;
  bool has_search_options = false;
  uint32_t search_options = 0;   // bit 2 substrings, bit 3 expressions
  int32_t query_kind = -1;       // the current query's kind (0-5), -1 none
  int32_t query_number = 0x10000; // a query view's current query (-1 a new one); 0x10000 other views
  bool has_last_query = false;   // the view has a query it last showed
  int32_t sql_syntax = 2;        // 2 this system's own, 3 the other
  bool show_tabs = false, show_forms = false;
  bool grid_on = false;
  bool placing_frames = false;   // a design window places background frames
  bool layout_has_fields = true; // the designed layout has a frame showing a field
  MenuDesign design;             // layout design (kind 0) only
};

struct MenuFlagRow {
  int32_t entry;
  bool tick;
  bool shade;
};

struct MenuPassResult {
  int status = 0;              // 0 open, 1 open nothing
  int32_t root = -1;           // the menu to open instead (-1: as asked)
  std::vector<MenuFlagRow> rows;
};

// The name of the root menu that suits a view kind (null: the kind keeps
// the menu it has).
const char* menu_pass_root_name(int32_t kind);
// Whether the pass rules the menu `entry` (the root menus, "Effect" and
// "Queries").
bool menu_pass_applies(int32_t entry);

// The pass for the menu `entry` over `view`.  Besides the root menus it
// picks the file information menu ("FLinfo" while designing, else "FDinfo").
MenuPassResult menu_pass_flags(int32_t entry, const MenuView& view);

// Writes the rows into the menu entry table (later rows win).
void menu_pass_apply(const MenuPassResult& result);

// The flags of `entry` in `result` after every row; false when no row
// names it (tests).
bool menu_pass_lookup(const MenuPassResult& result, int32_t entry, bool* tick, bool* shade);

}  // namespace qb::shell
