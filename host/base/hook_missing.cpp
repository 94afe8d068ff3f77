/*
 * Both functions only build an Err, differing in the token passed.
 */
#include "host/base/hook_missing.h"

Err hook_missing(const char* name) { return err_make(1, "NoHook", name); }

Err window_system_missing(const char* what) { return err_make(1, "NoWindows", what); }
