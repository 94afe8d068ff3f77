// The stored definition block of a query: its model as chunks.
//
// Table entry (tag 0x1010), one per query table not marked for removal, in
// list order:
//   0  0x1010          4  size (36, or 36 + the padded alias)
//   8  item number     12 box x0, y0, x1, y1 (stored form below)
//   28 scroll          32 flags
//   36 alias, NUL-terminated and zero-padded to a word (only when it has one)
// Join entry (tag 0x1011), one per join whose tables are both stored, after
// all table entries:
//   0  0x1011   4 size   8 join type
//   12 left field reference, then the right one: the ordinal of the table
//      (its entry's place, from 0), the field's id, the field's display
//      name (at most 255 characters) NUL-terminated and padded to a word.
//
// The stored box is corrected so that a box at its natural size keeps no
// size of its own: when its height is at least the natural height y0 is
// stored equal to y1, else (x1 > x0) x1 is stored 30 smaller (the scroll
// bar's room); then when its width is at least the natural width x1 is
// stored equal to x0.  Reading measures a placed table again, which undoes
// exactly this, so that a block read and written again is the same bytes.
//
// The block is stored bytes: an entry too short for its words, a size
// below 8 or past the block, an unterminated name or an ordinal that no
// table entry has is "ErBadFile", never a read outside the block.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "host/base/flex.h"

struct QueryModel;

inline constexpr uint32_t kChunkQueryTable = 0x1010;
inline constexpr uint32_t kChunkQueryJoin = 0x1011;
inline constexpr long kQueryTableEntrySize = 36;

// Reads the block into the model (which keeps what it had).  A table whose
// item is gone is skipped (its ordinal still counts); a join whose field no
// longer exists, or whose fields cannot be joined, is dropped; *store_back
// is set when anything was skipped or dropped.  The first join error ends
// the read.
Err query_read_definition(QueryModel* model, const char* block, long length, bool* store_back);

// Writes the model into a fresh block (two passes: measure, then write);
// tables take their ordinals from 0 as they are written.
Err query_write_definition(QueryModel* model, FlexAnchor* block, long* length);

// True when the block holds two or more table entries (a damaged block: false).
bool query_definition_has_several_tables(const char* block, long length);

// Walks the block's entries as the reader does, without a model: the item
// numbers of its table entries and whether each join is well formed.  For
// tools: "ErBadFile" when it is damaged.
struct QueryDefinitionSummary {
  int tables = 0;
  int joins = 0;
};
Err query_definition_check(const char* block, long length, const char* source, QueryDefinitionSummary* summary);

// Writes a readable listing of the block (one line per entry) into *out.
Err query_definition_describe(const char* block, long length, const char* source, std::string* out);
