// The string workspace: where a run of compiled code builds its texts.
//
// The workspace belongs to the code block that a run was given
// (CodeBlock::workspace, used and allocated byte counts beside it).  Texts
// built during the run (concatenations, conversions, unescaped look-ups)
// are appended to it and values borrow them by anchor and offset, so the
// block may move when it grows.  The interpreter cuts it back to a mark at
// the end of each statement and function; vm_run tidies it after the run
// (language/vm/vm_entries.h).
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "host/base/flex.h"
#include "host/clipboard/pseudo_types.h"
#include "language/compiler/code_block.h"
#include "language/scripts/script_value.h"

// The longest text a run of compiled code may build.
inline constexpr uint64_t kVmMaxText = 0x7FFFFFFF;

// Makes room for `length` bytes at the end of the used part (first rounding
// the used count up to a multiple of 4 when `align`): the block grows to
// used + length + 1024 when it is too small.  Gives the offset of the room;
// the caller writes the bytes there and then calls vm_workspace_commit.
// "flex2" when the block cannot grow (nothing changed).
Err vm_workspace_reserve(CodeBlock* block, uint64_t length, bool align, uint32_t* offset_out);
// The room of the last reserve, `length` bytes of it now written, becomes
// used.
inline void vm_workspace_commit(CodeBlock* block, uint32_t offset, uint32_t length) {
  block->workspace_used = offset + length;
}

// Places `length` bytes at `offset` of `source` (may be the workspace
// itself, and may lie anywhere in it) at the end of the used part and
// points `dest` at them as a text of the file type, keeping dest's type.
// With `release`, what dest owned is freed after the copy (the bytes may
// have been its own).  A source that is the workspace and lies at or below
// the used end stays where it is.  On failure dest becomes an empty text
// and "flex2" is returned.
Err vm_workspace_text(CodeBlock* block, ScriptValue* dest, uint32_t file_type, const FlexAnchor* source,
                      uint32_t offset, uint32_t length, bool release, bool align);

// slot := Text (literal 0, file type &FFF) of a copy of the bytes.
Err vm_set_text(CodeBlock* block, ScriptValue* v, const void* bytes, uint32_t length);

// A text value that borrows gets a block of its own (NUL-terminated).
Err vm_value_own_text(ScriptValue* v);
// Re-stores a text value in the workspace (aligned unless it is a Text),
// releasing what it owned.
Err vm_value_to_workspace(CodeBlock* block, ScriptValue* v);

// For a text value of file type &42F86 (a link: its bytes name a file, or
// library@key): opens what it names through the keyed text cache, keeps
// the open entry in the block's link list until the next run, and makes
// the value borrow the loaded bytes with their file type.  Other values
// are left alone.
// (Only a link is looked at past the test here, which every text pushed
// passes through.)
Err vm_open_link(CodeBlock* block, ScriptValue* v);
inline Err vm_resolve_link(CodeBlock* block, ScriptValue* v) {
  if (!vm_is_text(*v) || v->value.text.content_type != static_cast<uint32_t>(kTypeIndirect)) return {};
  return vm_open_link(block, v);
}

// True when the text value's bytes lie in the block's workspace.
inline bool vm_text_in_workspace(const CodeBlock* block, const ScriptValue& v) {
  return vm_is_text(v) && !v.value.text.owns() && v.value.text.anchor_ref() == &block->workspace;
}
