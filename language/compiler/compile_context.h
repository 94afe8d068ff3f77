// The state of one compilation, shared by the lexer and the expression,
// statement and SQL compilers: the block being compiled, what names refer
// to, the syntax mode, the local variables and script functions, and the
// lexer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fields/field_type.h"
#include "host/base/error.h"

struct CodeBlock;
struct DatabaseCatalogue;
struct FieldDesc;
struct LexerState;
struct QueryPart;  // a part of a compiled query tree (the query compiler's)
struct TableDesc;

// Syntax modes of formula and SQL text.
enum : int {
  kModeUnset = 0,
  kModeNoContext = 1,  // nothing resolved, nothing re-classified
  kModeStored = 2,     // field names in single quotes, texts in double quotes
  kModeUser = 3,       // texts in single or double quotes, field names bare
  kModeScript = 4,     // like 2, and a bare word must be a constant
  kModeQuery5 = 5,     // set by the query compiler; re-classify nothing
  kModeQuery6 = 6,
};

// One local variable.  The list is newest first; a node's index is the
// previous head's index + 1 (0 for the first), and is the variable's slot
// in the push, store and For instructions.
struct Variable {
  Variable* next = nullptr;
  int32_t index = 0;
  int32_t reserved[2] = {};
  FieldType type = 0;
  char name[32] = {};  // at most 31 characters
};

// Adds a variable at the head of the list; the name is cut to 31 characters.
Err variable_add(Variable** list, std::string_view name, FieldType type, Variable** out);
// The variable of that name (without regard to case), or null.
Variable* variable_find(Variable* list, std::string_view name);
void variables_free(Variable** list);

// Script functions: 16 buckets by the name hash & 15, each a chain of
// function blocks through their `next`.
struct ScriptFunctions {
  CodeBlock* buckets[16] = {};
};
CodeBlock* script_function_find(const ScriptFunctions* table, std::string_view name);
// Links a function block (whose name is set) into its bucket.
void script_function_insert(ScriptFunctions* table, CodeBlock* function);

// Flags of a compilation.
enum : uint32_t {
  // A comparison with the implicit field is repeated for every other field
  // of the table that has the implicit field's type, joined by Or.
  kCompileEveryField = 2,
};

// How deeply expressions, statements and the formulas of referenced fields
// may nest in one compilation: stored texts come from files, and the
// descent must not run out of stack on them.
inline constexpr int kMaxCompileNesting = 256;

struct CompileContext {
  CodeBlock* block = nullptr;                 // the block being compiled
  DatabaseCatalogue* database = nullptr;
  TableDesc* table = nullptr;                 // the table or view field names refer to
  FieldDesc* implicit_field = nullptr;        // the field a search or check formula is about
  FieldType implicit_type = 0;
  uint32_t flags = 0;
  uint32_t default_operator = 4;              // "="
  std::string_view source;                    // the text; stays in place while it is compiled
  int syntax_mode = kModeNoContext;
  bool declaring = false;                     // only declarations, or a method name, being read
  Variable* variables = nullptr;              // local variables
  ScriptFunctions* script_functions = nullptr;        // only when compiling a script
  const ScriptFunctions* global_functions = nullptr;  // the database's script functions
  char context_words[2][12] = {"#", "#"};
  LexerState* lexer = nullptr;
  size_t position = 0;                        // in the source, after the current token
  int nesting = 0;                            // levels entered, nested formula compiles included
  // Set by the query compiler: field names resolve against the tree of the
  // current part (through QueryNameHooks), the statement's root holds the
  // parameters, and select items have their aggregate calls rewritten.
  QueryPart* part = nullptr;
  QueryPart* query_root = nullptr;
  bool aggregate_rewrite = false;
  bool query_option4 = false;                 // the query's option bit 4: search texts match case
  // A search line's text is taken as a value of its field, not as an
  // expression (the query's option "Search with expressions" off).
  bool literal_lines = false;
  // A line typed into a search or update frame: there a word without
  // quotes is always a value, and a field is meant by its quoted name.
  bool frame_line = false;
};

// How names of a query resolve: against the tree of query parts, which the
// query compiler (a layer above this one) owns.  It installs these once at
// start-up; without them a context with a part resolves nothing.
struct QueryNameHooks {
  // The field that the name stands for in the tree of cx->part: an error
  // ("ErField", "ErAmbig") when it stands for none or for several.
  Err (*find_field)(const CompileContext* cx, const char* name, FieldDesc** field_out) = nullptr;
  // Whether the tree of cx->part reads a table of that name.
  bool (*has_table)(const CompileContext* cx, const char* name) = nullptr;
};
QueryNameHooks& query_name_hooks();

// Takes the two context words from the first two blank-separated words of
// `name` (each cut to 11 characters); a missing word is "#".
void compile_context_set_words(CompileContext* context, const char* name);
