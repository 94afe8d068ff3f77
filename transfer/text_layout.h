// The layout a table read from a text file is shown with when its file
// brings none: one frame per field, in field order, each with its caption.
//
// Frames stand one below the other: each field frame 216000 millipoints
// from the left edge, 288000 wide and 25000 high (a Graphic field's
// 144000 wide and 108000 high), 10000 apart, the first 10000 below the
// top; its caption (the field's name) stands to its left, right-aligned
// against it, one line high at its top.  Surrogate fields get no frame.  Adding stops
// at the first field whose frame cannot be made; the layout keeps the
// frames made so far.  The layout is numbered one above the catalogue's
// highest layout (256 for the first), held in memory only (its stored
// form is its definition), its page an A4 sheet at 100% whose layout box
// (page words 27-30) is widened to hold the frames when they reach past
// the sheet.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "transfer/layer.h"

struct DatabaseCatalogue;
struct LayoutEntry;
namespace qb::layouts { struct WindowRecord; }
struct TableDesc;

namespace qb::transfer {

// "ErBadRec" when the catalogue has no table of that number.
Err text_default_layout(DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out);

// A layout over another list of fields (a query's result), entered under
// `table`: the fields side by side in one row, each caption (the name after
// any ".") before its frame, 100000 wide (pictures as above), to be shown
// as a list.  Its frames are found again by the fields' names only (they
// keep no field id, which a table's field could share), so that every
// column of the result has its frame.
Err fields_default_layout(DatabaseCatalogue* catalogue, int32_t table, TableDesc* fields,
                          LayoutEntry** layout_out);

// The two halves, for layouts made otherwise: an empty chain of one A4
// record over the table ("ErBadRec" as above), and the layout entry written
// from such a chain (numbered and paged as above).  The entry's maker takes
// the chain and deletes it, whatever happens.
Err layout_chain_new(DatabaseCatalogue* catalogue, int32_t table, WindowRecord** chain_out);
Err layout_entry_from_chain(DatabaseCatalogue* catalogue, int32_t table, WindowRecord* chain,
                            LayoutEntry** layout_out);

}  // namespace qb::transfer
