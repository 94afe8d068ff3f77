#include "language/vm/vm_entries.h"

#include <cstring>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/quick_formula.h"

namespace {

// A workspace this much larger than the text it keeps is cut down.
constexpr uint32_t kWorkspaceSlack = 16384;
// A workspace no larger than this that nothing borrows after a run is kept,
// emptied, for the block's next run: a formula that builds texts on the
// way to a number (Len, Instr of joined parts) is worked out for every
// record, and would otherwise allocate and free it each time.
constexpr uint32_t kKeptWorkspace = 4096;

bool in_workspace(const CodeBlock* block, FieldType type, const TypedValue& v) {
  return field_type_is_text_form(type) && !v.text.owns() && v.text.anchor_ref() == &block->workspace;
}

void free_workspace(CodeBlock* block) {
  flex_free(&block->workspace).ignore();
  block->workspace_used = block->workspace_size = 0;
}

Err wrap_for_field(const Err& e, const FieldDesc* field) {
  if (!field || !e.is_error() || std::strlen(e.text()) >= 128) return e;
  const char* name = field_name(field);
  return err_make(e.number(), "ErFi", name ? name : "", e.text());
}

}  // namespace

Err vm_run(CodeBlock* block, ScriptContext* context, FieldDesc* field, RecordBuffer* record, int which,
           FieldType* type_out, TypedValue* value_out) {
  FieldType type = kTypeText;
  Err e = search_evaluate2(block, context, field, record, which, &type, value_out);
  if (type_out) *type_out = type;
  if (!block) return e;
  if (!e && value_out && in_workspace(block, type, *value_out)) {
    const uint32_t length = static_cast<uint32_t>(value_out->text.length);
    if (block->workspace_size > length + kWorkspaceSlack) {
      std::memmove(block->workspace.bytes(), block->workspace.bytes() + value_out->text.offset, length);
      if (!flex_realloc(length + 1, &block->workspace)) block->workspace_size = length + 1;
      value_out->text.offset = 0;
      block->workspace_used = length;
    }
  } else if (!e && !block->workspace.empty() && flex_size(&block->workspace) <= kKeptWorkspace) {
    block->workspace_used = 0;
  } else {
    free_workspace(block);
  }
  block->workspace_size = static_cast<uint32_t>(flex_size(&block->workspace));
  return e;
}

Err expr_evaluate_field(CodeBlock* code, FieldDesc* field, RecordBuffer* record, int which, FieldType* type_out,
                        TypedValue* value_out) {
  // A formula with a plan goes without the interpreter, leaving what a
  // run leaves: the result in the destination (a text in its own block,
  // reused when it holds it) and the workspace let go.  (A run with links
  // of the last run to release, or for no field, which may poll, is the
  // interpreter's.)
  FieldType quick_type;
  if (code && field && code->link_count == 0 && quick_formula_run(code, record, which, &quick_type, value_out)) {
    if (!code->workspace.empty()) free_workspace(code);
    code->workspace_size = 0;
    if (type_out) *type_out = quick_type;
    return {};
  }
  // A block the destination holds becomes the workspace, so that a text
  // result is built where it will stay.
  if (code && value_out->text.owns() && !value_out->text.own_anchor()->empty() && code->workspace.empty()) {
    flex_move(&code->workspace, value_out->text.own_anchor());
    code->workspace_used = 0;
    code->workspace_size = static_cast<uint32_t>(flex_size(&code->workspace));
  }
  value_free_text(value_out, Err()).ignore();
  TypedValue result;
  FieldType type = kTypeText;
  Err e = vm_run(code, nullptr, field, record, which, &type, &result);
  if (type_out) *type_out = type;
  value_init_text(value_out);
  if (e) return wrap_for_field(e, field);
  if (!field_type_is_text_form(type)) {
    // A number as its type holds it (the whole value would wait for the
    // narrower store that made it).
    if (type == kTypeInteger || type == kTypeBoolean)
      value_out->word = result.word;
    else if (type == kTypeReal)
      value_out->real = result.real;
    else
      std::memcpy(static_cast<void*>(value_out), static_cast<const void*>(&result), sizeof result);
    return {};
  }
  if (result.text.owns()) {
    std::memcpy(static_cast<void*>(value_out), static_cast<const void*>(&result), sizeof result);
    return {};
  }
  if (code && in_workspace(code, type, result)) {
    // The workspace passes to the destination as it is, a NUL after the text.
    const uint32_t end = result.text.offset + static_cast<uint32_t>(result.text.length);
    if (end >= code->workspace_size) QB_TRY(flex_extend(&code->workspace, static_cast<long>(end) + 1));
    code->workspace.bytes()[end] = '\0';
    flex_move(value_out->text.own_anchor(), &code->workspace);
    value_out->text.offset = result.text.offset;
    value_out->text.length = result.text.length;
    value_out->text.content_type = result.text.content_type;
    code->workspace_used = code->workspace_size = 0;
    return {};
  }
  return value_copy_text(value_out, &result);
}

Err expr_evaluate_as_type(CodeBlock* chain, RecordBuffer* record, int which, int* all_true) {
  for (CodeBlock* block = chain; block; block = block->next) {
    if (block->code_length == 0) continue;
    FieldType type = 0;
    TypedValue result;
    QB_TRY(vm_run(block, nullptr, nullptr, record, which, &type, &result));
    if (type != kTypeBoolean) {
      value_release(type, &result, Err()).ignore();
      return err_make(1, "ErExprType", field_type_name(type), field_type_name(kTypeBoolean));
    }
    if (result.word != 1) {
      *all_true = 0;
      return {};
    }
  }
  *all_true = 1;
  return {};
}

Err vm_run_event(CodeBlock* chain, ScriptContext* context, RecordBuffer* record, int* handled) {
  uint32_t events = context ? context->events : 0;
  for (int attempt = 0; attempt < 2 && events; ++attempt) {
    for (CodeBlock* block = chain; block; block = block->next) {
      if (!(block->event_mask & events)) continue;
      *handled = 1;
      return vm_run(block, context, nullptr, record, 0, nullptr, nullptr);
    }
    uint32_t single = 0;
    if (events & 1) single |= 256;
    if (events & 4) single |= 1024;
    events = single;
  }
  return {};
}
