// The join and relationships dialogues of the join window's selected join.
//
// The join dialogue ("JoinEdit") chooses a query join's kind: inner, all
// rows of side A, all rows of side B, or all rows of both.  The
// relationships dialogue ("Relation") sets enforcement and the two cascade
// options of a relationship, with the unique table shown as the primary
// one; its "Join type" opens the join dialogue.  Each exists once, is made
// from its template on first use, belongs to the view it was last filled
// for and is refilled when that view's selection changes.  OK applies and
// closes (Adjust: stays open), Cancel closes, Apply applies.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/queries/query_model.h"
#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

struct JoinView;

// Relationship kinds: 0 no join selected, 1 one to one, 2 one to many,
// 3 anything else (not stored tables, a table joined to itself, no unique
// primary side).
struct RelationKind {
  int kind = 0;
  std::string primary, related;
  uint32_t flags = 0;
};
void rel_dialog_kind(const QueryModel* model, RelationKind* out);
// Enforce and the cascade bits of `flags` onto every join of the selected
// join's pair, keeping their other bits.
Err rel_set_flags(JoinView* view, uint32_t flags);

Err joindlg_open(JoinView* view);
// Fills for the view (null: closes).
Err joindlg_fill(JoinView* view);
Err joindlg_apply();
// Closes when the dialogue belongs to the view (null: in any case).
Err joindlg_close(JoinView* view);
WindowHandle joindlg_window();

Err reldlg_open(JoinView* view);
Err reldlg_fill(JoinView* view);
Err reldlg_update();
Err reldlg_apply();
Err reldlg_close(JoinView* view);
WindowHandle reldlg_window();
// The flags being edited.
uint32_t reldlg_flags();

// Refills whichever dialogues belong to the view.
Err joindlg_refill(JoinView* view);

}  // namespace qb::dbwindows
