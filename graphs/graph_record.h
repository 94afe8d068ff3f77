// The in-memory model of one graph: its settings, text styles, groupings,
// axis limits, data sets (each a matrix of text cells with a label row 0
// and a label column 0) and the fields built from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "graphs/layer.h"

namespace qb::graphs {

// Style word bits.
constexpr uint32_t kGraphPie = 1u << 0, kGraphBar = 1u << 1, kGraphPoint = 1u << 2, kGraphLine = 1u << 3;
constexpr uint32_t kGraphKindBits = 0xF;
constexpr uint32_t kGraphShadingShift = 18, kGraphShadingBits = 0xFu << 18;
constexpr uint32_t kGraphDefaultStyle = 0x0004A091;  // Pie AllIn, plain bar, Scatter, Line, Flat

// Chart kinds as the description names them: 0 Pie, 1 Bar, 2 Point (Line is
// Point with sub-type 2 or more).
// Sets the kind and its sub-type (an index in that kind's word list),
// keeping the other kinds' remembered sub-types.  False for a bad index.
bool graph_style_set_kind(uint32_t* style, int32_t kind, int32_t subtype);
// The kind (0 Pie, 1 Bar, 2 Point) of the lowest set kind bit, or -1.
int32_t graph_style_kind(uint32_t style);
// The sub-type index of the word's kind.
int32_t graph_style_subtype(uint32_t style);
// Shading 0 Flat .. 3 Outline.
void graph_style_set_shading(uint32_t* style, int32_t shading);
int32_t graph_style_shading(uint32_t style);  // -1 when none is set

// The ten text items, in file order.
enum GraphTextItem {
  kTextTitle, kTextXAxis, kTextYAxis, kTextXLabels, kTextYLabels,
  kTextKeyTitle, kTextKeyLabels, kTextPieTitle, kTextPieLabels, kTextPieValues, kGraphTextItems
};

// A text style as the description holds it: sizes in 1/16 point, colours
// palette words (BBGGRR00; -1 is no colour).
struct GraphTextStyle {
  std::string font = "Trinity.Medium";
  int32_t x_size = 192, y_size = 192;
  int32_t spacing_mode = 0, spacing_value = 120;
  int32_t align = 0;  // 0 Left, 1 Centre, 2 Right, 3 Full
  uint32_t text_colour = 0x00000000, background = 0xFFFFFF00;
  bool operator==(const GraphTextStyle&) const = default;
};

// What a new graph starts from; the default graph file sets it.  One per
// program run, owned by whoever opens graphs, never a global.
struct GraphDefaults {
  uint32_t style = kGraphDefaultStyle;
  int32_t key = 1, pie_labels = 0, grid = 0, y_treatment = 1, zoom = 100, print_copies = 1;
  GraphTextStyle text[kGraphTextItems];
  GraphDefaults();
};

// A grouping of X or Z values: numeric steps or an explicit list.
struct GraphGrouping {
  bool steps = false, list = false;
  bool width_auto = true, start_auto = true, count_auto = true;
  double start = 1.0, width = 1.0;
  int32_t count = 1;
  std::vector<double> groups;  // low, high pairs
  std::string list_text;       // under 256 characters
};

struct GraphAxes {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0, origin_x = 0, origin_y = 0;
};

// A cell is a range of its data set's text store: a million-line file
// keeps its texts in one block rather than one string each.
struct DataCell {
  uint32_t offset = 0, length = 0;
  int32_t kind = 0;  // 0 empty, 1 integer, 2 real, 3 text
};

struct GraphValuesList {
  int32_t field = 0;
  std::vector<std::string> values;
};

struct GraphDataSet {
  bool in_file = true, saved_in_file = false;
  uint32_t source = 0;
  int32_t rows = 1, columns = 1;  // including label row 0 and label column 0
  int32_t treatment = 1;          // 0 Row, 1 Column, 2 Matrix
  int32_t row_label_column = 0, column_label_row = 0;
  std::string row_label, column_label, value_label;  // matrix labels
  bool matrix_labels = false;
  std::vector<GraphValuesList> values;
  std::vector<DataCell> cells;  // rows x columns, row-major
  std::string texts;            // every cell's text; a cell is a range of it

  DataCell& at(int32_t r, int32_t c) { return cells[static_cast<size_t>(r) * columns + c]; }
  const DataCell& at(int32_t r, int32_t c) const { return cells[static_cast<size_t>(r) * columns + c]; }
  std::string_view text_of(const DataCell& cell) const { return {texts.data() + cell.offset, cell.length}; }
  std::string_view text(int32_t r, int32_t c) const { return text_of(at(r, c)); }
  std::string_view name() const { return text_of(cells[0]); }
  // A cell holding `text` (appended to the store).  False when the store
  // would pass the 4 GB a cell's range reaches; nothing is added then.
  bool make_cell(std::string_view text, int32_t kind, DataCell* out);
  // Gives cell (r, c) `text`; a cell with that text already is left alone.
  bool set_cell(int32_t r, int32_t c, std::string_view text, int32_t kind);
};

// A field of the graph's data: a row, a column or a matrix part.
struct GraphField {
  std::string name;  // empty: unnamed
  int32_t kind = 0;  // highest cell kind
  bool in_y = false;
  int32_t number = 0;  // 1-based
  const GraphValuesList* values = nullptr;
};

struct GraphRecord {
  uint32_t style = kGraphDefaultStyle;
  uint32_t allowed = 0;
  // What is drawn: the allowed styles AND the style, fixed up by the
  // toolbox's refresh; 0 until a refresh has run, when the style is drawn.
  uint32_t drawing = 0;
  int32_t grid = 0, automatic_limits = 1, y_treatment = 1, zoom = 100, print_copies = 1;
  int32_t key = 1, pie_labels = 0;
  GraphTextStyle text[kGraphTextItems];
  double text_scale[kGraphTextItems] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The unscaled sizes scaled styles are made from (0: take the style's own).
  double base_x[kGraphTextItems] = {}, base_y[kGraphTextItems] = {}, base_spacing[kGraphTextItems] = {};
  GraphAxes axes;
  GraphGrouping x_grouping, z_grouping;
  std::vector<std::unique_ptr<GraphDataSet>> data_sets;  // oldest first
  std::vector<GraphField> fields;
  int32_t x_field = 0, z_field = 0;  // field numbers, 0 none

  // A new graph from the defaults.
  explicit GraphRecord(const GraphDefaults& defaults);
};

// The style a chart is drawn in: the drawing style once worked out, else
// the style itself.
inline uint32_t graph_drawn_style(const GraphRecord& g) { return g.drawing ? g.drawing : g.style; }

// Gives text style `item` the sizes base x `scale` (rounded, at least 1), the
// spacing value too unless the spacing mode is Scale.  A style edited since
// the last scaling (its size no longer base x scale) takes its current size
// over the scale as the new base, so edits are kept.
void graph_text_rescale(GraphRecord* graph, int item, double scale);
// The style as stored in a file: sizes brought back to scale 1.0, leaving
// the live style alone.
GraphTextStyle graph_text_unscaled(const GraphRecord& graph, int item);

}  // namespace qb::graphs
