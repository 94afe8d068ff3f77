/*
 * Builds and places texts in a code block's workspace and makes values borrow them by anchor and
 * offset. An append runs in three steps that must stay in order: reserve room, write the bytes at
 * the offset given, then commit, which moves the used end past them. A reserve may move the block,
 * so addresses are taken from the anchor after it and not before. Values that own their text are
 * released only when their bytes are no longer needed.
 */
#include "language/vm/vm_workspace.h"

#include <cstring>

#include "host/files/keytext.h"
#include "host/clipboard/pseudo_types.h"

namespace {

// Texts of the workspace never pass 2^31 - 1 bytes: a value's length is a
// signed word.
constexpr uint64_t kGrowth = 1024;

void set_text(ScriptValue* dest, FlexAnchor* anchor, uint32_t offset, uint32_t length, uint32_t file_type) {
  value_borrow_bytes(&dest->value, anchor, offset, static_cast<int32_t>(length), file_type);
}

}  // namespace

Err vm_workspace_reserve(CodeBlock* block, uint64_t length, bool align, uint32_t* offset_out) {
  uint64_t used = block->workspace_used;
  // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
  if (align) used = (used + 3) & ~uint64_t{3};
  // The length is tested by itself first, so that a huge value cannot wrap the 64-bit sum. The
  // spare 1024 bytes count towards the limit, which keeps the new size within a signed word.
  if (length > kVmMaxText || used + length + kGrowth > kVmMaxText) return err_make(0, "flex2");
  // An exact fit grows too, so at least one byte stays free behind the text: with 100 used, 50
  // wanted and a size of 150, the block grows to 1174.
  if (used + length >= block->workspace_size) {
    const uint64_t size = used + length + kGrowth;
    QB_TRY(flex_extend(&block->workspace, static_cast<long>(size)));
    block->workspace_size = static_cast<uint32_t>(size);
  }
  // Alignment padding is part of the used area from now on.
  block->workspace_used = static_cast<uint32_t>(used);
  *offset_out = static_cast<uint32_t>(used);
  return {};
}

Err vm_workspace_text(CodeBlock* block, ScriptValue* dest, uint32_t file_type, const FlexAnchor* source,
                      uint32_t offset, uint32_t length, bool release, bool align) {
  FlexAnchor* const ws = &block->workspace;
  // The sum is made in 64 bits because offset + length could wrap in 32 and seem to lie inside the
  // used part.
  if (source == ws && (!align || offset % 4 == 0) && uint64_t{offset} + length <= block->workspace_used) {
    // Already in the used part: no copy.
    if (release && vm_is_text(*dest) && dest->value.text.owns()) value_free_text(&dest->value, Err()).ignore();
    set_text(dest, ws, offset, length, file_type);
    return {};
  }
  uint32_t at = 0;
  if (Err e = vm_workspace_reserve(block, length, align, &at)) {
    if (release && vm_is_text(*dest) && dest->value.text.owns()) value_free_text(&dest->value, Err()).ignore();
    // The slot is left as a valid empty text, so a caller that passes the error on can still
    // release it.
    value_init_text(&dest->value);
    dest->value.text.content_type = file_type;
    return e;
  }
  if (length > 0 && source != nullptr)
    std::memmove(ws->bytes() + at, source->bytes() + offset, length);  // the source may be the workspace
  vm_workspace_commit(block, at, length);
  if (release && vm_is_text(*dest) && dest->value.text.owns()) value_free_text(&dest->value, Err()).ignore();
  set_text(dest, ws, at, length, file_type);
  return {};
}

Err vm_set_text(CodeBlock* block, ScriptValue* v, const void* bytes, uint32_t length) {
  uint32_t at = 0;
  v->type = kTypeText;
  v->literal = 0;
  // The slot becomes an empty Text before the reserve can fail. Whatever it owned is not freed
  // here, so the caller must have released it already.
  value_init_text(&v->value);
  v->value.text.content_type = kContentText;
  QB_TRY(vm_workspace_reserve(block, length, false, &at));
  // The bytes must not lie in this workspace, since the reserve above may have moved the block
  // away from under the pointer.
  if (length) std::memcpy(block->workspace.bytes() + at, bytes, length);
  vm_workspace_commit(block, at, length);
  set_text(v, &block->workspace, at, length, kContentText);
  return {};
}

Err vm_value_own_text(ScriptValue* v) {
  if (!vm_is_text(*v) || v->value.text.owns()) return {};
  return value_copy_text(&v->value, &v->value);
}

Err vm_value_to_workspace(CodeBlock* block, ScriptValue* v) {
  if (!vm_is_text(*v)) return {};
  const TextValue& t = v->value.text;
  return vm_workspace_text(block, v, t.content_type, t.anchor_ref(), t.offset, static_cast<uint32_t>(t.length),
                           true, v->type != kTypeText);
}

Err vm_open_link(CodeBlock* block, ScriptValue* v) {
  char name[256];
  vm_text_cstr(*v, name, sizeof name);
  int type = 0;
  FlexAnchor* anchor = nullptr;
  uint32_t length = 0;
  KeytextEntry* entry = nullptr;
  QB_TRY(keytext_open(name, &type, &anchor, &length, &entry));
  QB_TRY(code_add_link(block, entry));
  if (v->value.text.owns()) value_free_text(&v->value, Err()).ignore();
  // The value is changed only after both the open and the link entry succeeded; until then it
  // still holds the name.
  set_text(v, anchor, 0, length, static_cast<uint32_t>(type));
  return {};
}
