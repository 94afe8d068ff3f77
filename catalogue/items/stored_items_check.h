// What the stored block of a database's catalogue items (table 0's row
// 65536) must hold beyond what reading it checks: the checks of `qbtool
// check` that tell damage from a table's real name.
//
// The reader takes a block leniently (it passes over chunks it does not
// know, and an item's header may be longer than its name needs), so that
// damage in the block can leave a file that opens with a table renamed.
// Only what no writer of the format can have stored is refused here, so
// that files older versions wrote still pass:
//   - a chunk at the top level that is not an item (0x1008): the block
//     holds only items, and an item whose tag was damaged would be passed
//     over, its table then named afresh;
//   - an item numbered in no class, or in the temporary class, which is
//     never stored;
//   - a table item (numbers 0 to 0xFFFF) of a built-in table (0 to 2) or
//     beyond the file's table slots: a table's number is its slot;
//   - a header whose length does not fit the name in it: the header is 32
//     bytes, the name with its NUL raised to a multiple of 4, then the
//     origin and the revision, the older forms ending after the name or
//     after the origin.  A name cut short by a zero (or zeroed) shortens
//     the name area, the header's length stays.
// What no stored redundancy can tell is left: a name character changed to
// another, or a zero that lands in the name's last word of padding.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

// Checks the block against the rules above for a file of `slot_count`
// table slots.  A block the chunk walk finds damaged is its error
// ("ErBadFile" with `source`); a rule broken is said in *fault (empty when
// the block holds), naming the item by number and name.
Err cat_stored_items_check(ChunkSpan block, uint32_t slot_count, const char* source, std::string* fault);
