#include "host/base/hook_missing.h"

Err hook_missing(const char* name) { return err_make(1, "NoHook", name); }
