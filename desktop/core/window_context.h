// Making a window's drawing context current outside its redraw passes.
// Stand-in: windows here draw only inside their redraw passes, which make
// their own output current, so these have nothing to do yet.
#pragma once

#include "desktop/core/wimp_blocks.h"
#include "host/error.h"

void wind_select_context(WindowHandle handle);
// Forgets that context; returns `error`.
Err wind_release_context(Err error);
