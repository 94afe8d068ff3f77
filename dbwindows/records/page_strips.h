// The page header and footer strips of a record or list window.  A list
// draws only the body of its layout, once per record, and a record window
// its layout without the strips' sections; the header and footer sections
// show in the strips above and below it (pane slots 4 and 5), which stay
// put while the record scrolls.  The strips
// draw a copy of the layout's sections taken apart by kind, so that the
// layout itself stays whole for design, printing and saving.  A view that
// keeps its own sections apart (its pane set) shows those instead.
#pragma once

#include <cstdint>
#include <vector>

#include "dbwindows/design/section_summaries.h"
#include "host/base/error.h"
#include "dbwindows/layer.h"

namespace qb::layouts { struct LayoutObject; }
namespace qb::layouts { struct WindowRecord; }
struct WimpEvent;

namespace qb::dbwindows {

struct DocumentWindow;

struct PageStrips {
  WindowRecord* copy = nullptr;       // the copy's body (owned, with all its sections)
  WindowRecord* set[5] = {};          // the copy taken apart: header, page header, footer, page footer, others
  const WindowRecord* source = nullptr;  // the layout it was copied from
  // The page the current record prints on (from 0) and the page count,
  // which page-number fields of the strips show as they are drawn.
  int32_t page = 0, pages = 0;
  // The strips' totals as last worked out over the window's records: a
  // move to another record shows them again as they are.
  KeptTotals totals;
};

// Makes the copy of the window's layout sections when `wanted` and the
// layout has sections; drops it otherwise.  A copy of the same layout is
// made again, so that what the designer changed shows.
Err dbwin_strips_update(DocumentWindow* window, bool wanted);
// Shows in the strips' frames what the report's pages would: fields the
// current record's values (empty past the end), totals over the records
// the window shows (kept from the last time they were worked out while no
// record was stored, added or deleted and the window shows the same
// records), page-number fields the page the current record prints on; the
// strips are drawn again.  Called whenever the current record changes or
// is stored.
Err dbwin_strips_show_values(DocumentWindow* window);
// The window's records are others (a search, a sort, the subset switched):
// the strips' and the report pages' totals are worked out again when next
// shown.
void dbwin_strips_records_changed(DocumentWindow* window);
// Shows in the summary frames of `sections` (either may be null) the totals
// over the window's records: those kept in `kept`, or worked out anew and
// kept when they are stale.
Err dbwin_kept_totals_show(DocumentWindow* window, KeptTotals* kept, WindowRecord* const sections[2]);
// Drops the copy; returns `pending` or the first error.
Err dbwin_strips_release(DocumentWindow* window, Err pending);
// The section strip slot 4 (header) or 5 (footer) shows, or null.
WindowRecord* dbwin_strip_section(DocumentWindow* window, int slot);
// The view's own section record whose copy the strip of slot 4 or 5
// shows; null when the strip shows none (or the view's pane set).
WindowRecord* dbwin_strip_live_section(const DocumentWindow* window, int slot);
// How far (OS units) the strips lie over the layout's own place: a
// header strip whose section stands at the top of the page covers that
// place, and in a record window a footer strip whose section ends the
// page covers its place there, so the window's extent does not add their
// heights beyond the page (which would leave the section's place empty
// under the records).
void dbwin_strip_overlap(const DocumentWindow* window, int32_t* top, int32_t* bottom);

// While alive, a record window's chain lacks the sections its strips show
// (they are drawn there, not twice), and the sections left in it show their
// frames as the body does, not as they were designed; the chain is whole
// and as it was again afterwards.
class StripSectionsHidden {
 public:
  explicit StripSectionsHidden(DocumentWindow* window);
  ~StripSectionsHidden();
  StripSectionsHidden(const StripSectionsHidden&) = delete;
  StripSectionsHidden& operator=(const StripSectionsHidden&) = delete;

 private:
  struct Cut {
    WindowRecord* before = nullptr;  // the record the section followed
    WindowRecord* section = nullptr;
  };
  Cut cuts_[2];
  struct Look {
    WindowRecord* section = nullptr;
    uint32_t flags = 0;  // its own, put back
  };
  Look looks_[4];
};

// Whether a frame of a window's layout is a page's furniture while the
// window shows records (one record, the list, the report's pages): a frame
// of a report or page header or footer, not of the record's body.  Such a
// frame shows what the printed page would; as in the strips and on the
// report's pages a click runs its action, or does nothing: it takes no
// caret, no typing and none of the designer's clicks.
bool dbwin_page_furniture(const DocumentWindow* window, const LayoutObject* object);

// The strips' events: drawn, and clicks and the pointer handled, as the
// layout window events of their section.
Err dbwin_strip_layout_events(DocumentWindow* window, int slot, WimpEvent* event, int* claimed);

}  // namespace qb::dbwindows
