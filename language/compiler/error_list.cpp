/*
 * Passes compile outcomes to one replaceable reporter function. The pointer is never null, because
 * a null reporter is exchanged for absorb_nothing, so the report functions call it without a test.
 */
#include "language/compiler/error_list.h"

namespace {

bool absorb_nothing(int, const Err&, const void*, int, size_t, size_t) { return false; }

ErrorListReporter g_reporter = absorb_nothing;

}  // namespace

// The returned reporter can be passed back later to restore it.
ErrorListReporter errlist_set_reporter(ErrorListReporter reporter) {
  ErrorListReporter old = g_reporter;
  g_reporter = reporter ? reporter : absorb_nothing;
  return old;
}
bool errlist_set_reporter_installed() { return g_reporter != absorb_nothing; }

bool errlist_report_field(const Err& outcome, FieldDesc* field, int variant, size_t start, size_t end) {
  return g_reporter(kErrListFieldFormula, outcome, field, variant, start, end);
}

bool errlist_report_script(const Err& outcome, const void* script, size_t start, size_t end) {
  return g_reporter(kErrListScript, outcome, script, 0, start, end);
}

void errlist_remove_field(FieldDesc* field, int variant) {
  // A default Err with an empty range stands for success; the reporter's answer is not needed.
  g_reporter(kErrListFieldFormula, Err(), field, variant, 0, 0);
}
