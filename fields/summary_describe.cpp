#include "fields/summary_describe.h"

#include "fields/field_desc.h"

Err summary_describe(const FieldDesc* field, FieldDescription* out) {
  *out = FieldDescription();
  if (!field) return Err();
  out->kind = static_cast<uint32_t>(field->type);
  out->flags = field->flags;
  const FlexAnchor* texts[3] = {&field->expression, &field->check, &field->text3};
  for (int i = 0; i < 3; ++i)
    if (!texts[i]->empty()) out->texts[i] = texts[i]->bytes();
  return Err();
}
