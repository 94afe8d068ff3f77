// The search window's "Next step": reading back the steps of the search in
// force.
//
// A search taken further with And and Or is kept as steps (the groups of
// its query's first text stream, catalogue/items/search_texts.h), each with the
// patterns typed for it.  "Next step" shows the patterns of the step after
// the one shown last in the search window's frames, the first again after
// the last (and the first when none was shown since the search came into
// force), so that the user can see how the search was built and run a step
// again or take it further: Search then runs what the frames show, And
// and Or join it to the search in force.
//
// The frames are emptied first; each pattern goes to the first frame bound
// to its field (in input order) that is still empty, a field the layout
// does not show is passed over.  Without a search in force, outside the
// search view, or for a step the search does not hold, the bell sounds and
// nothing changes.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

// The step to show: 0 the first, or kSearchStepNext.
inline constexpr int32_t kSearchStepNext = -2;
Err dbview_search_step(DocumentWindow* window, int32_t step);

// The number of steps of the search in force (0 without one).
int32_t dbview_search_steps(DocumentWindow* window);

}  // namespace qb::recordviews
