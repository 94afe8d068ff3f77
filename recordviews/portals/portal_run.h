// Notice runs: how a portal learns what changed among its related records
// without reading them all again.
//
// While a portal of a record window shows related records it keeps a
// notice run over them: a watcher (storage/cursors/store_cursor.h) on the related
// table whose window is the marks 0 and 1 of a store cursor of the run's
// own, set on the first of the rows and just past the last.  The marks
// follow every change made before them; every insert, replace and delete
// inside the window is queued (at most two; more, or an insert at either
// edge, where it may or may not belong to the portal, count as "everything
// changed").  Where the relation's linked fields lead the related table's
// key, every record holding the link values lies inside the window, so a
// queued change names a row: a notice {index, delta} for
// recordviews/portal_notice.h.  Otherwise (and for a portal without rows,
// whose partners could go anywhere) the window is the whole table and any
// change there is "everything changed": the portal compares its rows.  A
// file served by another station has no store cursor here: its portals
// always compare.
//
// Each window's state of a portal has its run (recordviews/portals/portal_windows.h),
// taken again whenever the rows are taken.  A window holding a run is
// marked (kPortalRunMark); an idle procedure, claimed while runs exist,
// takes each marked window's notices on its turn and applies them, so a
// portal follows what changes anywhere in the program (another window, a
// script, a merge), not only when its window shows its record again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "recordviews/portals/portal_notice.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }
struct RelatedRows;
namespace qb::layouts { struct SubView; }

namespace qb::recordviews {

inline constexpr uint32_t kPortalRunMark = 0x10000000;
// How often the idle procedure looks at the runs, in ticks.
inline constexpr uint32_t kPortalRunPeriod = 100;

// Starts the run of the portal's state for `window` over the rows just
// taken (`owner_image` is the image of the record they belong to), ending
// the run it had.  No window or no related table: no run.  A run that
// cannot start leaves none (the portal compares instead).
void portal_run_start(SubView* subview, DocumentWindow* window, const RelatedRows& rows,
                      const std::string& owner_image);
// Ends the run of the portal's current state.
void portal_run_end(SubView* subview);

enum class PortalRunNews {
  kNothing,  // nothing changed among the rows
  kNotices,  // the notices say what changed
  kCompare,  // no run, the shown record changed, or the run lost track
};
// What the run saw since it started or was last asked, for the record
// whose image is `owner_image`; the notices are filled for kNotices.
PortalRunNews portal_run_take(SubView* subview, const std::string& owner_image, std::vector<PortalNotice>* notices);

// One turn of the idle procedure: every portal of every marked window
// takes its run's news and shows it; a window with no run left loses its
// mark.  Returns the first error (each is also shown).
Err portal_runs_poll();
// A closing window's runs end with it (before its database may close).
void portal_runs_forget_window(DocumentWindow* window);
// The runs alive now (tests).
int portal_runs_alive();

}  // namespace qb::recordviews
