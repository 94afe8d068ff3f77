/*
 * Keeps one process-wide modal script, created on first use.
 */
#include "platform/modal_run.h"

#include <utility>

namespace {
ModalScript& script() {
  static ModalScript s;
  return s;
}
}  // namespace

// Returns the replaced script, so callers can restore it.
ModalScript set_modal_script(ModalScript s) { return std::exchange(script(), std::move(s)); }
const ModalScript& modal_script() { return script(); }
