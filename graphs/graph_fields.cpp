/*
 * Turns the loaded data sets into one numbered list of fields and keeps the X, Y and Z choices
 * among them consistent. graph_fields_build remembers the choices, clears the list, maps the rows
 * or columns of each set in use to fields through slots_of, raises each field's kind to the
 * highest found, then puts the choices back. A field's number is its position in the list plus one
 * and 0 means none, which the indexing here relies on. Choosing a field ends in graph_axis_tidy,
 * which settles clashes between axes; the menu and name lists only read the result.
 */
#include "graphs/graph_fields.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "host/text/messages.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {
// `taken` holds the fields this data set already uses. Two columns called Sales in one set thus
// get two fields, while the same name in a later set finds an existing field again. An unnamed row
// or column gets a new field each time.
int32_t find_or_add(GraphRecord* g, const std::string& name, const std::vector<int32_t>& taken,
                    const GraphDataSet& set) {
  if (!name.empty())
    for (const GraphField& f : g->fields)
      if (f.name == name && std::find(taken.begin(), taken.end(), f.number) == taken.end()) return f.number;
  GraphField f;
  f.name = name;
  f.number = static_cast<int32_t>(g->fields.size()) + 1;
  // The pointer leads into the data set's own values list, so it holds only while that list stays
  // in place.
  for (const GraphValuesList& v : set.values)
    if (v.field == f.number) f.values = &v;
  g->fields.push_back(f);
  return f.number;
}

void raise_kind(GraphRecord* g, int32_t field, int32_t kind) {
  // Field 0 marks a slot without a field and is skipped, so callers can pass slots unchecked.
  if (field > 0 && kind > g->fields[field - 1].kind) g->fields[field - 1].kind = kind;
}

int count_in_file(const GraphRecord& g) {
  int n = 0;
  for (const auto& s : g.data_sets) n += s->in_file;
  return n;
}

// Builds the slots of one data set, adding fields as needed.
std::vector<int32_t> slots_of(GraphRecord* g, const GraphDataSet& set, bool multi, bool add) {
  // For treatments 0 and 1, slot n belongs to row or column n. The label row or column gets 0
  // rather than being left out, to keep that match: in a single set, columns 0 to 3 with labels in
  // column 2 and distinct names elsewhere give 0, 1, 0, 2.
  std::vector<int32_t> slots;
  auto name_of = [&](int32_t r, int32_t c) { return std::string(set.text(r, c)); };
  auto take = [&](const std::string& name) {
    if (add) return find_or_add(g, name, slots, set);
    for (const GraphField& f : g->fields)
      if (!name.empty() && f.name == name && std::find(slots.begin(), slots.end(), f.number) == slots.end())
        return f.number;
    return 0;
  };
  slots.push_back(multi ? take("Dataset") : 0);
  if (set.treatment == 0) {
    for (int32_t r = 1; r < set.rows; r++)
      slots.push_back(r == set.column_label_row ? 0 : take(name_of(r, set.row_label_column)));
  } else if (set.treatment == 1) {
    for (int32_t c = 1; c < set.columns; c++)
      slots.push_back(c == set.row_label_column ? 0 : take(name_of(set.column_label_row, c)));
  } else {
    // Here the slots after the first are fixed: 1 for row labels, 2 for column labels, 3 for the
    // values.
    slots.push_back(take(set.row_label));
    slots.push_back(take(set.column_label));
    slots.push_back(take(set.value_label));
  }
  return slots;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::vector<int32_t> graph_dataset_slots(const GraphRecord& graph, const GraphDataSet& set) {
  // With `add` false the fields are only looked up, so nothing is written through the cast.
  return slots_of(const_cast<GraphRecord*>(&graph), set, count_in_file(graph) >= 2, false);
}

void graph_fields_build(GraphRecord* g) {
  // Choices are kept by name, an unnamed field by its number.
  std::string x = g->x_field ? g->fields[g->x_field - 1].name : "";
  std::string z = g->z_field ? g->fields[g->z_field - 1].name : "";
  int32_t x_number = g->x_field, z_number = g->z_field;
  std::vector<std::pair<std::string, int32_t>> y;
  // The names are copied out because clearing the list below destroys the fields that hold them.
  for (const GraphField& f : g->fields)
    if (f.in_y) y.emplace_back(f.name, f.number);
  g->fields.clear();
  bool multi = count_in_file(*g) >= 2;
  for (const auto& sp : g->data_sets) {
    if (!sp->in_file) continue;
    const GraphDataSet& s = *sp;
    std::vector<int32_t> slots = slots_of(g, s, multi, true);
    // Slot 0 is 0 unless two or more sets are in use, so a single set raises nothing here.
    raise_kind(g, slots[0], s.at(0, 0).kind);
    // The highest kind of each row and column of data, then their fields'.
    // Column treatment reads only the columns' kinds, the others only the
    // rows': a file of a million lines is walked for the one it needs.
    std::vector<int32_t> row_kinds(static_cast<size_t>(s.rows)), column_kinds(static_cast<size_t>(s.columns));
    const bool by_column = s.treatment == 1;
    // The label column's cells count for no column: their kinds are read
    // with the rest and the label column's total is dropped after.
    // The set's shape is read once: the kinds are written through int
    // pointers, which might otherwise be taken to change it.
    int32_t* const column_kind = column_kinds.data();
    const int32_t rows = s.rows, columns = s.columns, label_row = s.column_label_row,
                  label_column = s.row_label_column;
    const DataCell* const cells = s.cells.data();
    for (int32_t r = 1; r < rows; r++) {
      if (r == label_row) continue;
      const DataCell* row = cells + static_cast<size_t>(r) * static_cast<size_t>(columns);
      if (by_column) {
        for (int32_t c = 1; c < columns; c++) column_kind[c] = std::max(column_kind[c], row[c].kind);
        continue;
      }
      int32_t row_kind = 0;
      for (int32_t c = 1; c < columns; c++)
        if (c != label_column) row_kind = std::max(row_kind, row[c].kind);
      row_kinds[static_cast<size_t>(r)] = row_kind;
    }
    // Treatment 0 gives each row's kind to its own field; treatment 2 gathers them all into the
    // one value field. For treatment 1 the row kinds were never filled and nothing is raised.
    for (int32_t r = 1; r < s.rows; r++) {
      const int32_t kind = row_kinds[static_cast<size_t>(r)];
      if (s.treatment == 0) raise_kind(g, slots[r], kind);
      if (s.treatment == 2) raise_kind(g, slots[3], kind);
    }
    if (s.row_label_column > 0 && s.row_label_column < s.columns)
      column_kinds[static_cast<size_t>(s.row_label_column)] = 0;
    if (s.treatment == 1)
      for (int32_t c = 1; c < s.columns; c++) raise_kind(g, slots[c], column_kinds[static_cast<size_t>(c)]);
    if (s.treatment == 2) {
      // In this treatment the labels are data too: the row label cells set the kind of slot 1, the
      // column label cells that of slot 2.
      for (int32_t r = 1; r < s.rows; r++)
        if (r != s.column_label_row) raise_kind(g, slots[1], s.at(r, s.row_label_column).kind);
      for (int32_t c = 1; c < s.columns; c++)
        if (c != s.row_label_column) raise_kind(g, slots[2], s.at(s.column_label_row, c).kind);
    }
  }
  // An unnamed field is put back by number only if that place still exists and is still unnamed;
  // otherwise the number would pick a different field.
  auto unnamed = [&](int32_t n) {
    return n > 0 && n <= static_cast<int32_t>(g->fields.size()) && g->fields[n - 1].name.empty();
  };
  g->x_field = g->z_field = 0;
  // A remembered name that no field has any more leaves the axis at 0.
  if (!x.empty()) graph_axis_choose_name(g, 0, x);
  else if (unnamed(x_number)) g->x_field = x_number;
  if (!z.empty()) graph_axis_choose_name(g, 2, z);
  else if (unnamed(z_number)) g->z_field = z_number;
  for (const auto& [name, number] : y) {
    if (name.empty()) {
      if (unnamed(number)) g->fields[number - 1].in_y = true;
      continue;
    }
    for (GraphField& f : g->fields)
      if (f.name == name) f.in_y = true;
  }
  // The Y marks were set directly and after Z, so Z is tested again here against their final
  // count.
  graph_axis_tidy(g);
}

Err graph_axis_choose(GraphRecord* g, int axis, int32_t field) {
  if (field < 0 || field > static_cast<int32_t>(g->fields.size())) return err_make(1, "FieldNotFound");
  if (axis == 0) g->x_field = field;
  if (axis == 2) g->z_field = field;
  // X and Z are replaced, but Y is a set: choosing a field again takes it out, and 0 empties it.
  if (axis == 1) {
    if (field == 0)
      for (GraphField& f : g->fields) f.in_y = false;
    else
      g->fields[field - 1].in_y = !g->fields[field - 1].in_y;
  }
  graph_axis_tidy(g);
  return Err();
}

void graph_axis_choose_name(GraphRecord* g, int axis, const std::string& name) {
  int32_t found = 0;
  if (!name.empty())
    for (const GraphField& f : g->fields)
      if (strcasecmp(f.name.c_str(), name.c_str()) == 0 && upper(f.name) == upper(name)) {
        found = f.number;
        break;
      }
  // For Y a miss must stop here, because field 0 would clear every Y mark; for X and Z a miss does
  // set the axis to none.
  if (axis == 1 && !found) return;
  graph_axis_choose(g, axis, found).ignore();
}

void graph_axis_tidy(GraphRecord* g) {
  // X wins over Y, and this comes before the count: with X 1, Y 1 and 2, and Z 3, unmarking field
  // 1 leaves one Y and Z stays. Counting first would find two and drop Z.
  if (g->x_field) g->fields[g->x_field - 1].in_y = false;
  int ys = 0;
  for (const GraphField& f : g->fields) ys += f.in_y;
  if (g->z_field && (g->z_field == g->x_field || ys > 1)) g->z_field = 0;
}

void graph_axis_reset(GraphRecord* g) {
  g->x_field = g->z_field = 0;
  for (GraphField& f : g->fields) f.in_y = false;
}

int32_t graph_axis_kind(const GraphRecord& g, int axis) {
  if (axis == 0) return g.x_field ? g.fields[g.x_field - 1].kind : 0;
  if (axis == 2) {
    if (g.z_field) return g.fields[g.z_field - 1].kind;
    // With no Z field, two or more Y fields still give the Z axis a kind, 5; graph_axis_tidy
    // allows no Z field beside them.
    int ys = 0;
    for (const GraphField& f : g.fields) ys += f.in_y;
    return ys >= 2 ? 5 : 0;
  }
  int32_t kind = 0;
  bool real = false;
  for (const GraphField& f : g.fields)
    if (f.in_y) kind = f.kind, real |= f.kind == 2;
  return real ? 2 : kind;
}

Err graph_axis_check(const GraphRecord& g) {
  bool y = false;
  for (const GraphField& f : g.fields) y |= f.in_y;
  if (!g.x_field && !y) return err_make(1, "axis5");
  return Err();
}

std::string graph_field_name(const GraphRecord& g, int32_t field) {
  if (field <= 0 || field > static_cast<int32_t>(g.fields.size())) return "";
  const std::string& n = g.fields[field - 1].name;
  if (!n.empty()) return n.substr(0, 64);
  char buf[64];
  // The message is itself the printf format, so it must take exactly one integer, the field
  // number; the result is cut to 63 characters.
  snprintf(buf, sizeof buf, msgs_lookup("fname"), field);
  return buf;
}

}  // namespace qb::graphs
#include "desktop/core/dynamic_menu.h"
namespace qb::graphs {
}  // namespace qb::graphs
#include "desktop/core/menus.h"
namespace qb::graphs {
}  // namespace qb::graphs
#include "host/base/bytes.h"
namespace qb::graphs {
}  // namespace qb::graphs
#include "transfer/text_split.h"
namespace qb::graphs {

Err graph_axis_menu(const GraphRecord& g, int axis, DynamicMenu* menu) {
  static const char* const titles[3] = {"fmenuX", "fmenuY", "fmenuZ"};
  std::string title = std::string(msgs_lookup(titles[axis])).substr(0, 12);
  int ys = 0;
  for (const GraphField& f : g.fields) ys += f.in_y;
  size_t longest = std::string(msgs_lookup("nofield")).size();
  // Nothing in the graph changes between the two passes, so both add the same items in the same
  // order.
  for (int build = 0; build < 2; build++) {
    QB_TRY(menu_begin(menu, title.c_str(), build));
    bool none = axis == 0 ? !g.x_field : axis == 2 ? !g.z_field : ys == 0;
    QB_TRY(menu_add_item(menu, msgs_lookup("nofield"), none ? menublock::kTicked : 0, 0, build));
    for (const GraphField& f : g.fields) {
      bool numeric = f.kind == 1 || f.kind == 2;
      std::string text = (numeric ? "# " : "") + graph_field_name(g, f.number);
      longest = std::max(longest, text.size());
      bool ticked = axis == 0 ? g.x_field == f.number : axis == 2 ? g.z_field == f.number : f.in_y;
      // Y is closed to the X field, which graph_axis_tidy would unmark again, and to kinds other
      // than 1 and 2. Z is closed to the X and Y fields, and altogether once two Y fields are
      // chosen.
      bool shaded = axis == 1 ? (g.x_field == f.number || !numeric)
                  : axis == 2 ? (g.x_field == f.number || f.in_y || ys >= 2)
                              : false;
      QB_TRY(menu_add_item(menu, text.c_str(), ticked ? menublock::kTicked : 0, shaded ? menublock::kIconShaded : 0, build));
    }
  }
  // A longest text of 10 characters gives 16 x 7 + 12 = 124. The signed type keeps a text shorter
  // than 3 from wrapping round to a huge width.
  if (uint8_t* block = menu_block_or_null(menu))
    put_le32(block + menublock::kWidth, static_cast<uint32_t>(16 * (static_cast<int64_t>(longest) - 3) + 12));
  return Err();
}

std::string graph_axis_names(const GraphRecord& g, int axis, const char* separator, bool quote, int prefix) {
  static const char* const prefixes[3] = {"flN", "flS", "flA"};
  const char* p = msgs_lookup(prefixes[prefix < 0 || prefix > 2 ? 0 : prefix]);
  std::string out;
  auto add = [&](int32_t number) {
    if (!out.empty()) out += separator;
    // The prefix is joined on before the CSV writer sees the name, so both go out as one value.
    std::string name = p + graph_field_name(g, number);
    csv_put_value(&out, name.data(), name.size(), ',', quote);
  };
  if (axis == 0 && g.x_field) add(g.x_field);
  if (axis == 2 && g.z_field) add(g.z_field);
  // Several Y names come out in field order, not in the order they were chosen.
  if (axis == 1)
    for (const GraphField& f : g.fields)
      if (f.in_y) add(f.number);
  return out;
}

}  // namespace qb::graphs
