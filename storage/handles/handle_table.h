// A table of an open database by its number, through the database's handle.
#pragma once

#include <cstdint>

struct DatabaseHandle;
struct TableDesc;

// The table node of that number in the handle's catalogue; null without a
// handle, a catalogue or such a table.
TableDesc* dbhandle_find_table(const DatabaseHandle* handle, int32_t table);
