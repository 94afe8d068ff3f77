#include "sql/sqlcol_fields.h"

#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "host/messages.h"

Err sqlcol_create_field(TableDesc* list, const FieldDescription& d, const char* name, uint32_t options,
                        FieldDesc** field_out) {
  *field_out = nullptr;
  if (!list) return err_make(0, "flex2");
  // An SQL aggregate query's columns are its SQL text's: a new calculated
  // column cannot be added from outside.
  if (d.kind == kTypeFormula && list->item && (list->item->item_flags() & kItemSqlAggregate)) {
    const char* query = list->item->item_name();
    return err_make(1, "ErSQL12", query ? query : "");
  }
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(list, &f));
  f->type = static_cast<FieldType>(d.kind);
  f->flags = d.flags;
  // Without a name a column is "FieldName_1", "FieldName_2", ... unless the
  // caller asks for it to stay unnamed.
  Err e;
  if (name && *name)
    e = field_set_name_unique(f, name, (options & 1) != 0, true);
  else if (!(options & 1))
    e = field_name_numbered(f, msgs_lookup("FieldName"), 1);
  FlexAnchor* texts[3] = {&f->expression, &f->check, &f->text3};
  for (int i = 0; i < 3 && !e; ++i)
    if (!d.texts[i].empty()) e = flex_set_string(texts[i], d.texts[i].c_str());
  if (e) {
    field_delete(f);
    return e;
  }
  if (f->id == 0 && field_services().next_serial && list->catalogue) f->id = field_services().next_serial(list->catalogue);
  *field_out = f;
  return Err();
}

Err sqlcol_bind_field(TableDesc*, FieldDesc*) { return Err(); }
