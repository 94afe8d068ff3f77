// The flag word of a catalogue item: every bit, and every sense in which a
// layer reads it.
//
// One flag word is shared by the catalogue, the field layer, the record-set
// layer, the SQL compiler and the record views, and several bits are read
// by more than one of them.  This is the only list of the bits: a layer that
// reads a bit names it from here, and the lines below say what each reader
// takes the bit to mean, so that no bit is read with another layer's sense.
// Bits that the field layer reads are defined by it (fields/table_item.h)
// and only named here.
#pragma once

#include <cstdint>

#include "fields/table_item.h"

enum : uint32_t {
  // Bit 0, hidden: deleted or superseded.  Look-up by number and the menus
  // skip it; a hidden item is discarded, not kept, when released.  Cleared
  // at load.
  kItemHidden = 1u << 0,
  // Bit 1, keeps an index: the item's sort order is kept as an index of its
  // table (a constraint's or a kept sort's).  Set by the record-set and view
  // layers (cat_item_set_flag1, which marks the item changed); the SQL
  // planner and the script's KeepIndex read bit 1 or 2 as "a unique or kept
  // ordering"; the load check visits the items with bit 1 or 2.
  kItemKeepsIndex = 1u << 1,
  // Bit 2, unique: the item's sort order is unique.  An item with this bit
  // and no sort order cannot be stored.
  kItemUnique = 1u << 2,
  // Bit 3, checked (in force): the item's view has been opened by the load
  // check and is held; cleared when the item is read, copied or its view is
  // closed.
  kItemChecked = 1u << 3,
  // Bit 4, SQL aggregate: set from the compiled view.  The field layer reads
  // it as "an SQL aggregate query" when it asks whether a field is in the
  // table's sort order (the SQL form of the flag; bit 13 is the editor's).
  kItemSqlAggregateFlag = kItemSqlAggregate,
  // Bit 5, not updatable: recomputed whenever the item is written (set when
  // the item cannot be updated); the writer's option bits 0x1 and 0x2 select
  // on it.
  kItemNotUpdatable = 1u << 5,
  // Bit 6, read-only: set and read by the record views; the field layer reads
  // it as "no field of this table can be edited".
  kItemReadOnlyFlag = kItemReadOnly,
  // Bits 7 and 8: set by the SQL compiler from the compiled statement.
  kItemSqlBit7 = 1u << 7,
  kItemSqlBit8 = 1u << 8,
  // Bit 9, changed since stored.  A reload leaves such an item untouched.
  kItemChanged = 1u << 9,
  // Bit 10, generated aggregate query.  The field layer reads it as "fields
  // that repeat a source's name are dropped"; the SQL planner as "copy the
  // conditions into this part's subtree".
  kItemGeneratedAggregate = kItemHidesRepeats,
  // Bit 11, not to be stored: writing with option 0x400 skips the item.
  // Cleared at load and when the item is copied into a derived catalogue.
  kItemNotStored = 1u << 11,
  // Bit 12, constraint index to be rebuilt.  Cleared at load.
  kItemRebuildIndex = 1u << 12,
  // Bit 13, aggregate query: edited only in the SQL editor.
  kItemAggregate = 1u << 13,
  // Bit 14, reload mark: set on the items a reload may drop; the reader
  // clears it on every item it finds in the block.
  kItemReloadMark = 1u << 14,
  // Bit 24, name hidden: the field layer does not show the item's name in
  // the qualified names of its fields.
  kItemNameHiddenFlag = kItemNameHidden,
};

static_assert(kItemSqlAggregate == 1u << 4 && kItemReadOnly == 1u << 6 &&
                  kItemHidesRepeats == 1u << 10 && kItemNameHidden == 1u << 24,
              "the field layer's item bits must stay where the catalogue stores them");

// Cleared on every live item when a catalogue is loaded.
inline constexpr uint32_t kItemClearedAtLoad = kItemHidden | kItemChanged | kItemNotStored | kItemRebuildIndex;
