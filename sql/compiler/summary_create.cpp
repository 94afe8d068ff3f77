/*
 * Adds a summary field to a field list by way of a formula text. summary_create_field gets the
 * text from summary_expression, has sqlcol_create_field make the field from it, then settles its
 * kind bits and format. summary_value_type stands apart and gives the type that a summary yields.
 */
#include "sql/compiler/summary_create.h"

#include <cstdio>

#include "sql/symbols/sqlcol_fields.h"
#include "sql/compiler/summary_expr.h"

FieldType summary_value_type(int kind, FieldType result_type) {
  if (kind == kKindCount) return kTypeInteger;
  if (kind == kKindSum && result_type == kTypeBoolean) return kTypeInteger;
  return result_type;
}

Err summary_expression(CatalogueItem* item, const FieldDesc* summarised, uint32_t kind_flags, std::string* out) {
  out->clear();
  // An expression that fails to compile, or holds no aggregate, is no error: control falls through
  // and the field is summarised by its qualified name.
  if (!summarised->expression.empty()) {
    SummaryScan scan;
    const char* text = summarised->expression.bytes();
    // A field that is an aggregate already is summarised as it stands.
    if (!summary_compile_expr(item, summarised, text, false, nullptr, &scan) && scan.aggregate != 0) {
      *out = text;
      return Err();
    }
  }
  char qualified[256];
  field_qualified_name(summarised, qualified, sizeof qualified);
  FieldDesc* base = const_cast<FieldDesc*>(summarised);
  char expression[1024];
  std::snprintf(expression, sizeof expression, "%s('%s')", summary_function_name(kind_flags, field_value_type(base)),
                qualified);
  *out = expression;
  return Err();
}

Err summary_create_field(TableDesc* list, FieldDesc* summarised, uint32_t kind_flags, const DisplayFormat* format,
                         FieldDesc** field_out) {
  *field_out = nullptr;
  if (!list || !summarised) return err_make(0, "flex2");
  FieldDescription d;
  d.kind = kTypeFormula;
  QB_TRY(summary_expression(nullptr, summarised, kind_flags, &d.texts[0]));
  FieldDesc* f = nullptr;
  QB_TRY(sqlcol_create_field(list, d, "Summary", 0, &f));
  // The aggregate call is already in the formula text, so the field keeps no kind bits.
  f->flags &= ~kFieldKindMask;
  f->format = format ? *format : summarised->format;
  *field_out = f;
  return Err();
}
