// Stepped rows made distinct or sorted: the sort step above a stepping
// source (recordsets/live/live_rows.h, result_step_groups.h) that leaves the
// root's DISTINCT and ordering to it.  When a reader first asks for a row,
// the source's rows are read once, in their order (the order they step in
// before DISTINCT and sorting), and the values of the view's columns (for
// DISTINCT) and of the ordering's fields are kept for each (an ordering
// field that shows nothing of the rows worked out by its code over the
// row, by the source: result_build::WorkedFields), with the row's marks
// when the source keeps no rows (a live one: the row is read again by
// them).  DISTINCT keeps the first of the rows equal in every column, in
// their order; the ordering is then a stable sort, nulls last (first when
// descending), with each field's collation.  The kept values are dropped
// once sorted; each row given is the source's row it came from, read
// again when the reader asks.
// Part of recordsets/results/stepped_rows.h; nothing else includes this header.
#pragma once

#include <memory>

#include "host/base/error.h"
#include "recordsets/results/result_builder.h"
#include "recordsets/results/row_source.h"

// A source of `unsorted`'s rows made distinct and sorted as `left` says.
Err sorted_rows_source(std::unique_ptr<RowSource> unsorted, result_build::LeftToSort left,
                       std::unique_ptr<RowSource>* out);
