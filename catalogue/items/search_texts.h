// Searches kept in an item's text streams, and Add and Refine.
//
// A search is a sequence of text entries, one per searched field.  When a
// search is added to or refines an earlier one, the streams are grouped:
// each group starts with a head {0x101D, 16 + its entries' length, the
// option word of the search it came from, the operator joining it to the
// group before (0 for the first)} followed by its entries.  A stream with
// no head is one group with operator 0 and the item's own option word.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

struct CatalogueItem;

// A walk over the groups of a stream: the current group's entries lie from
// `position` to `end`; `next` is where the next group starts (-1: none).
struct SearchCursor {
  long position = 0;
  long end = 0;
  long next = 0;
};

void cat_stream_cursor_init(const CatalogueItem* item, int stream, SearchCursor* cursor);
// Steps to the next group: *more is false when there is none.  A damaged
// stream is "ErBadFile".
Err cat_stream_next_text(const CatalogueItem* item, int stream, uint32_t* join_operator, uint32_t* options,
                         SearchCursor* cursor, bool* more);

// The number of groups in stream 0.
Err cat_search_count(const CatalogueItem* item, int* count);
// True when stream 0's first group starts after a head.
bool cat_search_is_grouped(const CatalogueItem* item);
// The offset of the last group head of stream 0; 0 when it is not grouped.
long cat_search_last_group(const CatalogueItem* item);

// One entry of a search.
struct SearchEntry {
  uint32_t kind = 0;    // the field's id
  uint32_t value = 0;   // the type the text is read in
  std::string label;    // the field's qualified name (at most 255 bytes)
  long text_offset = 0; // into the stream's block
  long text_length = 0;
};
// The next text entry of the cursor's group: *found false at the group's
// end (position then -1).  A group head inside a group is "BadSrch3".
Err cat_search_next_entry(const CatalogueItem* item, int stream, SearchCursor* cursor, SearchEntry* entry,
                          bool* found);

// The operators joining a group to the groups before it: the search
// window's And (Refine) and Or (Add).
inline constexpr uint32_t kSearchAnd = 1, kSearchOr = 2;

// Add and Refine: puts the last query's search in front of this query's,
// the old entries of this one becoming a group joined by `join_operator`.
// With `replace_last` the last query's final group is left out.  Queries
// holding SQL text are "BadSrch1"; queries over different tables "BadSrch2".
Err cat_search_combine(CatalogueItem* item, const CatalogueItem* last, uint32_t join_operator, bool replace_last);
