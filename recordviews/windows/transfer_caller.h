// The caller word a window hands to a data transfer it receives, and the
// window it names again when the transfer ends.  The word carries the
// window's handle, not the window: a transfer may end after the window has
// gone, and then no window is found.
#pragma once

#include <cstdint>

#include "dbwindows/views/document_window.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

inline void* transfer_caller_of(const DocumentWindow* w) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(w->handle));
}

// The window whose transfer_caller_of() is `caller`; null when it has gone.
inline DocumentWindow* window_of_transfer_caller(void* caller) {
  return dbwin_find_by_handle(static_cast<WindowHandle>(reinterpret_cast<intptr_t>(caller)));
}

}  // namespace qb::recordviews
