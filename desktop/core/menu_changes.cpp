/*
 * Counts menu changes in one process-wide number that callers compare.
 */
#include "desktop/core/menu_changes.h"

namespace {
uint32_t g_changes = 0;
}

void menu_changed() { ++g_changes; }
uint32_t menu_change_count() { return g_changes; }
