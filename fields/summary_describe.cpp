/*
 * Describes a field by reading it through field_to_edit and copying the result, then rewrites an
 * aggregate that has no expression of its own as a formula calling that aggregate. Kind and flags
 * are overwritten by this last step, so it must follow the plain copy.
 */
#include "fields/summary_describe.h"

#include <cstdio>

#include "fields/field_desc.h"
#include "fields/field_edit.h"
#include "fields/summary_values.h"

namespace {

// The end of the field's chain as field_to_edit walks it.
const FieldDesc* chain_end(const FieldDesc* f) {
  while (field_is_derived(f)) f = f->source;
  return f;
}

}  // namespace

Err summary_describe(const FieldDesc* field, FieldDescription* out) {
  *out = FieldDescription();
  if (!field) return Err();
  // A group key is the field it shows.
  for (int steps = 0; field_kind(field) == kKindGroup && field->source && steps < 1000; ++steps)
    field = field->source;
  FieldEdit edit;
  field_to_edit(field, &edit);
  out->kind = static_cast<uint32_t>(edit.type);
  out->flags = edit.flag_value;
  out->texts[0] = edit.expression;
  out->texts[1] = edit.check;
  out->texts[2] = edit.text3;
  out->referenced = edit.source;

  const FieldDesc* end = chain_end(field);
  const int kind = field_kind(end);
  // The kind is that of the chain's end, not of the field passed in. An expression met on the way
  // down wins and leaves the description as copied.
  if (kind >= kKindSum && kind <= kKindMax && end->source && out->texts[0].empty()) {
    char qualified[256];
    field_qualified_name(end->source, qualified, sizeof qualified);
    char call[kEditTextCapacity];
    const FieldType summarised = field_value_type(const_cast<FieldDesc*>(end->source));
    // With kind flags 0x300 and the qualified name Price the text is Average('Price').
    std::snprintf(call, sizeof call, "%s('%s')", summary_function_name(end->flags, summarised), qualified);
    out->kind = kTypeFormula;
    out->flags &= ~kFieldKindMask;
    out->texts[0] = call;
  }
  return Err();
}
