// Syncing a cursor whose records are made of records of other tables (a
// query's result): the record-set layer puts such a cursor on the record
// another cursor stands on, so cursor_sync_to (storage/cursors/record_cursor.h)
// asks the hook installed here first, once at start-up.
#pragma once

#include "host/base/error.h"

struct RecordCursor;

// *handled_out false: `cursor` is not the hook's, and is synced by key.
using CursorSyncHook = Err (*)(RecordCursor* cursor, RecordCursor* other, int mode, bool* found_out,
                               bool* handled_out);
void cursor_set_sync_hook(CursorSyncHook hook);
bool cursor_set_sync_hook_installed();  // something is installed (the start-up check)
