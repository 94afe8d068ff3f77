// The compilers report the outcome of every compile here.  The error list
// window (language/windows/error_list_window.h), which stands on the
// desktop, installs itself as the reporter at start-up; until then the
// reporter absorbs nothing, so that compilers return their errors to their
// callers.
//
// The window keeps one entry per faulty item; a report of success removes
// the item's entry.  A reporter returns true when it has taken the error
// (shown it, or passed it to a remote station), and the compiler then
// returns success.
#pragma once

#include <cstddef>

#include "host/base/error.h"

struct FieldDesc;

// Source kinds of reports.
enum : int { kErrListFieldFormula = 0, kErrListQuery = 1, kErrListScript = 2 };

// `object`: the field (kind 0) or the script object (kind 2); `variant`:
// which of a field's two formulas (0 the formula or default, 1 the check);
// `start` and `end`: the faulty text in the source.
using ErrorListReporter = bool (*)(int kind, const Err& outcome, const void* object, int variant, size_t start,
                                   size_t end);
// Installs a reporter (null: the one that absorbs nothing) and returns the
// one it replaces.
ErrorListReporter errlist_set_reporter(ErrorListReporter reporter);
bool errlist_set_reporter_installed();  // something is installed (the start-up check)

bool errlist_report_field(const Err& outcome, FieldDesc* field, int variant, size_t start, size_t end);
bool errlist_report_script(const Err& outcome, const void* script, size_t start, size_t end);
// Removes the entry kept for one of a field's formulas (variant 0 or 1): a
// report of success.
void errlist_remove_field(FieldDesc* field, int variant);
