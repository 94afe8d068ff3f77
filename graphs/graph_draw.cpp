/*
 * Turns a graph record into Draw objects: title, chart, axes, labels and key, in page units with y
 * running upwards. graph_draw, graph_draw_parts and graph_draw_file all go through draw_page,
 * which gathers the data, has one of three chart functions draw it by the style's kind, and passes
 * the key entries which that function collected to draw_key. Page carries what they share: the
 * buffer being written, the colours, the shading and a private copy of the text styles. Order on
 * the page is order of painting, so the grid goes in before the data and the axes after it. An
 * error at any step rewinds draw_page's buffers to where they stood.
 */
#include "graphs/graph_draw.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphs/graph_fields.h"
#include "graphs/graph_grouping.h"
#include "host/base/bytes.h"
#include "host/text/c_locale.h"
#include "host/text/messages.h"
#include "render/drawfiles/chart_bars.h"
#include "render/drawfiles/draw_shapes.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_fonts.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// Angles are in radians. This one, an eighth of a turn, is the direction in which 3-D depth runs,
// up and to the right; its cosine and sine split a depth into x and y steps.
constexpr double kAngle = 0.7853981625;
constexpr double kQuarter = 1.570796325;
constexpr double kTurn = 6.2831853;
// As a fill or outline it means that nothing is painted there. Text colours cannot use it, so
// text_look replaces it.
constexpr uint32_t kNone = 0xFFFFFFFF;

// Six significant digits without trailing zeros: 0.25 gives "0.25", 1234567 gives "1.23457e+06".
// The decimal point follows the locale in force at the time.
std::string fmt_g(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The drawing target and the look of things for one run of draw_page. It keeps references to the
// record and the colour list and does not own the buffers, so these must outlive it. The text
// styles are copied, because scale_text changes them while the record stays const.
class Page {
 public:
  Page(DrawBuffer* b, const GraphRecord& g, const GraphColourList& colours)
      : b_(b), g_(g), colours_(colours), shading_(std::max(0, graph_style_shading(graph_drawn_style(g)))) {
    for (int i = 0; i < kGraphTextItems; i++) text_[i] = g.text[i];
  }
  // The page's own copy of a style scaled by `k` (the graph's styles stay as they are).
  void scale_text(int item, double k) {
    // Rounds and holds the result to 1..16000. The test is written as "not at least 1" so that a
    // NaN also ends up as 1.
    auto scaled = [&](int32_t v) {
      double r = std::round(v * k);
      return !(r >= 1) ? 1 : r > 16000 ? 16000 : static_cast<int32_t>(r);
    };
    // Scales from the record's size, not from the current copy, so a second call replaces the
    // first instead of adding to it: 192 at 0.5 gives 96 however often it is asked for.
    text_[item].x_size = scaled(g_.text[item].x_size);
    text_[item].y_size = scaled(g_.text[item].y_size);
  }

  DrawBuffer* b() { return b_; }
  // Later objects go into another buffer (the key's diagram); its fonts too.
  void set_buffer(DrawBuffer* b) { b_ = b; }
  // Upright texts become labels instead of Draw text objects.
  void set_labels(std::vector<GraphLabel>* labels) { labels_ = labels; }
  const GraphRecord& g() const { return g_; }
  int shading() const { return shading_; }
  uint32_t colour(int32_t i) const { return colours_.colour(i); }
  void series(int32_t index, uint32_t* fill, uint32_t* outline) const {
    graph_series_colours(colours_, shading_, index, fill, outline);
  }
  // Shading 3 passes through and any other value becomes 0, so a swatch looks the same whether or
  // not the chart is drawn in 3-D.
  void key_colours(int32_t index, uint32_t* fill, uint32_t* outline) const {
    graph_series_colours(colours_, shading_ == 3 ? 3 : 0, index, fill, outline);
  }

  // The nominal height from the style, not a measured one; one step of text size is 40 page units,
  // so a size of 192 gives 7680.
  double height(int item) const { return text_[item].y_size * 40.0; }
  // Measured with the real font where possible, the box being scaled by 256 to page units.
  // Alignment, the key's entry width and the place of the Y title all rest on this value.
  double width(int item, const std::string& s) const {
    const GraphTextStyle& st = text_[item];
    DrawBox box;
    if (draw_measure_text(st.font, st.x_size, st.y_size, s, &box) && box.x1 >= box.x0)
      return (static_cast<double>(box.x1) - box.x0) * 256.0;
    // Without a usable measurement each byte counts as half the nominal width: five characters at
    // size 192 give 192 * 40 * 0.5 * 5 = 19200.
    return st.x_size * 40.0 * 0.5 * static_cast<double>(s.size());
  }
  // halign 0 left, 1 centre, 2 right of x; valign 0 baseline at y, 1 centred on y, 2 top at y.
  Err text(int item, double x, double y, const std::string& s, int halign, int valign) {
    // An empty string is no error and leaves no object, so callers need not test their titles and
    // labels.
    if (s.empty()) return Err();
    const GraphTextStyle& st = text_[item];
    double w = width(item, s), h = height(item);
    if (halign == 1) x -= w / 2;
    if (halign == 2) x -= w;
    // The y given to Draw is the baseline, so centring moves it down by about half the height of a
    // capital: 2688 for a height of 7680. Hanging the text below y takes 0.75 of the height
    // instead.
    if (valign == 1) y -= h * 0.35;
    if (valign == 2) y -= h * 0.75;
    // The position is already shifted to the left end of the baseline here, so halign goes along
    // for information and must not be applied to x again. No font is entered in the buffer's table
    // on this path.
    if (labels_) {
      labels_->push_back({item, s, x, y, w, st.x_size, st.y_size, halign});
      return Err();
    }
    uint32_t font = 0;
    // The index belongs to the font table of the buffer in use now, so a text must be written to
    // the same buffer that gave its index.
    QB_TRY(drawexport_font_index(&b_->fonts, st.font.c_str(), &font));
    DrawTextLook look = text_look(st, font);
    look.x = static_cast<int32_t>(std::lround(x));
    look.y = static_cast<int32_t>(std::lround(y));
    return drawfile_add_text(b_, look, s);
  }
  // The colours, font and size of a text style in Draw units.
  static DrawTextLook text_look(const GraphTextStyle& st, uint32_t font) {
    DrawTextLook look;
    look.colour = st.text_colour == kNone ? 0 : st.text_colour;
    // Colour words are 0xBBGGRR00, so a missing background becomes white and a missing text colour
    // becomes black.
    look.background = st.background == kNone ? 0xFFFFFF00 : st.background;
    look.style = font & 0xFF;
    look.xsize = st.x_size * 40;
    look.ysize = st.y_size * 40;
    return look;
  }
  // Text turned a quarter turn anticlockwise, centred on (x, y) along its length.
  Err text_up(int item, double x, double y, const std::string& s) {
    // Unlike text(), this writes a Draw object even when labels are being collected, since a label
    // has no way to carry a rotation.
    if (s.empty()) return Err();
    const GraphTextStyle& st = text_[item];
    uint32_t font = 0;
    QB_TRY(drawexport_font_index(&b_->fonts, st.font.c_str(), &font));
    DrawTextLook look = text_look(st, font);
    look.x = static_cast<int32_t>(std::lround(x));
    // After the turn the text runs upwards from its start, so the start lies half its length below
    // the wanted middle.
    look.y = static_cast<int32_t>(std::lround(y - width(item, s) / 2));
    // A 16.16 fixed point matrix, 65536 being 1: it sends (x, y) to (-y, x), a quarter turn
    // anticlockwise.
    const int32_t matrix[6] = {0, 65536, -65536, 0, 0, 0};
    return drawfile_add_transformed_text(b_, matrix, 0, look, s);
  }
  // Opens a path with one segment and closes it at once. A longer line puts its drawpath_segment
  // calls between those two steps, as draw_points does.
  Err line(double x0, double y0, double x1, double y1, uint32_t colour) {
    uint32_t path = 0;
    QB_TRY(drawpath_line(b_, &path, x0, y0, x1, y1, colour));
    return drawpath_end_line(b_, path);
  }

 private:
  DrawBuffer* b_;
  const GraphRecord& g_;
  const GraphColourList& colours_;
  int shading_;
  GraphTextStyle text_[kGraphTextItems];
  std::vector<GraphLabel>* labels_ = nullptr;
};

// A value axis or category axis placed on the page.
struct Axis {
  GraphAxisScale scale;
  double start = 0, length = 1;  // page position of the minimum and the plotted length
  // Linear from scale to page. With a scale of 0 to 50, a start of 23040 and a length of 138240,
  // the value 25 lands on 92160. The maximum must differ from the minimum, or this divides by
  // zero.
  double pos(double v) const { return start + (v - scale.min) / (scale.max - scale.min) * length; }
};

// Draws value-axis ticks, labels and grid.  `vertical`: the axis runs up the page
// at x = at; otherwise along it at y = at.  `across` is the other axis's plotted length.
// `labels_left` (may be null) is lowered to the left edge of the labels of
// a vertical axis, for the axis title to stand clear of them.
Err value_axis(Page& p, const Axis& a, bool vertical, double at, double across, double other_start, bool grid,
               bool skip_zero, int label_item, double* labels_left = nullptr) {
  // The size of both arrays is also the limit given to graph_axis_ticks; change the three numbers
  // together.
  double ticks[1000];
  bool major[1000];
  int n = graph_axis_ticks(a.scale, ticks, major, 1000);
  // Tick lengths follow the other axis: 1 per cent of its length for a minor tick and twice that
  // for a major one.
  double minor_len = across * 0.01, spacing = a.length * (a.scale.step / (a.scale.max - a.scale.min));
  for (int i = 0; i < n; i++) {
    double q = a.pos(ticks[i]);
    // A grid call draws full-width lines and nothing else. That is why the chart functions call
    // this twice: once with the grid before the data, once without it afterwards for ticks and
    // labels.
    if (grid) {
      uint32_t c = p.colour(major[i] ? 3 : 1);
      if (vertical)
        QB_TRY(p.line(other_start, q, other_start + across, q, c));
      else
        QB_TRY(p.line(q, other_start, q, other_start + across, c));
      continue;
    }
    if (skip_zero && std::fabs(ticks[i] - a.scale.origin) < 1e-12 * (a.scale.max - a.scale.min)) continue;
    double len = major[i] ? 2 * minor_len : minor_len;
    if (vertical)
      QB_TRY(p.line(at - len, q, at, q, p.colour(7)));
    else
      QB_TRY(p.line(q, at - len, q, at, p.colour(7)));
    if (!major[i]) continue;
    std::string label = fmt_g(ticks[i]);
    (void)spacing;
    if (vertical) {
      QB_TRY(p.text(label_item, at - 2 * minor_len - 800, q, label, 2, 1));
      // Keeps the furthest left edge over the labels so far; the caller starts it at the axis and
      // hands the result to y_title_x.
      if (labels_left) *labels_left = std::min(*labels_left, at - 2 * minor_len - 800 - p.width(label_item, label));
    } else
      QB_TRY(p.text(label_item, q, at - 2 * minor_len - 600, label, 1, 2));
  }
  return Err();
}

// The baseline of the Y axis title, which reads upwards: its usual place,
// or further left when the axis labels reach past it (wide numbers such as
// "0.25" ran into the title), but not off the page's left edge.  Turned a
// quarter, the letters stand left of the baseline by most of their height.
double y_title_x(const Page& p, double usual, double labels_left) {
  // With a height of 7680, a usual place of 22104 and labels reaching to 20000, the title goes to
  // 20000 - 1920 - 1600 = 16480. It never goes below 0.75 * 7680 = 5760.
  const double h = p.height(kTextYAxis);
  return std::max(std::min(usual, labels_left - 0.25 * h - 1600), 0.75 * h);
}

// Writes the bar chart's block: groups of items, each item pointing at a
// data-set record holding its colour number.
struct BarBlock {
  // Owns the flex block, and ChartBarData points at this very member. The BarBlock must therefore
  // stay in place and alive until the bars are drawn.
  FlexAnchor block;
  ~BarBlock() { flex_free(&block).ignore(); }
};

// Lays out one block as 8 spare bytes, the data-set records, the groups and then the items, linked
// by offsets from the block's start. The spare bytes make sure that no record has offset 0, which
// ends a list. `colours` must have the same shape as `values` passed in `groups`.
Err write_bars(BarBlock* out, const std::vector<std::vector<double>>& groups,
               const std::vector<std::vector<int32_t>>& colours, bool stacked, ChartBarData* data) {
  struct SetRecord {
    uint32_t reserved = 0;
    int32_t colour = 0;
  };
  size_t per_group = 0, items = 0;
  for (const auto& g : groups) per_group = std::max(per_group, g.size()), items += g.size();
  // Two groups of three items: six records of 8 bytes follow the 8 spare bytes, so the groups
  // start at 56.
  size_t sets_at = 8, groups_at = sets_at + items * sizeof(SetRecord);
  size_t items_at = groups_at + groups.size() * sizeof(ChartBarGroup);
  size_t size = items_at + items * sizeof(ChartBarItem);
  // Offsets are stored in 32 bits and the size goes to flex_alloc as a long, which may also be 32
  // bits wide.
  if (size > 0x7FFFFFFF) return err_make(1, "flex2");
  std::vector<uint8_t> bytes(size, 0);
  uint32_t set_at = static_cast<uint32_t>(sets_at), item_at = static_cast<uint32_t>(items_at);
  for (size_t g = 0; g < groups.size(); g++) {
    uint32_t at = static_cast<uint32_t>(groups_at + g * sizeof(ChartBarGroup));
    ChartBarGroup group;
    // Groups lie one after another, so the next one is a fixed step on; the last gets 0.
    group.next = g + 1 < groups.size() ? at + static_cast<uint32_t>(sizeof(ChartBarGroup)) : 0;
    group.first_item = groups[g].empty() ? 0 : item_at;
    // Positive and negative values are summed apart, because a stack grows both ways from zero: 3,
    // -2 and 4 give a high of 7 and a low of -2. Missing values, which are not finite, add
    // nothing.
    double hi = 0, lo = 0;
    for (double v : groups[g])
      if (std::isfinite(v)) (v < 0 ? lo : hi) += v;
    group.high = stacked ? hi : 0;
    group.low = stacked ? lo : 0;
    std::memcpy(bytes.data() + at, &group, sizeof group);
    for (size_t i = 0; i < groups[g].size(); i++, item_at += sizeof(ChartBarItem), set_at += sizeof(SetRecord)) {
      SetRecord set;
      set.colour = colours[g][i];
      std::memcpy(bytes.data() + set_at, &set, sizeof set);
      ChartBarItem item;
      item.next = i + 1 < groups[g].size() ? item_at + static_cast<uint32_t>(sizeof(ChartBarItem)) : 0;
      item.data_set = set_at;
      item.value = groups[g][i];
      std::memcpy(bytes.data() + item_at, &item, sizeof item);
    }
  }
  // An anchor must not be given a second block while it still holds one, so an earlier block goes
  // first.
  QB_TRY(flex_free(&out->block));
  QB_TRY(flex_alloc(static_cast<long>(size), &out->block));
  std::memcpy(out->block.bytes(), bytes.data(), size);
  // The anchor is passed on instead of the address of the bytes, since flex may move its blocks.
  data->block = &out->block;
  data->first_group = groups.empty() ? 0 : static_cast<uint32_t>(groups_at);
  data->per_group = static_cast<uint32_t>(per_group);
  // Tells the bar code where in a data-set record the colour number lies, so that it need not know
  // SetRecord.
  data->colour_at = offsetof(SetRecord, colour);
  return Err();
}

// Joins the names of the Y fields with commas, each with a prefix that depends on the treatment;
// without any Y field a standard text stands in.
std::string y_title(const GraphRecord& g) {
  std::string s;
  for (const GraphField& f : g.fields)
    if (f.in_y) {
      if (!s.empty()) s += ", ";
      s += std::string(msgs_lookup(g.y_treatment == 2 ? "flA" : "flS")) + graph_field_name(g, f.number);
    }
  return s.empty() ? msgs_lookup("labels1") : s;
}

std::string x_title(const GraphRecord& g) {
  return g.x_field ? graph_field_name(g, g.x_field) : std::string(msgs_lookup("labels0"));
}

// Key entries: the series, or the categories for pies and for bars without series.
struct KeyEntry {
  std::string label;
  // An index into the colour list. Series and categories count from 8, as the chart functions do
  // for the data itself; lower numbers such as 1, 3 and 7 serve the grid, the key's box and the
  // axes.
  int32_t colour;
};

// Entries have a size u and a gap of 0.2 u around them, laid from the top down when mode is 1 and
// from left to right otherwise. The box shrinks around its middle when there is room to spare;
// when there is not, u shrinks until the entries fit.
Err draw_key(Page& p, const GraphLayout& layout, int32_t mode, const std::vector<KeyEntry>& entries) {
  if (entries.empty()) return Err();
  double x0 = layout.key[0], y0 = layout.key[1], x1 = layout.key[2], y1 = layout.key[3];
  double h = p.height(kTextKeyLabels);
  bool vertical = mode == 1;
  // A horizontal key sits below the X axis title, each label beside its
  // swatch, an entry as wide as the widest label needs.
  double widest = 0;
  for (const KeyEntry& e : entries) widest = std::fmax(widest, p.width(kTextKeyLabels, e.label));
  if (!vertical) y0 -= 17000, y1 -= 17000;
  // The division by 1.2 undoes the gap added in the pitch. With a widest label of 10000, swatch,
  // space and label need 15625.6, so u is about 13021 and the pitch comes back to 15625.
  double u = vertical ? 1.2 * h : std::fmax(3225.6, 3225.6 + 2400 + widest) / 1.2;
  double n = static_cast<double>(entries.size());
  // n entries have n + 1 gaps, counting both ends: three entries take 3.8 u.
  double need = (n + 0.2 * (n + 1)) * u;
  double len = vertical ? y1 - y0 : x1 - x0;
  if (need < len) {
    double mid = vertical ? (y0 + y1) / 2 : (x0 + x1) / 2;
    if (vertical)
      y0 = mid - need / 2, y1 = mid + need / 2;
    else
      x0 = mid - need / 2, x1 = mid + need / 2;
  } else {
    // Too many entries for the box: smaller entries, and labels to match.
    double fitted = len / (n + 0.2 * (n + 1));
    if (vertical) p.scale_text(kTextKeyLabels, fitted / u);
    u = fitted;
  }
  // Cutting to whole units can only shorten the run, so the last entry stays inside the box.
  double pitch = std::trunc(1.2 * u);
  uint32_t box_fill = p.shading() == 3 ? kNone : p.colour(1);
  QB_TRY(drawpath_rect(p.b(), x0, y0, x1, y1, box_fill, p.colour(7)));
  double swatch = 3225.6;
  for (size_t i = 0; i < entries.size(); i++) {
    // Swatches as flat bars (outlines only in the Outline shading).
    uint32_t fill = 0, outline = 0;
    p.key_colours(entries[i].colour, &fill, &outline);
    if (vertical) {
      // Page y grows upwards, so the first entry hangs from the top edge, one gap below it.
      double top = y1 - 0.2 * u - pitch * static_cast<double>(i);
      double cx = (x0 + x1) / 2;
      QB_TRY(drawpath_rect(p.b(), cx - swatch / 2, top - u, cx + swatch / 2, top, fill, outline));
      QB_TRY(p.text(kTextKeyLabels, x1 + 1600, top - u / 2, entries[i].label, 0, 1));
    } else {
      double left = x0 + pitch * static_cast<double>(i) + 0.2 * u;
      double cy = (y0 + y1) / 2;
      QB_TRY(drawpath_rect(p.b(), left, cy - swatch / 2, left + swatch, cy + swatch / 2, fill, outline));
      QB_TRY(p.text(kTextKeyLabels, left + swatch + 1200, cy, entries[i].label, 0, 1));
    }
  }
  return Err();
}

// Works in category and value terms, and turns these into x and y late, so upright and horizontal
// bars share the code. Subtypes from 3 up are horizontal; 2 and 5 are stacked.
Err draw_bars(Page& p, const GraphLayout& layout, const GraphChartData& d, std::vector<KeyEntry>* key) {
  const GraphRecord& g = p.g();
  int32_t sub = graph_style_subtype(graph_drawn_style(g));
  bool horizontal = sub >= 3;
  bool stacked = sub == 2 || sub == 5;
  bool three_d = p.shading() == 1 || p.shading() == 2;
  size_t groups = d.categories.size(), series = d.series.size();
  // Groups of values and their colours: with series each colours by series,
  // else each category has its own colour.
  std::vector<std::vector<double>> values(groups);
  std::vector<std::vector<int32_t>> colours(groups);
  for (size_t c = 0; c < groups; c++)
    for (size_t s = 0; s < series; s++) {
      values[c].push_back(d.values[c][s]);
      // Without a Z field there is nothing to tell series apart by, so the colour follows the
      // category; the key entries below must make the same choice.
      colours[c].push_back(static_cast<int32_t>(8 + (d.has_z ? s : c)));
    }
  if (d.has_z)
    for (size_t s = 0; s < series; s++) key->push_back({d.series[s], static_cast<int32_t>(8 + s)});
  else
    for (size_t c = 0; c < groups; c++) key->push_back({d.categories[c], static_cast<int32_t>(8 + c)});

  double lo = d.y_min, hi = d.y_max;
  if (stacked) {
    // A stacked axis must reach the totals of the stacks, not the single values. Starting from 0
    // keeps zero in range.
    lo = hi = 0;
    for (const auto& v : values) {
      double up = 0, down = 0;
      for (double x : v)
        if (std::isfinite(x)) (x < 0 ? down : up) += x;
      lo = std::fmin(lo, down), hi = std::fmax(hi, up);
    }
  }
  // Limits that are equal, reversed or NaN fail the comparison and fall back to automatic scaling,
  // which keeps Axis::pos from dividing by zero.
  bool automatic = g.automatic_limits || !(g.axes.max_y > g.axes.min_y);
  Axis value;
  QB_TRY(graph_scale_axis(automatic ? lo : g.axes.min_y, automatic ? hi : g.axes.max_y,
                          automatic || stacked ? 0 : g.axes.origin_y, automatic, d.averaged ? 2 : 1, true,
                          &value.scale));
  double px0 = layout.plot[0], py0 = layout.plot[1], px1 = layout.plot[2], py1 = layout.plot[3];
  double cat_len = horizontal ? py1 - py0 : px1 - px0, val_len = horizontal ? px1 - px0 : py1 - py0;
  // Counts bar widths along the category axis. Four groups of two series need 4 * 3 - 1 = 11: one
  // empty width between groups and none after the last. Stacks stand side by side, with a fifth of
  // a width extra in 3-D.
  double slots = stacked ? (three_d ? 1.2 * groups : static_cast<double>(groups))
                         : static_cast<double>(groups * (series + 1)) - 1;
  // No categories would give -1 here, and the lengths below are divided by this.
  if (slots < 1) slots = 1;
  // Half a bar's width, but with at least 20 slots assumed, so that a chart of a few wide bars
  // does not get an enormous depth.
  double depth = three_d ? cat_len / std::max(slots, 20.0) * 0.5 : 0;
  double dx = depth * std::cos(kAngle), dy = depth * std::sin(kAngle);
  // The depth is taken off both axes, so that the backs of the bars still fit in the plot area.
  double cat_used = cat_len - (horizontal ? dy : dx), val_used = val_len - (horizontal ? dx : dy);
  double cat_start = horizontal ? py0 : px0, val_start = horizontal ? px0 : py0;
  value.start = val_start;
  value.length = val_used;
  double base = value.pos(value.scale.origin);

  // Takes (category, value) pairs and swaps them for horizontal bars.
  auto vline = [&](double c0, double v0, double c1, double v1, uint32_t colour) {
    return horizontal ? p.line(v0, c0, v1, c1, colour) : p.line(c0, v0, c1, v1, colour);
  };
  if (g.grid) QB_TRY(value_axis(p, value, !horizontal, horizontal ? py0 : px0, cat_used, cat_start, true, false, 0));

  ChartGeometry geo;
  // Left and right mean the ends of the category axis, and bottom and top those of the value axis,
  // even when the bars lie on their side.
  geo.left = cat_start;
  geo.right = cat_start + cat_used;
  geo.bottom = val_start;
  geo.top = val_start + val_used;
  geo.axis = value.scale.origin;
  geo.zero = 0;
  geo.scale_min = value.scale.min;
  geo.scale_max = value.scale.max;
  geo.slots = slots;
  geo.base_y = static_cast<int32_t>(std::lround(base));
  geo.depth[0] = static_cast<int32_t>(dx);
  geo.depth[1] = static_cast<int32_t>(dy);
  geo.orientation = horizontal ? 1 : 0;
  geo.depth_y_index = horizontal ? 0 : 1;
  // The depth follows the same convention: with horizontal bars the categories run up the page, so
  // the page's y step comes first.
  if (horizontal) geo.depth[0] = static_cast<int32_t>(dy), geo.depth[1] = static_cast<int32_t>(dx);
  BarBlock block;
  ChartBarData data;
  QB_TRY(write_bars(&block, values, colours, stacked, &data));
  QB_TRY(chart_draw_bars(p.b(), data, geo, stacked ? 2 : 1, p.shading()));

  // Axes: the category axis through the value origin, the value axis at the start.
  QB_TRY(vline(cat_start, base, cat_start + cat_used, base, p.colour(7)));
  QB_TRY(vline(cat_start, val_start, cat_start, val_start + val_used, p.colour(7)));
  double labels_left = px0;
  QB_TRY(value_axis(p, value, !horizontal, cat_start, cat_used, cat_start, false, false,
                    horizontal ? kTextXLabels : kTextYLabels, &labels_left));
  // One label per group, centred in its span.
  double per = stacked ? cat_used / slots * (three_d ? 1.2 : 1.0) : cat_used / slots * (series + 1);
  for (size_t c = 0; c < groups; c++) {
    // The middle of the bars, leaving out the gap after them. With two series and slots 10 wide, a
    // group spans 30, so group 1 has bars from 30 to 50 and its label at 40.
    double mid = stacked ? cat_start + (three_d ? 1.2 * c + 0.1 : c) * cat_used / slots + cat_used / slots / 2
                         : cat_start + per * c + cat_used / slots * series / 2;
    if (horizontal) {
      QB_TRY(p.text(kTextYLabels, val_start - 1600, mid, d.categories[c], 2, 1));
      labels_left = std::min(labels_left, val_start - 1600 - p.width(kTextYLabels, d.categories[c]));
    } else
      QB_TRY(p.text(kTextXLabels, mid, val_start - 1600, d.categories[c], 1, 2));
  }
  std::string xt = x_title(g), yt = y_title(g);
  // The value axis lies along the page's x when the bars are horizontal, so the titles change
  // places with it.
  if (horizontal) std::swap(xt, yt);
  QB_TRY(p.text(kTextXAxis, px0 + (px1 - px0) / 2, py0 - 1600 - 1.6 * p.height(kTextXLabels) - 0.025 * (px1 - px0),
                xt, 1, 2));
  QB_TRY(p.text_up(kTextYAxis, y_title_x(p, px0 - 0.025 * (py1 - py0) - 9000, labels_left), py0 + (py1 - py0) / 2, yt));
  return Err();
}

// Draws line and point graphs, one series after another over a shared X. Values that are not
// finite are left out, so a line joins the neighbours of a gap directly.
Err draw_points(Page& p, const GraphLayout& layout, const GraphChartData& d, std::vector<KeyEntry>* key) {
  const GraphRecord& g = p.g();
  int32_t sub = graph_style_subtype(graph_drawn_style(g));
  // A style with both bits set counts as a point graph.
  bool line_kind = (graph_drawn_style(g) & kGraphLine) && !(graph_drawn_style(g) & kGraphPoint);
  bool lines = line_kind && (sub == 2 || sub == 3);
  bool markers = !line_kind || sub == 3 || sub == 4;
  bool regression = !line_kind && sub == 1;
  bool three_d = p.shading() == 1 || p.shading() == 2;
  size_t series = d.series.size(), points = d.categories.size();
  for (size_t s = 0; s < series; s++) key->push_back({d.series[s], static_cast<int32_t>(8 + s)});
  double px0 = layout.plot[0], py0 = layout.plot[1], px1 = layout.plot[2], py1 = layout.plot[3];
  // Depth steps are sized as if there were at least 20 series, so a few series do not eat up the
  // plot. Both axes then lose one step for each series, which leaves room for the deepest.
  double n = std::max(static_cast<double>(series), 20.0);
  double ddx = three_d ? (px1 - px0) / n * std::cos(kAngle) * 0.5 : 0;
  double ddy = three_d ? (py1 - py0) / n * std::sin(kAngle) * 0.5 : 0;
  Axis x, y;
  x.start = px0, x.length = px1 - px0 - ddx * series;
  y.start = py0, y.length = py1 - py0 - ddy * series;
  bool automatic = g.automatic_limits || !(g.axes.max_y > g.axes.min_y);
  QB_TRY(graph_scale_axis(automatic ? d.y_min : g.axes.min_y, automatic ? d.y_max : g.axes.max_y,
                          automatic ? 0 : g.axes.origin_y, automatic, 2, true, &y.scale));
  // A numeric X stands on a numeric axis, grouped or not: a group at its
  // middle.
  bool numeric = d.numeric_x && g.x_field;
  if (numeric) {
    bool xauto = g.automatic_limits || !(g.axes.max_x > g.axes.min_x);
    QB_TRY(graph_scale_axis(xauto ? d.x_min : g.axes.min_x, xauto ? d.x_max : g.axes.max_x,
                            xauto ? 0 : g.axes.origin_x, xauto, graph_axis_kind(g, 0) == 1 ? 1 : 2, true,
                            &x.scale));
  } else {
    x.scale.min = 0;
    // A single category would otherwise give a range of zero; with 1 it stands at the left end.
    x.scale.max = points > 1 ? static_cast<double>(points - 1) : 1;
  }
  auto xpos = [&](size_t c) { return numeric ? x.pos(d.positions[c]) : x.pos(static_cast<double>(c)); };
  if (g.grid) {
    QB_TRY(value_axis(p, y, true, px0, x.length, px0, true, false, 0));
    if (numeric) QB_TRY(value_axis(p, x, false, py0, y.length, py0, true, false, 0));
  }
  double marker = 0.005 * (x.length + y.length);
  for (size_t k = 0; k < series; k++) {
    // The first series is drawn deepest.
    size_t s = k;
    // With three series the first is two steps back and the last at the front. Painting in this
    // order lets nearer series cover deeper ones.
    double depth_index = three_d ? static_cast<double>(series - 1 - s) : 0;
    double ox = ddx * depth_index, oy = ddy * depth_index;
    uint32_t fill = 0, outline = 0;
    p.series(static_cast<int32_t>(8 + s), &fill, &outline);
    uint32_t stroke = p.shading() == 3 ? outline : fill;
    // A piece of ribbon in 3-D: the segment swept back by the depth step,
    // darker the more it faces up or down.
    auto ribbon = [&](double xa, double ya, double xb, double yb) -> Err {
      double sx = xb - xa, sy = yb - ya;
      // The added 1 keeps atan2 away from (0, 0) when two points coincide. The factor f below then
      // lies between 0.5 and 1: about 0.85 for a level piece, 0.5 for one rising at 45 degrees or
      // more, and 1 for one falling at 45 degrees.
      double a = -kAngle - std::atan2(sy + 1, sx + 1);
      if (a < -kQuarter) a = -kQuarter;
      if (a > kQuarter) a = kQuarter;
      double f = std::cos(a) * 0.5 + 0.5;
      // Red, green and blue sit in bytes 1 to 3 of the word; each is dimmed by itself and the
      // lowest byte stays 0.
      uint32_t r = static_cast<uint32_t>(((fill >> 8) & 0xFF) * f);
      uint32_t gr = static_cast<uint32_t>(((fill >> 16) & 0xFF) * f);
      uint32_t bl = static_cast<uint32_t>(((fill >> 24) & 0xFF) * f);
      uint32_t shaded = (r << 8) | (gr << 16) | (bl << 24);
      // A non-zero low byte, as in kNone, is no real colour, so the edge then takes the shade of
      // its own ribbon.
      uint32_t edge = (outline & 0xFF) != 0 ? shaded : outline;
      return drawpath_parallelogram(p.b(), xa, ya, xb, yb, ddx, ddy, shaded, edge);
    };
    std::vector<double> xs, ys;
    for (size_t c = 0; c < points; c++)
      if (std::isfinite(d.values[c][s])) xs.push_back(xpos(c) + ox), ys.push_back(y.pos(d.values[c][s]) + oy);
    if (lines && xs.size() >= 2) {
      if (!three_d) {
        uint32_t path = 0;
        // The first two points open the path and the rest extend it, so nothing else may be
        // written to the buffer before drawpath_end_line.
        QB_TRY(drawpath_line(p.b(), &path, xs[0], ys[0], xs[1], ys[1], stroke));
        for (size_t i = 2; i < xs.size(); i++) QB_TRY(drawpath_segment(p.b(), xs[i - 1], ys[i - 1], xs[i], ys[i]));
        QB_TRY(drawpath_end_line(p.b(), path));
      } else {
        for (size_t i = 1; i < xs.size(); i++) QB_TRY(ribbon(xs[i - 1], ys[i - 1], xs[i], ys[i]));
      }
    }
    if (regression) {
      // The fit is made in data units, not page units, with text categories counted 0, 1, 2 as in
      // xpos, so its ends can go through the same axes.
      std::vector<double> vx, vy;
      for (size_t c = 0; c < points; c++)
        if (std::isfinite(d.values[c][s])) vx.push_back(numeric ? d.positions[c] : static_cast<double>(c)), vy.push_back(d.values[c][s]);
      double slope = 0, icpt = 0;
      if (graph_regression(vx, vy, &slope, &icpt)) {
        double x0 = x.scale.min, x1 = x.scale.max, y0 = icpt + slope * x0, y1 = icpt + slope * x1;
        // Moves an end along the line to where it meets the Y limit. With slope 2, intercept 0 and
        // a maximum of 10, an end at x = 8 (y = 16) moves to x = 5, y = 10.
        auto clip = [&](double* xe, double* ye) {
          double lim = *ye < y.scale.min ? y.scale.min : *ye > y.scale.max ? y.scale.max : *ye;
          if (lim != *ye && slope != 0) *xe = (lim - icpt) / slope, *ye = lim;
        };
        clip(&x0, &y0);
        clip(&x1, &y1);
        // In 3-D the regression line is a ribbon, as lines are.
        if (three_d)
          QB_TRY(ribbon(x.pos(x0) + ox, y.pos(y0) + oy, x.pos(x1) + ox, y.pos(y1) + oy));
        else
          QB_TRY(p.line(x.pos(x0) + ox, y.pos(y0) + oy, x.pos(x1) + ox, y.pos(y1) + oy, stroke));
      }
    }
    if (markers)
      for (size_t i = 0; i < xs.size(); i++) {
        // Three shapes in turn, so series 0 and 3 are both squares and differ by colour alone.
        int shape = static_cast<int>(s % 3);
        if (shape == 0) QB_TRY(drawpath_marker_square(p.b(), xs[i], ys[i], marker, fill, outline));
        if (shape == 1) QB_TRY(drawpath_marker_triangle(p.b(), xs[i], ys[i], marker, fill, outline));
        if (shape == 2) QB_TRY(drawpath_marker_plus(p.b(), xs[i], ys[i], marker, fill, stroke));
      }
  }
  // Axes through the other axis's origin.
  double yo = y.pos(std::fmin(std::fmax(0.0, y.scale.min), y.scale.max));
  QB_TRY(p.line(px0, yo, px0 + x.length, yo, p.colour(7)));
  QB_TRY(p.line(px0, py0, px0, py0 + y.length, p.colour(7)));
  double labels_left = px0;
  QB_TRY(value_axis(p, y, true, px0, x.length, px0, false, false, kTextYLabels, &labels_left));
  if (numeric) {
    QB_TRY(value_axis(p, x, false, py0, y.length, py0, false, false, kTextXLabels));
  } else {
    for (size_t c = 0; c < points; c++) {
      QB_TRY(p.line(xpos(c), py0 - y.length * 0.01, xpos(c), py0, p.colour(7)));
      QB_TRY(p.text(kTextXLabels, xpos(c), py0 - 1600, d.categories[c], 1, 2));
    }
  }
  QB_TRY(p.text(kTextXAxis, px0 + (px1 - px0) / 2, py0 - 1600 - 1.6 * p.height(kTextXLabels) - 0.025 * x.length,
                x_title(g), 1, 2));
  QB_TRY(p.text_up(kTextYAxis, y_title_x(p, px0 - 0.025 * y.length - 9000, labels_left), py0 + (py1 - py0) / 2,
                   y_title(g)));
  return Err();
}

// One pie for each series, with the categories as slices, in a grid filled from the top left.
// Negative, zero and missing values get no slice and do not count in the total.
Err draw_pies(Page& p, const GraphLayout& layout, const GraphChartData& d, std::vector<KeyEntry>* key) {
  const GraphRecord& g = p.g();
  int32_t sub = graph_style_subtype(graph_drawn_style(g));
  bool three_d = p.shading() == 1 || p.shading() == 2;
  size_t pies = d.series.size(), slices = d.categories.size();
  for (size_t c = 0; c < slices; c++) key->push_back({d.categories[c], static_cast<int32_t>(8 + c)});
  int32_t cols = 1, rows = 1;
  graph_pie_grid(static_cast<int32_t>(pies), &cols, &rows);
  double px0 = layout.plot[0], py0 = layout.plot[1], px1 = layout.plot[2], py1 = layout.plot[3];
  double cw = (px1 - px0) / cols, ch = (py1 - py0) / rows;
  double size = 0.8 * std::fmin(cw, ch);
  // Texts shrink with the grid: by the columns when a cell is taller than
  // wide, else by the rows.
  double k = ch > cw ? cols : rows;
  for (int item : {kTextPieTitle, kTextPieLabels, kTextPieValues}) p.scale_text(item, 1 / k);
  double title_h = p.height(kTextPieTitle);
  for (size_t s = 0; s < pies; s++) {
    int32_t col = static_cast<int32_t>(s) % cols, row = static_cast<int32_t>(s) / cols;
    // The centre sits a little below the middle of its cell to make room for the title above it.
    double cx = px0 + cw * (col + 0.5), cy = py1 - ch * (row + 0.5) - title_h * 0.4;
    double total = 0, largest = 0;
    for (size_t c = 0; c < slices; c++) {
      double v = d.values[c][s];
      if (std::isfinite(v) && v > 0) total += v, largest = std::fmax(largest, v);
    }
    // Finite values can still add up to infinity, and the angles would then be meaningless.
    if (!std::isfinite(total)) return err_make(1, "ArithD");
    QB_TRY(p.text(kTextPieTitle, cx, cy + size * 0.5 + title_h * 0.5, d.series[s], 1, 0));
    // A pie with nothing to show keeps its title and its place in the grid.
    if (!(total > 0)) continue;
    // Pies with slices moved out are smaller: a slice moves by at most 0.2 r, and 0.4 * 1.2 = 0.48
    // of the size still fits in the half that a whole pie uses.
    double r = sub == 0 ? 0.5 * size : 0.4 * size;
    double rx = r, ry = three_d ? r * 0.6 : r, rim = three_d ? 0.12 * size : 0;
    // The first slice starts at the top and the angles then fall, so the slices follow one another
    // clockwise.
    double angle = kQuarter;
    for (size_t c = 0; c < slices; c++) {
      double v = d.values[c][s];
      if (!(std::isfinite(v) && v > 0)) continue;
      double sweep = v / total * kTurn;
      double start = angle - sweep, end = angle;
      // Moves on before the thin slice test, so a slice too thin to draw still takes up its angle.
      angle = start;
      if (!(sweep > 0.0001)) continue;
      double mid = (start + end) / 2;
      // Wide slices move less: a quarter goes out by 0.15 r, and one that fills the pie stays put.
      // In subtype 1 slices that tie for the largest all move.
      double out = (sub == 2 || (sub == 1 && v == largest)) ? 0.2 * r * (1 - std::fabs(sweep) / kTurn) : 0;
      double sx = cx + out * std::cos(mid), sy = cy + out * std::sin(mid);
      uint32_t fill = 0, outline = 0;
      p.series(static_cast<int32_t>(8 + c), &fill, &outline);
      if (three_d)
        QB_TRY(drawpath_pie3d(p.b(), sx, sy - rim, rx, ry, rim, start, end, fill, outline));
      else if (sweep >= kTurn - 0.0001)
        QB_TRY(drawpath_circle(p.b(), sx, sy, r, fill, outline));
      else
        QB_TRY(drawpath_pie(p.b(), sx, sy, r, start, end, fill, outline));
      if (g.pie_labels) {
        std::string value = g.pie_labels == 1 ? fmt_g(v) : fmt_g(graph_pie_percent(v, total)) + "%";
        QB_TRY(p.text(kTextPieValues, sx + 0.7 * rx * std::cos(mid), sy + 0.7 * ry * std::sin(mid), value, 1, 1));
        double lx = sx + 1.05 * rx * std::cos(mid), ly = sy + 1.05 * ry * std::sin(mid);
        // Labels grow away from the pie: right-aligned on its left side, and below the point on
        // its lower half.
        bool left = std::cos(mid) < 0;
        QB_TRY(p.text(kTextPieLabels, lx, ly, d.categories[c], left ? 2 : 0, std::sin(mid) > 0 ? 0 : 2));
      }
    }
  }
  return Err();
}

}  // namespace

// Boxes are left, bottom, right, top. Either key takes 12902 units from the plot, off its right
// side (230400 to 217498) or its bottom (23040 to 35942).
GraphLayout graph_layout(int32_t key_mode) {
  if (key_mode == 1) return {{34560, 23040, 217498, 161280}, {220723, 23040, 227174, 161280}, true};
  if (key_mode == 2) return {{34560, 35942, 230400, 161280}, {34560, 23040, 230400, 29491}, true};
  return {{34560, 23040, 230400, 161280}, {0, 0, 0, 0}, false};
}

uint32_t graph_allowed_styles(int32_t x, int32_t y, int32_t z) {
  uint32_t allowed = kGraphShadingBits;
  if (y == 3 || (y == 0 && x == 0)) return allowed;
  allowed |= kGraphPie | 0x70 | kGraphPoint | 0x6000 | kGraphLine | 0x38000 | kGraphBar;
  // The two sets share no bit, so a style using one of them stops being allowed when z changes
  // between zero and non-zero.
  allowed |= z == 0 ? 0x480u : 0x1B00u;
  return allowed;
}

// As near to square as it goes, with at least as many columns as rows: 5 pies give 3 columns and 2
// rows. Counts below 2, zero included, give 1 by 1, so callers may divide by both.
void graph_pie_grid(int32_t n, int32_t* columns, int32_t* rows) {
  if (n < 2) {
    *columns = *rows = 1;
    return;
  }
  *columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  *rows = (n + *columns - 1) / *columns;
}

// Rounds to whole per cent with halves going up: 1 of 8 gives 13. Each slice is rounded alone, so
// three equal ones show 33 and add up to 99.
double graph_pie_percent(double value, double total) {
  if (!(total > 0)) return 0;
  return std::floor((value * 100 + total / 2) / total);
}

// Least squares about the means: (0, 1), (1, 3), (2, 5) give slope 2 and intercept 1. Extra
// entries in the longer vector are ignored. Use the results only when it returns true, as they may
// be written before the last check fails.
bool graph_regression(const std::vector<double>& x, const std::vector<double>& y, double* slope, double* intercept) {
  size_t n = std::min(x.size(), y.size());
  if (n == 0) return false;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; i++) mx += x[i], my += y[i];
  mx /= static_cast<double>(n), my /= static_cast<double>(n);
  double sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; i++) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  // Zero means that the x values are all equal, as with a single point: the line would be vertical
  // and has no slope.
  if (sxx == 0 || !std::isfinite(sxx) || !std::isfinite(sxy)) return false;
  *slope = sxy / sxx;
  *intercept = my - *slope * mx;
  return std::isfinite(*slope) && std::isfinite(*intercept);
}

namespace {

// One graph's page: into `chart` (and the key into `key` when given), the
// page's white ground first with `ground`, upright texts as `labels` when
// given.  An arithmetic trap gives "ArithD" and leaves the buffers as they
// were.
Err draw_page(const GraphRecord& g, const GraphPalettes& palettes, DrawBuffer* chart, DrawBuffer* key_buffer,
              std::vector<GraphLabel>* labels, bool ground) {
  CLocaleScope c_locale;
  graph_install_bar_colours();
  const GraphColourList& colours = palettes.select(graph_drawn_style(g));
  GraphBarColourScope scope(&colours);
  // The caller's floating point flags are put aside and cleared, so that only arithmetic done for
  // this graph can fail it; they are put back afterwards.
  std::fexcept_t saved;
  fegetexceptflag(&saved, FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  const uint32_t start = chart->used, key_start = key_buffer ? key_buffer->used : 0;
  const size_t label_start = labels ? labels->size() : 0;
  // A lambda, so that the early returns of QB_TRY end up below, where the flags are restored and
  // the buffers rewound.
  auto body = [&]() -> Err {
    Page p(chart, g, colours);
    p.set_labels(labels);
    // The page itself, so that every picture of a graph has the same size.
    if (ground) QB_TRY(drawpath_rect(chart, 0, 0, kGraphPageWidth, kGraphPageHeight, 0xFFFFFF00, kNone));
    GraphChartData d;
    QB_TRY(graph_gather_chart(g, &d));
    std::string title;
    for (const auto& s : g.data_sets)
      if (s->in_file) title.append(title.empty() ? "" : ", ").append(s->name());
    // 132480 is the middle between 34560 and 230400, the plot's sides without a key at the right,
    // so the title does not shift when a key is switched on.
    QB_TRY(p.text(kTextTitle, 132480, 161280 + p.height(kTextTitle) * 0.8, title, 1, 0));
    GraphLayout layout = graph_layout(g.key);
    std::vector<KeyEntry> key;
    int kind = graph_style_kind(graph_drawn_style(g));
    if (kind == 0)
      QB_TRY(draw_pies(p, layout, d, &key));
    else if (kind == 1)
      QB_TRY(draw_bars(p, layout, d, &key));
    else
      QB_TRY(draw_points(p, layout, d, &key));
    // Must come before draw_key and after the chart. Labels stay in force, so with both given the
    // key's buffer gets the box and swatches while its texts join the other labels.
    if (key_buffer) p.set_buffer(key_buffer);
    if (layout.has_key) QB_TRY(draw_key(p, layout, g.key, key));
    return Err();
  };
  Err e = body();
  // Read before the flags are restored, which would wipe out what the drawing raised. Underflow
  // and inexact results are normal here and do not count.
  bool trapped = fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
  fesetexceptflag(&saved, FE_ALL_EXCEPT);
  // An error that the drawing itself returned is the more exact one and is kept.
  if (!e && trapped) e = err_make(1, "ArithD");
  if (e) {
    chart->used = start;  // no half picture
    if (key_buffer) key_buffer->used = key_start;
    if (labels) labels->resize(label_start);
    return e;
  }
  // Comes last because fonts enter the table as texts are written; before that it would be
  // incomplete.
  QB_TRY(drawexport_write_font_table(chart));
  return key_buffer ? drawexport_write_font_table(key_buffer) : Err();
}

// The finished file's bytes and its box (none: an empty box).
void take_file(DrawBuffer* b, std::vector<uint8_t>* file, int32_t box[4]) {
  // The boxes are computed in the buffer before the bytes are copied, so the copy includes them.
  // Objects start at 40, after the file header, which holds the overall box as four little-endian
  // words from byte 24.
  uint8_t* data = reinterpret_cast<uint8_t*>(b->data.bytes());
  draw_compute_boxes(data, b->used, 40, b->used);
  drawfile_bbox(data, b->used, 40, b->used);
  file->assign(data, data + b->used);
  for (int i = 0; i < 4; i++) box[i] = static_cast<int32_t>(get_le32(data + 24 + 4 * i));
  // With a header and no objects there is nothing to enclose, so the box is set to zeros.
  if (b->used <= 40) box[0] = box[1] = box[2] = box[3] = 0;
}

}  // namespace

// Appends to a buffer in which the caller has already created a Draw file. Bounding boxes are left
// to the caller, as graph_draw_file shows.
Err graph_draw(const GraphRecord& g, const GraphPalettes& palettes, DrawBuffer* buffer) {
  return draw_page(g, palettes, buffer, nullptr, nullptr, true);
}

// Draws chart and key as separate files without the white ground, with upright texts returned as
// data. `out` is emptied first, so after an error it holds no half-made files.
Err graph_draw_parts(const GraphRecord& g, const GraphPalettes& palettes, GraphParts* out) {
  *out = GraphParts();
  DrawBuffer* chart = nullptr;
  DrawBuffer* key = nullptr;
  QB_TRY(drawfile_buffer_new(&chart));
  // From here on the chart's buffer has to be freed whatever happens, so errors are gathered in e
  // instead of returning at once.
  Err e = drawfile_buffer_new(&key);
  if (!e) e = drawfile_create(chart, "Quillbase");
  if (!e) e = drawfile_create(key, "Quillbase");
  if (!e) e = draw_page(g, palettes, chart, key, &out->labels, false);
  if (!e) {
    take_file(chart, &out->chart, out->chart_box);
    take_file(key, &out->key, out->key_box);
    // A key with no objects is no picture.
    if (key->used <= 40) out->key.clear();
  }
  // The key is null when its buffer could not be made. Each free is given the error so far and
  // returns the one to carry on with.
  if (key) e = drawfile_free(key, e);
  return drawfile_free(chart, e);
}

// Replaces `file` only when everything succeeded; after an error the caller's old bytes are still
// there.
Err graph_draw_file(const GraphRecord& g, const GraphPalettes& palettes, std::vector<uint8_t>* file) {
  DrawBuffer* b = nullptr;
  QB_TRY(drawfile_buffer_new(&b));
  Err e = drawfile_create(b, "Quillbase");
  if (!e) e = graph_draw(g, palettes, b);
  if (!e) {
    uint8_t* data = reinterpret_cast<uint8_t*>(b->data.bytes());
    draw_compute_boxes(data, b->used, 40, b->used);
    drawfile_bbox(data, b->used, 40, b->used);
    file->assign(data, data + b->used);
  }
  return drawfile_free(b, e);
}

}  // namespace qb::graphs
