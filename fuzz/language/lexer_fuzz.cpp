// Any text, in any syntax mode, tokenises to the end or to an error: every
// token advances the position, and nothing reads outside the text.
#include <cstdint>
#include <string>

#include "language/compiler/code_block.h"
#include "language/keywords/keywords.h"
#include "language/compiler/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  // Copy so that a read past the end of the text is caught.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  CompileContext context;
  context.syntax_mode = control & 7;
  context.source = text;
  ScriptFunctions functions;
  CodeBlock* function = nullptr;
  if (code_block_new(nullptr, kBlockFunction, nullptr, &function)) return 0;
  if (flex_strdup("Twice", &function->name)) {
    code_block_delete(function);
    return 0;
  }
  function->is_function = 1;
  script_function_insert(&functions, function);
  if (control & 8) context.script_functions = &functions;
  compile_context_set_words(&context, (control & 16) ? "Ctx Word" : nullptr);

  LexerState lexer;
  lexer_init(&lexer, &context);
  Variable* v = nullptr;
  (void)variable_add(&context.variables, "x", 3, &v);
  (void)variable_add(&context.variables, "rs", 34, &v);
  context.declaring = (control & 32) != 0;

  size_t position = 0;
  for (size_t guard = 0; guard <= text.size() + 1; ++guard) {
    size_t before = position;
    Err e = lex_next_token(&position, &lexer);
    if (e || lexer.token_class == tok::kEnd) break;
    if (position <= before || position > text.size()) __builtin_trap();
    if (lexer.token_class == tok::kBareWord && lexer.text_length > text.size()) __builtin_trap();
    if (control & 64) {
      bool follows = false;
      Err m = lex_method_call(&position, &lexer, 33, &follows);
      if (m) break;
    }
  }
  lexer_free(&lexer, Err()).ignore();
  code_block_delete(function);
  return 0;
}
