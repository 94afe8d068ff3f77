/*
 * Keeps the name tables of a compilation: local variables in a linked list, script functions in
 * hashed chains, both compared without regard to case and searched newest first. It also holds the
 * one set of query name hooks and fills a context's two context words.
 */
#include "language/compiler/compile_context.h"

#include <cstring>
#include <new>

#include "language/compiler/code_block.h"
#include "host/files/riscos_names.h"
#include "language/keywords/keywords.h"

namespace {

std::string_view block_name(const CodeBlock* block) {
  return block->name.empty() ? std::string_view() : std::string_view(block->name.bytes());
}

}  // namespace

// No check for duplicates: a second variable of the same name hides the older one, as the search
// starts at the head. A name of 40 characters keeps 31 and the terminator.
Err variable_add(Variable** list, std::string_view name, FieldType type, Variable** out) {
  auto* v = new (std::nothrow) Variable;
  if (v == nullptr) return err_make(0, "flex2");
  size_t n = name.size() < sizeof v->name ? name.size() : sizeof v->name - 1;
  std::memcpy(v->name, name.data(), n);
  v->name[n] = '\0';
  v->type = type;
  v->index = *list ? (*list)->index + 1 : 0;
  v->next = *list;
  *list = v;
  if (out) *out = v;
  return {};
}

Variable* variable_find(Variable* list, std::string_view name) {
  for (Variable* v = list; v; v = v->next)
    if (names_equal_nocase(v->name, name)) return v;
  return nullptr;
}

// Leaves *list null, so a second call does nothing.
void variables_free(Variable** list) {
  while (Variable* v = *list) {
    *list = v->next;
    delete v;
  }
}

// Functions are kept in 16 buckets by the name hash & 15.
static int bucket_of(std::string_view name) { return name_hash8_nocase(std::string(name).c_str()) & 15; }

CodeBlock* script_function_find(const ScriptFunctions* table, std::string_view name) {
  if (table == nullptr) return nullptr;
  for (CodeBlock* f = table->buckets[bucket_of(name)]; f; f = f->next)
    if (names_equal_nocase(block_name(f), name)) return f;
  return nullptr;
}

// Uses the block's own `next`, so a function can be in one chain at a time, and renaming it
// afterwards could leave it in the wrong bucket.
void script_function_insert(ScriptFunctions* table, CodeBlock* function) {
  CodeBlock** bucket = &table->buckets[bucket_of(block_name(function))];
  function->next = *bucket;
  *bucket = function;
}

QueryNameHooks& query_name_hooks() {
  // One shared instance with null hooks at first; callers install theirs through the returned
  // reference.
  static QueryNameHooks hooks;
  return hooks;
}

// "Stock  by area" gives "Stock" and "by"; null or blank text leaves both as "#".
void compile_context_set_words(CompileContext* context, const char* name) {
  for (auto& word : context->context_words) std::strcpy(word, "#");
  const char* p = name ? name : "";
  for (auto& word : context->context_words) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ') ++n;
    size_t keep = n < sizeof word ? n : sizeof word - 1;
    std::memcpy(word, p, keep);
    word[keep] = '\0';
    // Skips the full word, so the cut tail of a long one is not read as the second word.
    p += n;
  }
}
