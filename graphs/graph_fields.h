// The fields of a graph's data and the choice of fields for its axes.
//
// Rows (Row treatment), columns (Column treatment) or the three matrix
// parts (Matrix treatment) of the data sets in the graph become fields; the
// same name across data sets is one field; with two or more data sets a
// field named "Dataset" (the data-set names) comes first.  A field's kind
// is the highest kind of its cells: 0 empty, 1 integer, 2 real, 3 text.
#pragma once

#include <string>
#include <vector>

#include "graphs/graph_record.h"
#include "host/base/error.h"
#include "graphs/layer.h"

struct DynamicMenu;

namespace qb::graphs {

// Which field feeds each slot of a data set (slot 0 the data-set name,
// then rows, columns or matrix parts); 0 = none, else a field number.
std::vector<int32_t> graph_dataset_slots(const GraphRecord& graph, const GraphDataSet& set);

// Rebuilds the field list from the data sets in the graph.  The axis
// choices are kept by name where the new list still has the field.
void graph_fields_build(GraphRecord* graph);

// Axis 0 X, 1 Y, 2 Z.  Field 0 clears (Y: the whole set); n picks the n-th
// field (Y: toggles it).  Then the choice is tidied.  An n beyond the list
// is "FieldNotFound".
Err graph_axis_choose(GraphRecord* graph, int axis, int32_t field);
// The same by name, compared without regard to case; an empty or unknown
// name chooses none (for Y, changes nothing).
void graph_axis_choose_name(GraphRecord* graph, int axis, const std::string& name);
// X leaves the Y set; Z is cleared when it equals X or when Y has more than one field.
void graph_axis_tidy(GraphRecord* graph);
void graph_axis_reset(GraphRecord* graph);
// 0 none; the field's kind; Y the last Y field's (2 as soon as one is real);
// Z with none chosen 5 when Y has two or more fields.
int32_t graph_axis_kind(const GraphRecord& graph, int axis);
// "axis5" when neither X nor Y has a choice.
Err graph_axis_check(const GraphRecord& graph);
// The field's name, or "Field %d" when it has none.
std::string graph_field_name(const GraphRecord& graph, int32_t field);

// Builds the axis menu: titled "X axis:", "Y axis:" or "Set:" (cut to 12
// characters); "<None>" first, ticked when the axis has no choice; then one
// entry per field ("# name" for numeric ones), ticked when chosen (Y: in the
// Y set).  Shaded: never on X; on Y the X field and fields that are not
// numeric; on Z the X field, Y fields, and all when two or more Y fields
// are chosen.  The menu width is 16 OS units a character of the longest
// entry less 3, plus 12.
Err graph_axis_menu(const GraphRecord& graph, int axis, DynamicMenu* menu);
// The chosen field names as delimited fields, Y names joined by
// `separator`; each preceded by the prefix (0 none, 1 "Sum of ", 2 "Average ").
std::string graph_axis_names(const GraphRecord& graph, int axis, const char* separator, bool quote, int prefix);

}  // namespace qb::graphs
