/*
 * Turns the numbers typed for a graph's axis limits, origin and groupings into changes of its
 * record, and reads comma-separated text into one. Limits and groupings are worked out on a local
 * copy and stored only after every check has passed, so an error leaves the record's own as they
 * were. For automatic steps, graph_grouping_fill runs range_of over the gathered cells to find the
 * lowest and highest number.
 */
#include "graphs/graph_limits.h"

#include <cmath>
#include <cstdlib>

#include "graphs/graph_fields.h"
#include "graphs/graph_file.h"
#include "graphs/graph_table.h"
#include "host/text/messages.h"
#include "graphs/layer.h"

namespace qb::graphs {

bool graph_limits_x_takes_part(const GraphRecord& g) {
  int32_t k = graph_axis_kind(g, 0);
  const uint32_t drawn = graph_drawn_style(g);
  return (k == 1 || k == 2) && (drawn & (kGraphPoint | kGraphLine)) && !(drawn & (kGraphPie | kGraphBar));
}

Err graph_limits_apply(GraphRecord* g, const GraphLimitsInput& in) {
  GraphAxes axes = g->axes;
  if (!in.automatic) {
    const double numbers[4] = {in.x_min, in.x_max, in.y_min, in.y_max};
    // All four numbers must be finite, even the X pair when X takes no part; the order of the X
    // pair is checked only when it does.
    for (double d : numbers)
      if (!std::isfinite(d)) return err_make(1, "ArithD");
    if (in.x_takes_part && !(in.x_min < in.x_max)) return err_make(1, "axis4", msgs_lookup("axis0"));
    if (!(in.y_min < in.y_max)) return err_make(1, "axis4", msgs_lookup("axis1"));
    if (in.x_takes_part) axes.min_x = in.x_min, axes.max_x = in.x_max;
    axes.min_y = in.y_min, axes.max_y = in.y_max;
  }
  // The origin: one number (Y), or X and Y separated by a comma.
  double values[2] = {0, 0};
  int n = 0;
  size_t at = 0;
  // The <= lets an empty last part count: with X taking part, "5," gives n = 2 and the origin 5,
  // 0, while "5" gives n = 1 and sets only Y. An empty or unreadable part stands as 0.
  while (at <= in.origin.size() && n < 2) {
    size_t comma = in.origin.find(',', at);
    std::string part = in.origin.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    double d = 0;
    if (!part.empty() && graph_read_number(part.data(), part.size(), &d)) {
      if (!std::isfinite(d)) return err_make(1, "ArithD");
      values[n] = d;
    }
    n++;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (in.x_takes_part && n == 2)
    axes.origin_x = values[0], axes.origin_y = values[1];
  else
    axes.origin_y = values[0];
  g->axes = axes;
  g->automatic_limits = in.automatic ? 1 : 0;
  return Err();
}

Err graph_read_csv(GraphRecord* graph, uint32_t source, const std::string& text, bool headings) {
  // Takes the reader's defaults output, which is dropped here.
  GraphDefaults unused;
  std::string described = headings ? "##ColumnLabelsRow 1\r\n" + text : text;
  return graphfile_read(graph, &unused, source, described);
}

}  // namespace qb::graphs
#include "graphs/graph_gather.h"
namespace qb::graphs {
}  // namespace qb::graphs
#include "graphs/graph_grouping.h"
namespace qb::graphs {

namespace {
// The ends start inverted, so the first number replaces both; `have` stays false when no counted
// cell holds a number.
struct Range {
  int axis;
  bool have = false;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
};

Err range_of(void* context, const GraphRecordCells& cells, std::string_view x, std::string_view,
             std::string_view z) {
  Range* r = static_cast<Range*>(context);
  const std::string_view text = r->axis == 0 ? x : z;
  double d = 0;
  if (cells.counted && graph_read_number(text.data(), text.size(), &d)) {
    if (!std::isfinite(d)) return err_make(1, "ArithG");
    r->lo = std::fmin(r->lo, d), r->hi = std::fmax(r->hi, d), r->have = true;
  }
  return Err();
}
}  // namespace

Err graph_grouping_fill(const GraphRecord& g, int axis, GraphGrouping* out) {
  *out = axis == 2 ? g.z_grouping : g.x_grouping;
  int32_t kind = graph_axis_kind(g, axis);
  // For other kinds the stored grouping goes back as copied, with no steps worked out.
  if (kind != 1 && kind != 2) return Err();
  Range r;
  r.axis = axis;
  QB_TRY(graph_gather(g, range_of, &r));
  return grouping_steps(out, r.have, r.lo, r.hi);
}

Err graph_grouping_apply(GraphRecord* g, int axis, const GraphGrouping& edited) {
  GraphGrouping copy = edited;
  // Cut before compiling, so the compiled list comes from the same 255 characters that are stored.
  if (copy.list_text.size() >= 256) copy.list_text.resize(255);
  QB_TRY(grouping_compile(&copy));
  (axis == 2 ? g->z_grouping : g->x_grouping) = std::move(copy);
  return Err();
}

}  // namespace qb::graphs
