#include "desktop/core/window_context.h"

void wind_select_context(WindowHandle) {}

Err wind_release_context(Err error) { return error; }
