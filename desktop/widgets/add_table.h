// The Add Table window: picks a table or a query of the current database
// and adds it to the query being designed in a database window.  One
// window exists in the program; it serves one database window at a time.
//
// Contract:
// - Opening it for another database window closes it for the first and
//   resets the filter to 0x207 (tables only) and the second filter to 0.
// - The rows are the catalogue items that pass the filter (bit 2 tables,
//   numbered below 0x10000; bit 3 queries; bits 0 and 1 updatable and not
//   updatable), in name order; radio icons 5 "Tables", 6 "Queries" and 7
//   "Both" change bits 2 and 3.
// - A click selects a row; a double click with Select, or "Add" (icon 1),
//   adds the selected item to the owner's query, unless the query is an
//   aggregate query ("ErSQL13"); nothing is added without a selection.
//   The owner's `added` hook then shows the new table in its window.
// - Closing goes on after an error and returns the last one met.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/render_hooks.h"
#include "desktop/widgets/icon_list.h"
#include "host/base/error.h"

struct DatabaseCatalogue;
struct QueryModel;
struct QueryTable;

// What the window needs of the database window it serves.
struct AddTableOwner {
  WindowHandle window = 0;
  DatabaseCatalogue* catalogue = nullptr;  // the database of its current object
  QueryModel* query = nullptr;             // the query being designed
  // Called after a table was added to the query, before the query's
  // pending commit: the window places and shows the table and stores the
  // query.  None: the query alone changes.
  Err (*added)(AddTableOwner* owner, QueryTable* table) = nullptr;
};

struct AddTableWindow {
  bool used = false;                // cleared and registered for the end of the run
  AddTableOwner* owner = nullptr;   // null: closed
  WindowHandle window = 0;
  std::vector<uint8_t> block;       // the window's definition
  RedrawSlot pane;                  // keeps the list window over icon 4
  IconList list;
  std::vector<uint8_t> list_block;  // the list window's definition
  DynamicMenu* menu = nullptr;      // the rows
  uint32_t filter = 0;
  uint32_t filter2 = 0;
  int32_t selected = -1;
};

// The one record.
AddTableWindow* addtable_record();

Err addtable_open(AddTableOwner* owner);
Err addtable_close(AddTableWindow* record);
Err addtable_close_for(const AddTableOwner* owner);
Err addtable_set_filter(AddTableWindow* record, bool tables, bool queries);
Err addtable_refresh(AddTableWindow* record);
Err addtable_add_selected(AddTableWindow* record);
// The row count now shown.
int32_t addtable_rows(const AddTableWindow* record);
