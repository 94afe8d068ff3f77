// The error list window: one program-wide window listing the formulas and
// scripts that failed to compile, grouped by source kind (field formulas,
// queries, scripts) in the order each kind was first reported.
//
// Contract:
// - errlist_window_install() makes the window the compilers' reporter
//   (language/compiler/error_list.h), once at start-up.  Reports still return their
//   errors to the compilers: a faulty formula both fails and is listed.
// - One entry per faulty item: a field formula is the same item when it is
//   the same field (or a field of the same base field) and the same
//   variant; a script when it has the same object key.  A new error
//   replaces the entry in place; a clean report removes it; removing the
//   last entry clears the list and deletes the windows.
// - A double click on an entry hands its record to the source opener (the
//   editor of the formula or script), which selects the faulty text; a
//   double click on a header row does nothing.
// - The pane's Clear icon, the window's close icon and errlist_clear()
//   empty the list and delete both windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"

// What a report left: the reporting object (the field for kind 0), the
// formula variant, two further words of the reporter, the object key
// (kind 2) and the faulty text's start and end.
struct ErrorListRecord {
  int kind = 0;
  const void* object = nullptr;
  int variant = 0;
  int32_t words[2] = {};
  const void* key = nullptr;
  size_t start = 0, end = 0;
  ErrorBlock error;
};

// Opens the editor of the record's source at its faulty text.
using ErrorSourceOpener = Err (*)(const ErrorListRecord& record);
// Installs the opener (null: the editor of a field's formula); returns
// the one it replaces.
ErrorSourceOpener errlist_set_opener(ErrorSourceOpener opener);

// Installs the window as the compilers' reporter.
void errlist_window_install();

// The report itself (what the installed reporter calls); false: the error
// is left to the caller.
bool errlist_report(int kind, const Err& outcome, const void* object, int variant, size_t start, size_t end);

// Empties the list and deletes the windows (also at the end of the run).
void errlist_clear();

// What the list holds, for tests and menus.
int errlist_source_count();
int errlist_source_kind(int index);      // -1 beyond the end
int errlist_entry_count(int kind);       // 0 when the kind has no source
const ErrorListRecord* errlist_entry(int kind, int index);  // null beyond the end
const ErrorListRecord* errlist_selected();
WindowHandle errlist_window();
WindowHandle errlist_pane();
// The header and entry row heights and the top of the rows (work area).
void errlist_row_layout(int32_t* header, int32_t* entry, int32_t* top);
