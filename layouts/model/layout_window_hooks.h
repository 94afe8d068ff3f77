// What the layouts ask of the window list above them: which document
// windows show a chain (with their zoom), and how a change of a layout is
// reported.  The database windows install these once at start-up
// (dbwin_install_hooks); until then no window shows any layout and a
// change is reported to nobody.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "layouts/layer.h"

namespace qb::layouts {

struct WindowRecord;

using LayoutWindowVisit = void (*)(WindowRecord* head, uint32_t window, double zoom, void* context);

struct LayoutWindowHooks {
  // Calls visit for every document window that shows the head record.
  void (*enumerate)(WindowRecord* head, LayoutWindowVisit visit, void* context) = nullptr;
  // Reports a change of the head's layout: code 1 changed, 2 edited.
  Err (*change)(WindowRecord* head, uint32_t window, int code) = nullptr;
  // Told before (`done` false) and after (true) the designer moves or
  // resizes objects of the record's tree.
  Err (*moved)(WindowRecord* record, bool done) = nullptr;
};

void layout_set_window_hooks(const LayoutWindowHooks& hooks);
const LayoutWindowHooks& layout_window_hooks();

}  // namespace qb::layouts
