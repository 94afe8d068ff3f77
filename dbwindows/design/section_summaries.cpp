#include "dbwindows/design/section_summaries.h"

#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "fields/value_text.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "sql/lookup/field_lookup.h"
#include "sql/compiler/summary_expr.h"
#include "storage/records/field_values.h"
#include "storage/cursors/record_cursor.h"
#include "storage/cursors/store_cursor.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

enum : int { kSum = 1, kCount = 2, kAverage = 3, kMin = 4, kMax = 5 };

// One summary frame: what it aggregates and what it has gathered so far.
struct Gathered {
  LayoutObject* object = nullptr;
  int32_t index = 0;  // its place among the section's objects
  int kind = 0;
  std::string argument;
  FieldDesc* source = nullptr;  // the argument in the cursor's table
  double total = 0, extreme = 0;
  int32_t count = 0;
};

// The aggregate a frame's field is, when it is one: a Formula whose text
// is a single aggregate call of a field from its start.
bool summary_of(const LayoutObject* o, int* kind, std::string* argument) {
  // A frame bound through a query's view (a search in force) has a field
  // of the view, which shows the table's Formula and holds no text of its
  // own.
  const FieldDesc* f = o->frame && o->field ? field_base_field(o->field) : nullptr;
  if (!f || f->type != kTypeFormula || f->expression.empty()) return false;
  size_t position = 0;
  return aggregate_in_formula(f->expression.bytes(), &position, kind, argument) && position == 0 && *kind >= kSum &&
         *kind <= kMax;
}

bool numeric(FieldType type) { return type == kTypeInteger || type == kTypeReal; }

Err gather(Gathered* g, RecordBuffer* b) {
  const FieldType type = field_value_type(g->source);
  TypedValue v;
  QB_TRY(field_get_value(g->source, b, &v));
  if (!numeric(type)) {
    // Only the count is kept of other types.
    const bool present = !value_is_null(type, v) && !value_is_deleted(type, v);
    if (field_type_is_text_form(type)) QB_TRY(value_free_text(&v, Err()));
    g->count += present;
    return Err();
  }
  if (value_is_null(type, v) || value_is_deleted(type, v)) return Err();
  const double x = type == kTypeInteger ? double(v.word) : v.real;
  if (g->count == 0 || (g->kind == kMin && x < g->extreme) || (g->kind == kMax && x > g->extreme)) g->extreme = x;
  g->total += x;
  ++g->count;
  return Err();
}

// The aggregate as the summary field shows it, or false to leave the
// frame alone.
bool result_text(const Gathered& g, std::string* out) {
  const FieldType type = field_value_type(g.source);
  FieldType shown = type;
  TypedValue v;
  if (g.kind == kCount) {
    shown = kTypeInteger;
    v.word = g.count;
  } else if (!numeric(type)) {
    return false;
  } else if (g.count == 0) {
    value_set_null(type, &v);
  } else {
    const double x = g.kind == kSum ? g.total : g.kind == kAverage ? g.total / g.count : g.extreme;
    if (type == kTypeInteger && g.kind != kAverage && x >= -2147483647.0 && x < 2147483646.0) {
      v.word = int32_t(x);
    } else {
      shown = kTypeReal;
      v.real = x;
    }
  }
  FieldDesc* summary = g.object->field;
  const int territory = static_cast<int>((summary->flags & kFieldTerritoryMask) >> kFieldTerritoryShift);
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  if (value_format(shown, v, territory, field_format_record_if_set(summary), nullptr, &content, &anchor, &offset,
                   &length))
    return false;
  out->clear();
  if (anchor && anchor->bytes() && length > 0) out->assign(anchor->bytes() + offset, size_t(length));
  return true;
}

}  // namespace

bool section_has_summaries(const WindowRecord* section) {
  int kind = 0;
  std::string argument;
  for (const LayoutObject* o = section ? section->objects : nullptr; o; o = o->next)
    if (summary_of(o, &kind, &argument)) return true;
  return false;
}

Err section_summaries_show(WindowRecord* section, RecordCursor* cursor) {
  std::vector<SummaryText> texts;
  QB_TRY(section_summaries_work_out(section, cursor, &texts));
  return section_summaries_put(section, texts);
}

Err section_summaries_put(WindowRecord* section, const std::vector<SummaryText>& texts) {
  int32_t index = 0;
  auto t = texts.begin();
  for (LayoutObject* o = section ? section->objects : nullptr; o && t != texts.end(); o = o->next, ++index) {
    if (index != t->index) continue;
    if (o->frame) QB_TRY(frame_set_text(o->frame, kValueText, t->text.c_str(), long(t->text.size())));
    ++t;
  }
  return Err();
}

Err section_summaries_work_out(WindowRecord* section, RecordCursor* cursor, std::vector<SummaryText>* out) {
  std::vector<Gathered> frames;
  int32_t index = 0;
  for (LayoutObject* o = section ? section->objects : nullptr; o; o = o->next, ++index) {
    Gathered g;
    if (!summary_of(o, &g.kind, &g.argument)) continue;
    g.object = o;
    g.index = index;
    if (cursor) view_find_field_any(cursor_table(cursor), g.argument.c_str(), &g.source);
    if (g.source) frames.push_back(std::move(g));
  }
  if (frames.empty()) return Err();
  for (int32_t position = kMoveFirst;; position = kMoveNext) {
    int32_t count = 0, record = 0;
    QB_TRY(cursor_locate(cursor, &position, &count, &record));
    if (position == kPositionNone || position < 0) break;
    for (Gathered& g : frames) QB_TRY(gather(&g, cursor_record_buffer(cursor)));
  }
  for (const Gathered& g : frames) {
    std::string text;
    if (result_text(g, &text)) out->push_back({g.index, std::move(text)});
  }
  return Err();
}

}  // namespace qb::dbwindows
