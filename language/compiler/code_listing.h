// Listing compiled expressions back as text.
//
// The listing rebuilds the expression on a stack of text items laid end to
// end in one growable buffer, inserting operators with the priorities of the
// precedence table and bracketing only where needed.  It covers the
// expression classes 0-13 and 24; statement classes list nothing.
//
// Blanks: an inserted text gets a blank before it when the character before
// the insertion point and its first character are both above 32, and a blank
// after it when the item it goes into is not empty and its last character
// and the character after the insertion point are both above 32.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "language/compiler/code_block.h"

struct TableDesc;

inline constexpr int kListingItems = 64;

struct ListingState {
  FlexAnchor* text = nullptr;              // the buffer appended to
  uint32_t length = 0;                     // bytes in use
  uint32_t ends[kListingItems + 1] = {};   // ends[0]: the text before the listing; ends[i]: item i
  int priorities[kListingItems + 1] = {};  // of each item's outermost operator, 0 for an atom
  int depth = 0;
  uint32_t pending[kListingItems] = {};    // code offsets where conditionals end
  int pending_count = 0;
  const TableDesc* view = nullptr;         // field names are shown as seen from it
  int syntax_mode = 2;                     // 3: bare field names; otherwise quoted
};

// Lists one block's instructions onto the stack.  "BadDis" for an unknown
// built-in, an instruction outside the rule or a stack it cannot follow.
Err code_list(const CodeBlock* block, ListingState* state);

// Lists the block and every further block of its chain, joining each to the
// result with And, after the first `*length` bytes of `text`.  Exactly one
// item must remain ("BadDis"); an empty chain lists nothing.  The text is
// terminated and *length becomes its new length.
Err code_list_chain(const CodeBlock* first, FlexAnchor* text, int syntax_mode, const TableDesc* view,
                    uint32_t* length);
