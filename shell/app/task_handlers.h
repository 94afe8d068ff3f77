// The task-level event handlers that start-up registers: what nobody else
// claims of redraws, opening and closing, keys, mode and palette changes,
// the quit message, menu selections, files offered to open, help requests
// and clicks on the icon bar.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Runs an update of the window area and draws nothing.
Err app_redraw_empty(int32_t* redraw_block);

Err app_task_events(WimpEvent* event, void* handle, int* claimed);
Err app_task_handler(WimpEvent* event, void* handle, int* claimed);
Err app_menu_messages(WimpEvent* event, void* handle, int* claimed);
Err app_iconbar_handler(WimpEvent* event, void* handle, int* claimed);

}  // namespace qb::shell
