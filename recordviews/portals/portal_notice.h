// Change notices of a portal's rows.
//
// A portal keeps the related records it showed last: the identity of each
// (its key; its whole image for a table without key fields) and its image,
// in the portal's order, and the identity of the record they belong to.
// When the window shows its record again (after a change stored through
// another window, or through the portal's rows of another window on the
// file), the portal compares the rows it has now with those and turns the
// difference into notices {index, delta}: delta 0, the record at the index
// changed; above 0, that many records were inserted at the index; below 0,
// that many records from the index on were deleted.  Applied one after the
// other they turn the old rows into the new; a record whose key changed is
// deleted where it was and inserted where it went.
//
// Applying them (`subview_notice`): the current row moves with the rows
// inserted or deleted before it (it follows its record when the record
// moved; a deleted current record leaves no current row, nor the caret in
// it); the rows from the change to the end are painted again, only the
// changed row for delta 0, the scroll strip too when the count changed; a
// notice with a negative index paints the whole portal.  With
// `reposition` the current row then shows its record again (a current
// index past the end becomes none) and keeps what was typed into it.
//
// A portal whose window shows another record, or whose settings changed,
// starts again instead: no current row, scrolled home, rows taken afresh.
//
// While the portal's notice run (recordviews/portals/portal_run.h) can tell what
// changed, showing the record again takes the run's notices instead of
// comparing the rows, and nothing at all when the run saw no change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
namespace qb::layouts { struct SubView; }
namespace qb::layouts { struct WindowRecord; }

namespace qb::recordviews {

struct PortalNotice {
  int32_t index = -1;
  int32_t delta = 0;
};

// The notices that turn the rows `before` into `after` (identities and
// images), merged where they touch: deletions at one index, insertions at
// consecutive ones.
std::vector<PortalNotice> portal_notices_between(const std::vector<std::string>& before_ids,
                                                 const std::vector<std::string>& before_images,
                                                 const std::vector<std::string>& after_ids,
                                                 const std::vector<std::string>& after_images);

// Applies the notices to the portal, whose kept rows are still the old
// ones, and paints what they touch.
Err subview_notice(SubView* subview, const std::vector<PortalNotice>& notices, bool reposition);

// Takes the portal's rows as they are now (none for an unbound portal).
Err portal_take_rows(SubView* subview);

// The portal's window shows its record (again): the same record as the
// rows were taken for takes notice of what changed; another record (or
// rows never taken) starts the portal again.
Err portal_show_record(SubView* subview);
// The same for every portal of the chain, as the window shows them (its
// own state of each, recordviews/portals/portal_windows.h; null: the window whose
// state each holds).
void portals_show_record(WindowRecord* chain, DocumentWindow* window = nullptr);

// How many times on this thread a portal read its related rows again to
// compare them with those it kept (tests see that a run spared it).
uint64_t& portal_row_compares();

// Starts the portal again on its (new) settings or record: no current
// row, nothing pending, scrolled home, rows taken afresh, painted whole.
Err portal_restart(SubView* subview);

}  // namespace qb::recordviews
