/*
 * Turns a field definition into a flat edit record and writes chosen parts of such a record back.
 * Both directions walk down the source chain while fields are derived and work mainly on the field
 * at its end. Reading takes the name and the expression from the first field that has one, whereas
 * writing puts them on the end field. The change mask picks the parts written.
 */
#include "fields/field_edit.h"

#include <cstdio>
#include <cstring>

#include "fields/field_desc.h"

bool field_edit_add_for(std::string* expression, const char* item_name) {
  if (!item_name || !*item_name) return false;
  static constexpr char kFor[] = " For '";
  // Prefix 6, closing quote 1: a 10 character expression and a 5 character item give 10 + 6 + 5 +
  // 1 = 22. The longest result accepted is 1023, leaving one byte for the NUL.
  const size_t length = expression->size() + (sizeof kFor - 1) + std::strlen(item_name) + 1;
  if (length + 1 > kEditTextCapacity) return false;
  *expression += kFor;
  *expression += item_name;
  *expression += '\'';
  return true;
}

namespace {

constexpr uint32_t kViewBits = 7u << 28;

void copy_text(char* out, size_t size, const FlexAnchor& text) {
  if (text.empty()) {
    out[0] = '\0';
    return;
  }
  std::snprintf(out, size, "%s", text.bytes());
}

// Replaces a text of the field: an empty text removes it, an equal one
// changes nothing.
Err replace_text(FlexAnchor* text, const char* wanted) {
  if (!wanted[0]) {
    return text->empty() ? Err() : flex_free(text);
  }
  if (!text->empty() && std::strcmp(text->bytes(), wanted) == 0) return Err();
  return flex_set_string(text, wanted);
}

}  // namespace

void field_to_edit(const FieldDesc* field, FieldEdit* edit) {
  *edit = FieldEdit();
  if (!field) return;
  const FieldDesc* b = field;
  const char* name = nullptr;
  const char* expression = nullptr;
  const FieldDesc* gave_expression = nullptr;
  for (;;) {
    if (!name) name = field_name(b);
    if (!expression && !b->expression.empty()) {
      expression = b->expression.bytes();
      gave_expression = b;
    }
    if (!field_is_derived(b)) break;
    b = b->source;
  }
  std::snprintf(edit->name, sizeof edit->name, "%s", name ? name : "");
  std::snprintf(edit->expression, sizeof edit->expression, "%s", expression ? expression : "");
  // An aggregate column says which item its aggregate is worked out for.
  if (gave_expression && field_is_aggregate_column(gave_expression) && field_services().aggregate_item_name) {
    // Starts from the text already cut to capacity, so a suffix that does not fit is left off
    // whole, never cut in the middle.
    std::string text = edit->expression;
    if (field_edit_add_for(&text, field_services().aggregate_item_name(gave_expression)))
      std::snprintf(edit->expression, sizeof edit->expression, "%s", text.c_str());
  }
  edit->type = b->type;
  copy_text(edit->check, sizeof edit->check, b->check);
  copy_text(edit->text3, sizeof edit->text3, b->text3);
  edit->format = b->format;
  edit->source = b->source;
  edit->flag_value = (b->flags & ~kViewBits) | (field->flags & kViewBits);
  edit->flag_mask = ~0u;
}

Err field_apply_changes(FieldDesc* field, const FieldEdit& edit, uint32_t mask) {
  if (!field) return Err();
  FieldDesc* b = field;
  for (;;) {
    field_touch(b);
    if (mask & kEditType) b->type = edit.type;
    if (!field_is_derived(b)) break;
    b = b->source;
  }
  uint32_t value = edit.flag_value, flag_mask = edit.flag_mask;
  if (!b->source) {
    // The kind bits leave both value and mask: dropped from the value alone they would be wiped,
    // from the mask alone they could be toggled.
    value &= ~kFieldKindMask;
    flag_mask &= ~kFieldKindMask;
  } else {
    mask &= ~kEditType;
  }
  // The walk has already stored the new type in b, so a change to Formula is seen here and keeps
  // the earlier declared result type.
  if (mask & kEditType) b->result_type = b->type == kTypeFormula ? b->result_type : edit.type;
  Err last;
  auto keep = [&](Err e) {
    if (e) last = std::move(e);
  };
  if (mask & kEditFlags) b->flags = (b->flags & ~flag_mask) ^ value;
  // Runs after the flags step, so the generated-name bit tested is the edited one.
  if (mask & kEditName)
    keep(field_set_name_unique(b, edit.name, !(b->flags & kFieldGeneratedName), true));
  if (mask & kEditExpression) keep(replace_text(&b->expression, edit.expression));
  if (mask & kEditCheck) keep(replace_text(&b->check, edit.check));
  if (mask & kEditText3) keep(replace_text(&b->text3, edit.text3));
  if (mask & kEditFormat) b->format = edit.format;
  return last;
}
