// The handlers of the query windows (sort, search, update, SQL, tables and
// relationships) and what they share: pressing a button that runs a query
// action, leaving the query, and the option icons of the sort and search
// windows.
//
// Click codes are buttons * 256 + icon (4 Select, 2 Menu, 1 Adjust).  The
// actions themselves belong to the record views and reach them through
// window_services().
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "dbwindows/layer.h"

struct WimpEvent;

namespace qb::dbwindows {

struct DocumentViewData;
struct DocumentWindow;

// The option word the view's next search takes: the one chosen in its
// search window and menus, else the default of new queries.  Bit 0 finds
// the records that do not match, bit 1 asks every criterion to match
// (clear: any one), bits 2 and 3 are "Find parts of values" and "Search
// with expressions", bit 4 matches texts with their case.
inline constexpr uint32_t kSearchNot = 1u << 0, kSearchAll = 1u << 1, kSearchMatchCase = 1u << 4;
uint32_t view_query_options(const DocumentViewData* view);

// Selects the clicked icon, runs the view's query action with the code
// and deselects the icon again when the window still exists; a query that
// was modified before stays modified after a successful action.
Err dbwin_press_button(DocumentWindow* window, int32_t icon, int32_t action);
// Drops the pending query and shows the layout again: in layout design
// when the view has a layout window, else in the layout's browse mode.
Err dbwin_leave_query(DocumentWindow* window);

// Sort window icon 5: shaded when no layout is shown or the query number
// lies in 0x20000 to 0x2FFFF; selected while the query has a sort.
Err dbwin_sort_icon_state(DocumentWindow* window);
// Search window: icon 4 ("Not") follows option bit 0, icon 5 ("All") bit 1,
// icon 6 ("Any") the inverse of bit 1, icon 10 ("Match case") bit 4, of
// view_query_options; icons 5 and 6 are shaded while fewer than two fields
// carry a criterion.
Err dbwin_search_option_icons(DocumentWindow* window);
// The search window's help token: "hta" when icon 2 is selected, else "htf".
const char* dbwin_search_help_token(DocumentWindow* window);

}  // namespace qb::dbwindows
