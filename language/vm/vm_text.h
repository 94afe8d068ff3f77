// Text routines of the interpreter: windows of a text, repetition,
// searching, items between separators, look-up tables, and the "+" of
// Text and Graphic values (concatenation, the Draw join, metafile merge).
//
// Positions are 0-based here and 1-based in the language.  Results that
// need new bytes are built in the block's string workspace
// (language/vm/vm_workspace.h); the others narrow the value to a window of
// its own bytes.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/scripts/script_value.h"

struct CodeBlock;

// Narrows the text to `count` bytes from `start`, both clamped to the text.
void vm_text_sub(ScriptValue* s, int64_t start, int64_t count);
// n copies of the text in the workspace; beyond 2^31 - 1 bytes, or when the
// workspace cannot grow, "flex2" and an empty text.
Err vm_text_repeat(CodeBlock* block, ScriptValue* s, int32_t n);
// The 1-based position of the first occurrence of the pattern at or after
// the 1-based `start` (clamped; 0x7FFFFFFF: from the first byte), compared
// through the case-fold table unless `exact`; 0 for none.  An empty pattern
// is found at the start.
int32_t vm_text_find(const ScriptValue& text, const ScriptValue& pattern, int32_t start, bool exact);
// Integer null when either text is null, else vm_text_find without exact.
int32_t vm_instr(const ScriptValue& text, const ScriptValue& pattern, int32_t start);

// Items between separators (a null separator is a line feed), compared
// without regard to case.  vm_incount: the number of separators.
// vm_item: `count` items (unset: 1) from the n-th (1-based; unset or below
// 1 gives an empty text), with their inner separators, as a window of the
// text.  vm_itemno: the number of the item where the text `item` is first
// found, Integer null when it is not.
int32_t vm_incount(const ScriptValue& text, const ScriptValue& separator);
void vm_item(ScriptValue* text, int32_t n, int32_t count, const ScriptValue& separator);
int32_t vm_itemno(const ScriptValue& text, const ScriptValue& item, const ScriptValue& separator);

// A look-up table is plain text: lines of TAB-separated fields, the first
// the key.  The table slot becomes the `column`-th field (1 is the key) of
// the first line whose key equals `key` under the table's collation (or
// the key's): a window of the table, or unescaped into the workspace when
// it holds backslashes ("\n" "\N" line feed, "\t" "\T" TAB, "\\").  A table
// that is not plain text, a null key or column, or no such line give a
// null Text.
Err vm_lookup(CodeBlock* block, ScriptValue* table, const ScriptValue& key, int32_t column);

// The "+" of a Text or Graphic left operand with a right one of its type:
// nulls give the other side; links are resolved; a Graphic that is no Draw
// file or metafile stays as it is; metafiles are merged; anything else is
// joined in the workspace, a Draw right operand without its 40-byte header,
// and a Draw result gets its box recomputed over the joined objects.  A
// Draw join whose sides are not sound (shorter than a header, or objects
// that do not walk to the end) is "ErDrawJoin" with the left unchanged.
Err vm_concat(CodeBlock* block, ScriptValue* left, ScriptValue* right);
