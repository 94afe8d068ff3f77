/*
 * Walks a graph's data sets and turns them into the categories, series and totals of a chart.
 * graph_gather makes records from the cells, once for each Y field, and hands them to a sink.
 * graph_gather_chart runs that walk with different sinks: first, where group steps are automatic,
 * to find the range of the numbers, then to fill a GraphTable, which it reads back into the chart
 * data. A Walk carries the state between sinks and passes, and an error from a sink or from the
 * Escape poll ends the gathering.
 */
#include "graphs/graph_gather.h"

#include <cmath>
#include <cstdio>

#include "graphs/graph_fields.h"
#include "graphs/graph_grouping.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "storage/remote/request_link.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// Calls `each` with every part of a multi-valued cell: split at commas and
// line feeds, each part's leading spaces and control characters skipped,
// parts left empty dropped.  A cell of a field without a value list is
// one part, whole.
template <typename Each>
Err for_each_part(std::string_view text, const GraphField* field, Each each) {
  // Makes exactly one call even for empty text. The nested use in graph_gather relies on this,
  // since an axis that made no call would lose the record.
  if (!field || !field->values) return each(text);
  // "red, ,blue\n" gives "red" and "blue": the blank part and the empty one after the last line
  // feed are dropped. Spaces at the end of a part stay.
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find_first_of(",\n", from);
    if (to == std::string_view::npos) to = text.size();
    size_t i = from;
    while (i < to && static_cast<unsigned char>(text[i]) <= 32) i++;
    if (i < to) QB_TRY(each(text.substr(i, to - i)));
    from = to + 1;
  }
  return Err();
}

// Field numbers count from 1, so 0 (no choice) and numbers beyond the list give null.
const GraphField* field_at(const GraphRecord& g, int32_t n) {
  return n > 0 && n <= static_cast<int32_t>(g.fields.size()) ? &g.fields[n - 1] : nullptr;
}

// -1 means the axis has no field, which is allowed; -2 means this data set lacks the field, and
// graph_gather then passes over the data set.
int32_t slot_of(const std::vector<int32_t>& slots, int32_t field) {
  if (!field) return -1;
  for (size_t i = 0; i < slots.size(); i++)
    if (slots[i] == field) return static_cast<int32_t>(i);
  return -2;
}

}  // namespace

Err graph_gather(const GraphRecord& g, GraphRecordSink sink, void* context) {
  std::vector<int32_t> ys;
  for (const GraphField& f : g.fields)
    if (f.in_y) ys.push_back(f.number);
  // With no Y field one pass still runs under field 0, giving records with an empty Y text.
  if (ys.empty()) ys.push_back(0);
  const GraphField* xf = field_at(g, g.x_field);
  const GraphField* zf = field_at(g, g.z_field);
  for (int32_t y : ys) {
    for (const auto& sp : g.data_sets) {
      if (!sp->in_file) continue;
      const GraphDataSet& s = *sp;
      std::vector<int32_t> slots = graph_dataset_slots(g, s);
      int32_t xs = slot_of(slots, g.x_field), yslot = slot_of(slots, y), zs = slot_of(slots, g.z_field);
      if (xs == -2 || yslot == -2 || zs == -2) continue;
      // Value lists first, so that their groups and series exist in order.
      if (xf && xf->values) {
        // These records are marked as not counted: range_sink ignores them and table_sink passes
        // the mark on to the table. Three X values and two Z values give six of them.
        GraphRecordCells pre;
        pre.counted = false;
        pre.y_field = y;
        // Without a Z value list a single empty text stands in, so that each X value is still sent
        // once.
        std::vector<std::string> zvals = zf && zf->values ? zf->values->values : std::vector<std::string>{""};
        for (const std::string& xv : xf->values->values)
          for (const std::string& zv : zvals) QB_TRY(sink(context, pre, xv, std::string_view(), zv));
      }
      // Finds an axis's cell for the record at (r, c). Slot 0 is the corner cell in every
      // treatment. Otherwise the slot is a row in treatment 0 and a column in treatment 1; in the
      // remaining case 1 is the row's label, 2 the column's label and others the cell itself. Null
      // means an axis without a field.
      auto cell = [&](int32_t slot, int32_t r, int32_t c) -> const DataCell* {
        if (slot < 0) return nullptr;
        if (slot == 0) return &s.at(0, 0);
        if (s.treatment == 0) return &s.at(slot, c);
        if (s.treatment == 1) return &s.at(r, slot);
        if (slot == 1) return &s.at(r, s.row_label_column);
        if (slot == 2) return &s.at(s.column_label_row, c);
        return &s.at(r, c);
      };
      GraphRecordCells cells;
      cells.y_field = y;
      cells.dataset = s.name();
      // Progress by rows of the data set, the desktop polled every so
      // many cells (Escape stops the gathering).
      uint32_t visited = 0;
      auto record = [&](int32_t r, int32_t c) -> Err {
        // True on every 1024th record. The product is taken in 64 bits so that a large row number
        // cannot overflow; row 50 of 200 reports 25.
        if ((++visited & 0x3FF) == 0)
          QB_TRY(request_escape_poll(s.rows > 0 ? static_cast<int>(int64_t{r} * 100 / s.rows) : 0));
        const DataCell* x = cell(xs, r, c);
        const DataCell* yc = cell(yslot, r, c);
        const DataCell* z = cell(zs, r, c);
        // An empty cell drops the record only on an axis in use; an unused axis is null and
        // passes.
        if ((x && !x->length) || (yc && !yc->length) || (z && !z->length)) return Err();
        const std::string_view xt = x ? s.text_of(*x) : std::string_view();
        const std::string_view yt = yc ? s.text_of(*yc) : std::string_view();
        const std::string_view zt = z ? s.text_of(*z) : std::string_view();
        // An axis with no choice gives one empty part.
        return for_each_part(xt, x ? xf : nullptr, [&](std::string_view xv) {
          // Each X part meets each Z part with the whole Y text: "a,b" against "c,d" makes four
          // records, all carrying the same Y, so its value goes to each pair.
          return for_each_part(zt, z ? zf : nullptr,
                               [&](std::string_view zv) { return sink(context, cells, xv, yt, zv); });
        });
      };
      if (s.treatment == 0) {
        // Here a column is a record and the slot picks the row, so the row passed is not used and
        // progress stays at 0.
        for (int32_t c = 1; c < s.columns; c++)
          if (c != s.row_label_column) QB_TRY(record(0, c));
      } else if (s.treatment == 1) {
        for (int32_t r = 1; r < s.rows; r++)
          if (r != s.column_label_row) QB_TRY(record(r, 0));
      } else {
        for (int32_t r = 1; r < s.rows; r++)
          for (int32_t c = 1; c < s.columns; c++)
            if (r != s.column_label_row && c != s.row_label_column) QB_TRY(record(r, c));
      }
      // Shorter walks have not polled at all, so only those that reported progress send the
      // closing 100 and 101.
      if (visited >= 0x400) {
        QB_TRY(request_escape_poll(100));
        QB_TRY(request_escape_poll(101));
      }
    }
  }
  return Err();
}

namespace {

struct Walk {
  const GraphRecord* graph;
  bool multi_y = false;
  bool ranging = false;
  bool have = false;
  // Start the wrong way round, so that the first number replaces both; `have` tells whether there
  // was one.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  GraphTable* table = nullptr;
};

Err range_sink(void* context, const GraphRecordCells& cells, std::string_view x, std::string_view,
               std::string_view) {
  Walk* w = static_cast<Walk*>(context);
  double d = 0;
  if (cells.counted && graph_read_number(x.data(), x.size(), &d)) {
    // An infinite or NaN value would spoil the range the group steps are worked out from, so it
    // stops the walk.
    if (!std::isfinite(d)) return err_make(1, "ArithG");
    w->lo = std::fmin(w->lo, d), w->hi = std::fmax(w->hi, d), w->have = true;
  }
  return Err();
}

Err table_sink(void* context, const GraphRecordCells& cells, std::string_view x, std::string_view y,
               std::string_view z) {
  Walk* w = static_cast<Walk*>(context);
  GraphFieldText p{x.data(), x.size()}, v{y.data(), y.size()};
  GraphFieldText s{z.data(), z.size()};
  // With several Y fields the series is the field itself: its number replaces the Z text, and
  // key_text later turns it back into a name.
  if (w->multi_y) s = GraphFieldText{nullptr, 0, static_cast<uint32_t>(cells.y_field)};
  return w->table->accumulate(p, s, v, cells.counted);
}

Err table_walk(void* context, GraphTable* table) {
  Walk* w = static_cast<Walk*>(context);
  // Must be set before the walk, as table_sink reaches the table only through the Walk.
  w->table = table;
  return graph_gather(*w->graph, table_sink, w);
}

// Steps win over a list, and neither leaves the default bins. Automatic steps must be settled
// beforehand, because start, width and count are copied here.
GraphBins bins_of(const GraphGrouping& gr) {
  GraphBins b;
  if (gr.steps) {
    b.fixed = true, b.start = gr.start, b.width = gr.width, b.count = gr.count;
  } else if (gr.list) {
    b.ranges = gr.groups;
  }
  return b;
}

// The C locale keeps the decimal sign a point. %g gives six significant digits, so 1234567 reads
// 1.23457e+06.
std::string number_text(double d) {
  CLocaleScope c;
  char buf[40];
  snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

std::string key_text(const GraphTable& t, uint32_t node, const GraphRecord& g, const GraphGrouping* grouping,
                     int32_t kind) {
  int32_t k = t.node_kind(node);
  if (k == 1 || k == 2) {
    // A grouped number is labelled by its group; without steps or a list the bare number is the
    // label.
    if (grouping && (grouping->steps || grouping->list)) return grouping_label(*grouping, kind, t.node_number(node));
    return number_text(t.node_number(node));
  }
  if (k == 3) {
    size_t n = 0;
    const char* s = t.node_text(node, &n);
    return std::string(s, n);
  }
  if (k == 5) {
    // Kind 5 is the Y-field series; the identity is the field number that table_sink stored.
    int32_t f = static_cast<int32_t>(t.node_identity(node));
    std::string prefix = msgs_lookup(g.y_treatment == 2 ? "flA" : "flS");
    return prefix + graph_field_name(g, f);
  }
  return "";
}

}  // namespace

Err graph_gather_chart(const GraphRecord& g, GraphChartData* out) {
  *out = GraphChartData();
  int32_t xk = graph_axis_kind(g, 0), zk = graph_axis_kind(g, 2);
  int ys = 0;
  for (const GraphField& f : g.fields) ys += f.in_y;
  Walk w;
  w.graph = &g;
  // A chosen Z field takes the series for itself, so Y fields become series only without one.
  w.multi_y = ys >= 2 && !g.z_field;
  // Automatic steps need the X data's range first.
  GraphGrouping xg = g.x_grouping, zg = g.z_grouping;
  bool x_numeric = xk == 1 || xk == 2, z_numeric = zk == 1 || zk == 2;
  if (x_numeric && xg.steps && (xg.start_auto || xg.width_auto || xg.count_auto)) {
    QB_TRY(graph_gather(g, range_sink, &w));
    QB_TRY(grouping_steps(&xg, w.have, w.lo, w.hi));
  }
  if (z_numeric && zg.steps && (zg.start_auto || zg.width_auto || zg.count_auto)) {
    // The Z range: the walk's X texts are swapped for Z ones.
    Walk wz = w;
    // The copy may carry the X range from the pass above, which would widen the Z range if it
    // stayed.
    wz.lo = HUGE_VAL, wz.hi = -HUGE_VAL, wz.have = false;
    auto z_range = [](void* c, const GraphRecordCells& cells, std::string_view, std::string_view y,
                      std::string_view z) { return range_sink(c, cells, z, y, z); };
    QB_TRY(graph_gather(g, z_range, &wz));
    QB_TRY(grouping_steps(&zg, wz.have, wz.lo, wz.hi));
  }
  // The spec points at these two, so they have to live until the gather below has returned.
  GraphBins xb = bins_of(xg), zb = bins_of(zg);
  GraphGatherSpec spec;
  spec.primary_kind = xk;
  spec.secondary_kind = w.multi_y ? 5 : zk;
  spec.primary_whole = xk == 1;
  spec.secondary_whole = zk == 1;
  spec.primary_bins = x_numeric ? &xb : nullptr;
  spec.secondary_bins = z_numeric ? &zb : nullptr;
  spec.flags = spec.secondary_kind ? 2 : 0;
  spec.value_field = ys > 0;
  spec.averaging_mode = g.y_treatment == 2 ? 2 : 1;
  GraphTable t;
  QB_TRY(t.gather(spec, table_walk, &w));

  out->numeric_x = x_numeric || xk == 0;
  out->has_z = spec.secondary_kind != 0;
  out->averaged = t.mode() == 2;
  const GraphGrouping* xgr = x_numeric ? &xg : nullptr;
  const GraphGrouping* zgr = z_numeric ? &zg : nullptr;
  if (out->has_z) {
    // Rows are X categories, cells series; series in order of first appearance.
    for (uint32_t e = t.first_interned(); e; e = t.next(e)) out->series.push_back(key_text(t, e, g, zgr, zk));
    for (uint32_t row = t.first_row(); row; row = t.next(row)) {
      out->categories.push_back(key_text(t, row, g, xgr, xk));
      out->positions.push_back(t.node_number(row));
      // Rows keep one value for each series, and a missing pair stays NaN: with three series and a
      // cell only for the second, the row is NaN, total, NaN.
      std::vector<double> v(out->series.size(), NAN);
      for (uint32_t c = t.row_first_cell(row); c; c = t.next(c)) {
        // Leads from a cell to its series entry, whose sequence number is the column in the row of
        // values.
        uint32_t e = t.find_interned(c);
        if (e) v[t.interned_sequence(e)] = t.cell_total(c);
      }
      out->values.push_back(std::move(v));
    }
  } else {
    std::string name;
    for (const GraphField& f : g.fields)
      if (f.in_y) name = std::string(msgs_lookup(g.y_treatment == 2 ? "flA" : "flS")) + graph_field_name(g, f.number);
    out->series.push_back(ys ? name : msgs_lookup("labels1"));
    uint32_t row = t.first_row();
    // Without series the categories are the cells of the first row, not rows of their own, and
    // each gets a single value.
    for (uint32_t c = row ? t.row_first_cell(row) : 0; c; c = t.next(c)) {
      out->categories.push_back(key_text(t, c, g, xgr, xk));
      out->positions.push_back(t.node_number(c));
      out->values.push_back({t.cell_total(c)});
    }
  }
  out->y_min = t.total_min(), out->y_max = t.total_max();
  // With no categories the X limits keep their reset values, as front and back need at least one
  // element.
  if (!out->positions.empty()) {
    out->x_min = out->positions.front(), out->x_max = out->positions.back();
    // The first and last positions only seed the limits; the scan over all of them finds the true
    // ones when the order is not ascending.
    for (double p : out->positions) out->x_min = std::fmin(out->x_min, p), out->x_max = std::fmax(out->x_max, p);
  }
  return Err();
}

}  // namespace qb::graphs
