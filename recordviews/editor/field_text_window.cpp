// The field text window: one editor window on the formula or check of the
// selected frames' fields (see field_text_window.h).
#include "recordviews/editor/field_text_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_hooks.h"
#include "dbwindows/views/document_window.h"
#include "fields/field_desc.h"
#include "fields/field_edit.h"
#include "host/base/flex.h"
#include "host/text/messages.h"
#include "dbwindows/files/open_window.h"
#include "language/compiler/error_list.h"
#include "language/compiler/formula_entry.h"
#include "language/scripts/global_functions.h"
#include "language/compiler/script_compile.h"
#include "language/windows/error_list_window.h"
#include "language/windows/script_editor.h"
#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/mouse_action.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/frames/record_display.h"
#include "sql/statements/sql_text.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/view_kinds.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// One window in the whole program: the editor is a single top-level
// window, like the caret.
FieldTextRecord& record() {
  static FieldTextRecord r;
  return r;
}

bool is_field_kind(int kind) { return kind == kFieldTextCheck || kind == kFieldTextFormula; }

const char* command_of(int kind) {
  switch (kind) {
    case kFieldTextCheck: return "FldChck";
    case kFieldTextScripts: return "EdScripts";
    case kFieldTextScript: return "EdScript";
    default: return "FldDflt";
  }
}

DatabaseCatalogue* catalogue_of(const DocumentWindow* window) {
  return window && window->view && window->view->handle ? window->view->handle->catalogue : nullptr;
}

// Stores the database's own script and compiles it again; the store
// stands even when the new text does not compile (the error list shows
// where, and the error is returned).
Err store_global_scripts(const std::string& text) {
  FieldTextRecord& r = record();
  DatabaseCatalogue* c = catalogue_of(r.window);
  if (!c) {
    record_view_beep();
    return Err();
  }
  const char* t = text.c_str();
  QB_TRY(cat_action_get_set(&c->action, &t, 0));
  cat_mark_changed(c);
  if (c->script && catalogue_services().script_release) catalogue_services().script_release(c->script);
  c->script = nullptr;
  Err marked = layout_object_mark_changed(r.chain);
  const ScriptFunctions* functions = nullptr;
  Err compiled = cat_script_functions(c, &functions);
  return compiled ? compiled : marked;
}

const FlexAnchor& text_anchor(const FieldDesc* field, int kind) {
  return kind == kFieldTextCheck ? field->check : field->expression;
}

// The bound objects that the window edits: selected (or remembered as
// selected while a save runs), in the chain's order.
std::vector<LayoutObject*> edited_objects(WindowRecord* chain, bool remembered) {
  std::vector<LayoutObject*> out;
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next) {
      const bool chosen = remembered ? (o->flags & kObjSavedSelection) != 0 : layout_object_is_selected(o);
      if (chosen && o->field) out.push_back(o);
    }
  return out;
}

// The first object selected (or remembered as selected), or null.
LayoutObject* first_object(WindowRecord* chain, bool remembered) {
  for (WindowRecord* r = chain; r; r = r->next)
    for (LayoutObject* o = r->objects; o; o = o->next)
      if (remembered ? (o->flags & kObjSavedSelection) != 0 : layout_object_is_selected(o)) return o;
  return nullptr;
}

// What an object is called in a title: its field's name, else the start
// of the text it shows.
std::string object_name(const LayoutObject* o) {
  if (!o) return std::string();
  if (o->field && field_name(o->field)) return field_name(o->field);
  if (!o->field_name.empty()) return o->field_name;
  std::string text = o->frame ? o->frame->text : std::string();
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  if (text.size() > 40) text.resize(40);
  return text;
}

// The fields' common text; empty when they differ.
std::string common_text(const std::vector<LayoutObject*>& objects, int kind) {
  std::string text;
  for (size_t i = 0; i < objects.size(); ++i) {
    const FlexAnchor& a = text_anchor(objects[i]->field, kind);
    const std::string t = a.empty() ? std::string() : std::string(a.bytes());
    if (i == 0) {
      text = t;
    } else if (t != text) {
      return std::string();
    }
  }
  return text;
}

// True while the layout the window was opened on is still the one its
// database window shows (a view switch may read the layout afresh).
bool chain_alive() {
  const FieldTextRecord& r = record();
  return r.chain && r.window && dbwin_is_window(r.window) && r.window->view &&
         r.window->view->first_chain == r.chain;
}

std::string title_now() {
  FieldTextRecord& r = record();
  if (!r.editor) return std::string();
  if (!chain_alive()) r.chain = nullptr;
  std::string names;
  for (LayoutObject* o : edited_objects(r.chain, true)) {
    const char* name = field_name(o->field);
    if (!names.empty()) names += ", ";
    names += name ? name : "";
  }
  if (r.kind == kFieldTextScripts) names = r.window ? r.window->title : "";
  if (r.kind == kFieldTextScript) names = object_name(first_object(r.chain, true));
  const std::string token = std::string("Tit") + command_of(r.kind);
  const char* format = msgs_lookup(token.c_str());
  std::vector<char> buffer(std::strlen(format) + names.size() + 8);
  std::snprintf(buffer.data(), buffer.size(), format, names.c_str());
  std::string title = buffer.data();
  if (texteditor_modified(r.editor)) title += " *";
  return title;
}

Err retitle() {
  FieldTextRecord& r = record();
  if (!r.editor) return Err();
  const std::string title = title_now();
  return texteditor_set_title(r.editor, title.c_str());
}

// Whether the text compiles as the kind's formula of the field (a check:
// Boolean, about the field; a formula or default: the field's type), in
// the given syntax.  The error comes back to the caller rather than going
// to the error list: the text is not stored yet.
Err compiles_for(FieldDesc* field, const std::string& text, int kind, int mode, size_t* fault_at = nullptr) {
  FormulaCompile request;
  request.fault_at = fault_at;
  request.table = field->owner;
  request.text = text;
  request.name = field_name(field);
  request.syntax_mode = mode;
  if (kind == kFieldTextCheck) {
    request.implicit_field = field;
    request.wanted = kTypeBoolean;
    request.variant = 1;
  } else {
    request.wanted = field->type;
  }
  return expr_compile_formula(request);
}

// The text to store for the fields: as typed when it compiles in the
// stored syntax (field names in single quotes); else, when it names fields
// bare as a person writes them (Legs > 0), the same text written in the
// stored syntax, when that compiles.  Otherwise the first error: nothing
// is stored, and the window keeps the text.
Err stored_text(const std::vector<LayoutObject*>& objects, int kind, const std::string& typed, std::string* out) {
  *out = typed;
  if (typed.find_first_not_of(" \t\r\n") == std::string::npos) return Err();
  Err first;
  for (LayoutObject* o : objects)
    if (o->field && o->field->owner && !first) first = compiles_for(o->field, typed, kind, kModeStored);
  if (!first.is_error()) return first;
  std::string converted;
  if (text_convert_syntax(typed, &converted, kModeUser, kModeStored)) return first;
  for (LayoutObject* o : objects)
    if (o->field && o->field->owner && compiles_for(o->field, converted, kind, kModeStored)) return first;
  *out = converted;
  return Err();
}

// Writes the text into every remembered field and forgets their compiled
// code, so that the formula compiles (and reports) again when next needed.
Err apply_text(const std::string& typed) {
  FieldTextRecord& r = record();
  if (typed.size() > kFieldTextMax) return err_make(1, "ErBig");
  std::string text;
  QB_TRY(stored_text(edited_objects(r.chain, true), r.kind, typed, &text));
  if (text.size() > kFieldTextMax) return err_make(1, "ErBig");
  FieldEdit edit;
  const uint32_t mask = r.kind == kFieldTextCheck ? kEditCheck : kEditExpression;
  char* into = r.kind == kFieldTextCheck ? edit.check : edit.expression;
  std::memcpy(into, text.data(), text.size());
  into[text.size()] = '\0';
  Err last;
  // The record the window shows.
  RecordCursor* cursor = nullptr;
  if (r.window && r.window->view) dbwin_view_cursor(r.window->view, &cursor).ignore();
  RecordBuffer* shown = cursor ? cursor_record_buffer(cursor) : nullptr;
  for (LayoutObject* o : edited_objects(r.chain, true)) {
    Err e = field_apply_changes(o->field, edit, mask);
    if (e) last = e;
    for (FieldDesc* f = o->field; f; f = f->source) {
      f->result_cache = 0;
      // The value a shown record worked out under the old formula is
      // stale: the next look at it works it out again.
      if (r.kind == kFieldTextFormula && f->type == kTypeFormula && shown && recbuf_slot(shown, f) >= 0) {
        recbuf_set_old(f, shown, false);
        recbuf_set_current(f, shown, false);
        recbuf_invalidate_dependants(f, shown);
      }
      if (field_services().code_list_free) {
        CodeBlock** code = r.kind == kFieldTextCheck ? &f->check_code : &f->code;
        Err freed = field_services().code_list_free(code, Err());
        if (freed) last = freed;
      }
    }
  }
  // The fields are part of the database's definition.
  if (DatabaseCatalogue* c = catalogue_of(r.window)) cat_mark_changed(c);
  Err marked = layout_object_mark_changed(r.chain);
  return last ? last : marked;
}

Err save() {
  FieldTextRecord& r = record();
  if (r.kind == kFieldTextScripts && !chain_alive()) {
    // The scripts belong to the database, not to the layout shown.
    const bool window = r.window && dbwin_is_window(r.window) && r.window->view;
    r.chain = window ? r.window->view->first_chain : nullptr;
    if (!window) r.window = nullptr;
  }
  if (!chain_alive() && r.kind != kFieldTextScripts) {
    // The frames it was opened on are gone: nothing to write into.  The
    // text stays in the window, unsaved (the quiet status keeps it open).
    r.chain = nullptr;
    record_view_beep();
    QB_TRY(texteditor_set_mode(r.editor, 1));
    return Err::status(1);
  }
  // The save writes what the window was opened on, whatever the user
  // selected in the layout since.
  for (WindowRecord* c = r.chain; c; c = c->next)
    for (LayoutObject* o = c->objects; o; o = o->next)
      if (layout_object_is_selected(o) != ((o->flags & kObjSavedSelection) != 0))
        layout_toggle_object(c, o).ignore();
  const std::string text = texteditor_text(r.editor);
  r.busy = true;
  if (r.kind == kFieldTextScripts) {
    Err e = store_global_scripts(text);
    r.busy = false;
    return e;
  }
  if (r.kind == kFieldTextScript) {
    // A new text is compiled afresh at the object's next mouse event.
    LayoutObject* o = first_object(r.chain, true);
    const char* t = text.c_str();
    Err e = o ? action_get_set(&o->actions, &t, 0) : Err();
    if (!e) e = layout_object_mark_changed(r.chain);
    r.busy = false;
    return e;
  }
  Err e = apply_text(text);
  r.busy = false;
  if (e) {
    // The editor cleared its modified flag before asking to save: the text
    // is still unsaved.
    texteditor_set_mode(r.editor, 1).ignore();
    return e;
  }
  return Err();
}

// Test: the text compiled as it would be for the script or the fields,
// nothing stored; the box tells the first error and its place, or that it
// compiled.  A formula typed with bare field names is tried written in the
// stored syntax too, as a save does, and its error told at the typed word.
Err test_text() {
  FieldTextRecord& r = record();
  const std::string text = texteditor_text(r.editor);
  size_t at = 0;
  Err e;
  if (r.kind == kFieldTextScripts || r.kind == kFieldTextScript) {
    ScriptSource source;
    source.text = text;
    source.fault_at = &at;
    source.name = r.kind == kFieldTextScripts ? "Database" : "";
    if (r.kind == kFieldTextScripts) {
      source.database = catalogue_of(r.window);
    } else if (chain_alive() && r.chain) {
      WindowRecord* head = r.chain->head ? r.chain->head : r.chain;
      source.database = head->database;
      source.table = head->fields;
      // An object's script calls the database's Functions and Subs.
      cat_script_functions(source.database, &source.global_functions).ignore();
    }
    Script script;
    e = script_free(&script, script_compile(&script, source));
  } else {
    FieldDesc* field = nullptr;
    if (chain_alive())
      for (LayoutObject* o : edited_objects(r.chain, true))
        if (o->field && o->field->owner && !field) field = o->field;
    if (!field) {
      record_view_beep();
      return Err();
    }
    e = compiles_for(field, text, r.kind, kModeStored, &at);
    std::string converted;
    SyntaxOffsets offsets;
    size_t converted_at = 0;
    if (e.is_error() && !text_convert_syntax_mapped(text, &converted, kModeUser, kModeStored, &offsets, &converted_at)) {
      e = compiles_for(field, converted, r.kind, kModeStored, &converted_at);
      at = text_source_offset(offsets, converted_at);
    }
  }
  return texteditor_show_test(r.editor, e, at);
}

Err close_editor() {
  FieldTextRecord& r = record();
  TextEditor* editor = r.editor;
  r.editor = nullptr;
  return editor ? texteditor_close(editor) : Err();
}

Err owner(TextEditor*, void*, int code, int, char* token, size_t size) {
  switch (code) {
    case kEdSave:
      return save();
    case kEdClose:
      return close_editor();
    case kEdModified:
      return retitle();
    case kEdAskToken:
      std::snprintf(token, size, "%s", fieldtext_save_question());
      return Err();
    case kEdToolButton:
      return test_text();
    default:
      return Err();
  }
}

Err refuse() {
  record_view_beep();
  return Err();
}

}  // namespace

const FieldTextRecord& fieldtext_record() { return record(); }

Err fieldtext_open_kind(DocumentWindow* window, int kind) {
  if (!window || !window->view || !window->view->first_chain) return refuse();
  if (!is_field_kind(kind) && kind != kFieldTextScripts && kind != kFieldTextScript) return refuse();
  WindowRecord* chain = window->view->first_chain;
  std::string text;
  if (kind == kFieldTextScript) {
    LayoutObject* o = first_object(chain, false);
    if (!o) return refuse();
    const char* t = "";
    QB_TRY(action_get_set(&o->actions, &t, 2));
    text = t ? t : "";
  } else if (kind == kFieldTextScripts) {
    DatabaseCatalogue* c = catalogue_of(window);
    if (!c) return refuse();
    text = cat_database_script(c);
  } else {
    const std::vector<LayoutObject*> objects = edited_objects(chain, false);
    if (objects.empty()) return refuse();
    text = common_text(objects, kind);
  }

  Err pending = close_editor();
  FieldTextRecord& r = record();
  const uint32_t kept = r.options & (kFtOneFormula | kFtReferences);
  r = FieldTextRecord();
  r.kind = kind;
  r.window = window;
  r.chain = chain;
  r.options = kept | (kind == kFieldTextFormula ? uint32_t(kFtShowFormula) : 0u) |
              (kind == kFieldTextCheck ? uint32_t(kFtShowCheck) : 0u);
  layout_save_selection(chain);

  TextEditor* editor = nullptr;
  Err e = texteditor_create(text.data(), text.size(), "", nullptr, owner, nullptr, &editor);
  if (e) return e;
  r.editor = editor;
  e = retitle();
  if (!e) e = editor_select_between(editor, 0, 0);
  if (e) {
    close_editor().ignore();
    return e;
  }
  return pending;
}

namespace {

// The database window showing the field's database, or null.
DocumentWindow* window_of(const FieldDesc* field) {
  if (!field || !field->owner || field->id == 0) return nullptr;
  const TableDesc* table = field->owner->head ? field->owner->head : field->owner;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next)
    if (w->view && w->view->handle && w->view->handle->catalogue == table->catalogue) return w;
  return nullptr;
}

}  // namespace

Err fieldtext_open(FieldDesc* field, bool check, size_t start, size_t end) {
  QB_TRY(fieldtext_close_for(nullptr, Err()));
  record().options = 0;
  DocumentWindow* window = window_of(field);
  if (!window) return refuse();
  // Frames are edited in the record view: a list or other view switches.
  if (window->view_kind != kViewRecord) {
    QB_TRY(dbwin_switch_show(window, kViewRecord));
    if (!dbwin_is_window(window) || !window->view) return refuse();
  }
  WindowRecord* chain = window->view->first_chain;
  LayoutObject* object = chain ? frames_find_by_field_id(chain, field->id) : nullptr;
  if (!object) return refuse();
  QB_TRY(layout_clear_selection(chain));
  QB_TRY(layout_toggle_object(chain, object));
  QB_TRY(fieldtext_open_kind(window, check ? kFieldTextCheck : kFieldTextFormula));
  if (!record().editor) return Err();
  return editor_select_between(record().editor, start, end);
}

namespace {

// Where a faulty script lives: a database's own scripts (the key is its
// catalogue) or a layout object's script (the key is its action), in a
// database window that shows it.
struct ScriptHome {
  DocumentWindow* window = nullptr;
  WindowRecord* chain = nullptr;  // the record holding the object
  LayoutObject* object = nullptr;  // null: the database's scripts
};

bool find_script_home(const void* key, ScriptHome* home) {
  if (!key) return false;
  for (DocumentWindow* w = dbwin_first(); w; w = w->next) {
    if (!w->view) continue;
    if (catalogue_of(w) == key) {
      home->window = w;
      return true;
    }
    // An object inside a portal has a script too.
    for (LayoutObject* o = objlist_first(w->view->first_chain); o; o = objlist_next(o))
      if (o->actions && o->actions == key) {
        *home = ScriptHome{w, o->owner, o};
        return true;
      }
  }
  return false;
}

// Opens the script's editor and selects the faulty text.
Err open_script_error(const ErrorListRecord& entry) {
  ScriptHome home;
  if (!find_script_home(entry.key ? entry.key : entry.object, &home)) return refuse();
  if (home.object) {
    // The object's script window edits the first selected object: the
    // faulty one is selected alone.
    WindowRecord* chain = home.window->view->first_chain;
    QB_TRY(layout_clear_selection(chain));
    QB_TRY(layout_toggle_object(home.chain, home.object));
  }
  QB_TRY(fieldtext_open_kind(home.window, home.object ? kFieldTextScript : kFieldTextScripts));
  if (!record().editor) return Err();
  return editor_select_between(record().editor, entry.start, entry.end);
}

}  // namespace

Err fieldtext_open_error(const ErrorListRecord& entry) {
  if (entry.kind == kErrListScript) return open_script_error(entry);
  auto* field = static_cast<FieldDesc*>(const_cast<void*>(entry.object));
  if (entry.kind != kErrListFieldFormula || !window_of(field)) return texteditor_open_error(entry);
  return fieldtext_open(field, entry.variant == 1, entry.start, entry.end);
}

Err fieldtext_close_for(DocumentWindow* window, Err pending) {
  const FieldTextRecord& r = record();
  if (!r.editor || (window && r.window != window)) return pending;
  Err e = close_editor();
  return pending ? pending : e;
}

std::string fieldtext_title() { return title_now(); }

const char* fieldtext_save_question() {
  const FieldTextRecord& r = record();
  if (!r.editor) return "";
  switch (r.kind) {
    case kFieldTextCheck: return "EsvFldChck";
    case kFieldTextScripts: return "EsvEdScripts";
    case kFieldTextScript: return "EsvEdScript";
    default: return "EsvFldDflt";
  }
}

bool fieldtext_ticked(const char* entry) {
  const uint32_t o = record().options;
  if (std::strcmp(entry, "EdForm") == 0) return o & kFtShowFormula;
  if (std::strcmp(entry, "EdCheck") == 0) return o & kFtShowCheck;
  if (std::strcmp(entry, "EdValues") == 0) return o & kFtShowValues;
  if (std::strcmp(entry, "EdOne") == 0) return o & kFtOneFormula;
  if (std::strcmp(entry, "EdAll") == 0) return !(o & kFtOneFormula);
  if (std::strcmp(entry, "EdRefs") == 0) return o & kFtReferences;
  return false;
}

void fieldtext_option_chosen(const char* entry) {
  uint32_t& o = record().options;
  if (std::strcmp(entry, "EdForm") == 0) o ^= kFtShowFormula;
  else if (std::strcmp(entry, "EdCheck") == 0) o ^= kFtShowCheck;
  else if (std::strcmp(entry, "EdValues") == 0) o ^= kFtShowValues;
  else if (std::strcmp(entry, "EdOne") == 0) o = (o | kFtOneFormula) & ~kFtReferences;
  else if (std::strcmp(entry, "EdAll") == 0) o &= ~(kFtOneFormula | kFtReferences);
  else if (std::strcmp(entry, "EdRefs") == 0) o |= kFtReferences;
}

}  // namespace qb::recordviews
