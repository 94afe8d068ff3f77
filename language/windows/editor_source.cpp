// What the error list opens: an editor on the faulty formula of a field,
// the faulty part selected.  Saving writes the text back as the field's
// formula (or check) and forgets its compiled result type, so that the
// formula compiles again (and reports again) when it is next needed.
// Scripts are opened by the script windows, which keep their texts.
#include <cstring>

#include "fields/field_desc.h"
#include "host/base/flex.h"
#include "language/compiler/error_list.h"
#include "language/windows/error_list_window.h"
#include "language/windows/script_editor.h"

namespace {

struct FormulaSource {
  FieldDesc* field = nullptr;
  int variant = 0;
};

FlexAnchor* formula_anchor(FieldDesc* f, int variant) { return variant == 1 ? &f->check : &f->expression; }

Err formula_owner(TextEditor* editor, void* context, int code, int, char* token, size_t size) {
  auto* source = static_cast<FormulaSource*>(context);
  switch (code) {
    case kEdSave: {
      const std::string& text = texteditor_text(editor);
      QB_TRY(flex_set_string(formula_anchor(source->field, source->variant), text.c_str()));
      source->field->result_cache = 0;
      return Err();
    }
    case kEdClose: {
      Err r = texteditor_close(editor);
      delete source;
      return r;
    }
    case kEdAskToken:
      std::snprintf(token, size, "EdSaveQ");
      return Err();
    default:
      return Err();
  }
}

}  // namespace

Err texteditor_open_error(const ErrorListRecord& record) {
  if (record.kind != kErrListFieldFormula || !record.object) return Err();
  auto* field = static_cast<FieldDesc*>(const_cast<void*>(record.object));
  const FlexAnchor* anchor = formula_anchor(field, record.variant);
  const char* text = anchor->empty() ? "" : anchor->bytes();
  char title[64];
  field_qualified_name(field, title, sizeof title);
  auto* source = new (std::nothrow) FormulaSource{field, record.variant};
  if (!source) return err_make(1, "flex2");
  TextEditor* editor = nullptr;
  Err r = texteditor_create(text, std::strlen(text), title, nullptr, formula_owner, source, &editor);
  if (r) {
    delete source;
    return r;
  }
  return editor_select_between(editor, record.start, record.end);
}
