// Any text compiles, as a formula, a condition or a script in syntax mode
// 2, 3 or 4 against a small table of every field type (formula fields
// among them, one of which refers to itself), or fails with an error; what
// compiles walks with the length rule to exactly its end, and an expression
// lists back as text (or, beyond the listing's 64 items, says so).
//
// The first byte chooses: bits 0-1 the mode (2, 3, 4), bits 2-3 the kind
// (0 formula, 1 condition, 2 script), bits 4-7 the condition's field and
// whether its comparison covers every field of the type.  No file is read
// while fuzzing: a File literal meets a file system that has none.
#include <cstdint>
#include <string>

#include "fuzz_table.h"
#include "language/compiler/code_listing.h"
#include "language/compiler/formula_entry.h"
#include "language/compiler/script_compile.h"

namespace {

// Every instruction has its length, and the walk ends exactly at the end
// (classes 28 and 29, outside the rule, only occur in scripts and are one
// word).
void check_walk(const CodeBlock* b, bool script) {
  uint32_t offset = 0;
  while (offset < b->code_length) {
    uint32_t words = 0;
    int effect = 0;
    if (!code_instr_arity(b, offset, &words, &effect)) {
      const uint32_t cls = instr_class(code_word_at(b, offset));
      if (!script || (cls != ic::kTry && cls != ic::kMethod29)) __builtin_trap();
      words = 1;
    }
    offset += words * 4;
  }
  if (offset != b->code_length) __builtin_trap();
}

void check_listing(const CodeBlock* b, const TableDesc* table, int mode) {
  FlexAnchor text;
  uint32_t length = 0;
  Err e = code_list_chain(b, &text, mode, table, &length);
  if (e && std::string(e.text()) != "Internal error: Could not disassemble search expression") __builtin_trap();
  flex_free(&text).ignore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzTable fixture;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  // A copy, so that a read past the end of the text is caught.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int mode = 2 + (control & 3) % 3;
  const int kind = ((control >> 2) & 3) % 3;
  fixture.forget_formulas();

  if (kind == 2) {
    Script script;
    ScriptSource source;
    source.text = text;
    source.name = "Fuzz";
    source.table = fixture.table;
    if (!script_compile(&script, source)) {
      for (const CodeBlock* b = script.sections; b; b = b->next) check_walk(b, true);
      for (const CodeBlock* bucket : script.functions.buckets)
        for (const CodeBlock* f = bucket; f; f = f->next) check_walk(f, true);
    }
    script_free(&script, Err()).ignore();
    return 0;
  }
  CodeBlock* block = nullptr;
  FormulaCompile request;
  request.table = fixture.table;
  request.text = text;
  request.block = &block;
  request.syntax_mode = mode;
  if (kind == 1) {
    request.implicit_field = fixture.field((control >> 4) & 7);
    request.wanted = kTypeBoolean;
    if (control & 0x80) request.flags = kCompileEveryField;
  }
  Err e = expr_compile_formula(request);
  if (e && block) __builtin_trap();  // a failed compile keeps no block
  if (block) {
    check_walk(block, false);
    check_listing(block, fixture.table, mode == kModeUser ? kModeUser : kModeStored);
  }
  code_list_free(&block, Err()).ignore();
  return 0;
}
