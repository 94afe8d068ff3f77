// Group lists and grouping steps of a graph axis.
//
// A group list is comma-separated: either single numbers a1, a2, ... (n
// numbers make the n - 1 groups [a1, a2), [a2, a3) ...), or ranges "a - b"
// or "a to b" (the word in any case), one group each.  Errors: "Syntax" for
// an unreadable item, "Grp1" for no group, "Grp2" for a group whose high is
// not above its low, "Grp3" for a group starting below the one before it,
// "ArithG" for more than 10,000 groups.
#pragma once

#include <string>
#include <vector>

#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

namespace qb::graphs {

constexpr int kMaxGraphGroups = 10000;

// Parses `text` into low, high pairs; `groups` is left alone on error.
Err grouplist_parse(const std::string& text, std::vector<double>* groups);

// Compiles the grouping's list text into its group array (list mode only).
Err grouping_compile(GraphGrouping* grouping);

// The group [low, high] of a value: list mode the last group whose low is
// not above the value (clamped to the first and last), steps mode the step
// held within 0 .. count - 1.  False when neither mode is set.
bool grouping_group_of(const GraphGrouping& grouping, double value, double* low, double* high);

// The label of a value on a grouped axis: "%g - %g" of its group, adjusted
// so that an integer field (kind 1) shows whole numbers (0 - 9) and others
// stop short of the next group (0 - 9.9); without grouping, "%g".
std::string grouping_label(const GraphGrouping& grouping, int32_t field_kind, double value);

// Automatic steps from the data's range (`have` false when no value was
// seen): fills start, width and count where they are automatic.  "ArithG"
// when the numbers are not finite or make more than 10,000 groups.
Err grouping_steps(GraphGrouping* grouping, bool have, double minimum, double maximum);

}  // namespace qb::graphs
