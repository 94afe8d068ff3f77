#include "recordsets/results/result_builder.h"

namespace result_build {

// Runs a chain of conditions over the row.
Err Builder::run_conditions(const CodeBlock* chain, const Row& row, bool* holds) {
  QB_TRY(open_eval());
  eval_state->row = &row;
  int all = 0;
  Err e = expr_evaluate_as_type(const_cast<CodeBlock*>(chain), cursor_record_buffer(eval), 0, &all);
  eval_state->row = nullptr;
  *holds = all != 0;
  return e;
}

const plan::SimpleCompare* Builder::simple_compare(const CodeBlock* block) {
  auto found = simple_compares.find(block);
  if (found == simple_compares.end()) {
    auto sc = std::make_unique<plan::SimpleCompare>();
    if (!plan::read_simple_compare(block, sc.get())) sc.reset();
    found = simple_compares.emplace(block, std::move(sc)).first;
  }
  return found->second.get();
}

// One condition block as a simple comparison over the row; *simple false
// when the block is not one this can compare (the language runs it).
Err Builder::compare_holds(const CodeBlock* block, const Row& row, bool* simple, bool* holds) {
  *simple = false;
  const plan::SimpleCompare* read = simple_compare(block);
  if (!read) return Err();
  const plan::SimpleCompare& sc = *read;
  if (!sc.left || sc.op == kOpLike) return Err();
  // A comparison with the Null literal holds by its own rules (a null
  // field equals it; every other value sorts before it): the language
  // decides it.
  if (!sc.right && value_is_null(sc.value_type, sc.value)) return Err();
  int32_t lt = 0, lf = 0;
  if (!locate(sc.left, &lt, &lf, &row)) return Err();
  const FieldType type = out->tables[static_cast<size_t>(lt)]->types[static_cast<size_t>(lf)];
  const TypedValue* left = value_at(row, lt, lf);
  const TypedValue* right = nullptr;
  if (sc.right) {
    int32_t rt = 0, rf = 0;
    if (!locate(sc.right, &rt, &rf, &row)) return Err();
    if (out->tables[static_cast<size_t>(rt)]->types[static_cast<size_t>(rf)] != type) return Err();
    right = value_at(row, rt, rf);
  } else {
    if (sc.value_type != type) return Err();
    right = &sc.value;
  }
  switch (sc.op) {
    case kOpLess:
    case kOpLessEqual:
    case kOpEqual:
    case kOpGreaterEqual:
    case kOpGreater:
      break;
    default:
      return Err();
  }
  *simple = true;
  *holds = false;
  // A null field compared with anything but the Null literal is Maybe.
  if (!left || !right || value_is_null(type, *left) || value_is_null(type, *right)) return Err();
  const int collation = static_cast<int>((sc.left->flags >> 16) & 0xFF);
  const int c = value_compare(type, collation, *left, *right);
  switch (sc.op) {
    case kOpLess:
      *holds = c < 0;
      break;
    case kOpLessEqual:
      *holds = c <= 0;
      break;
    case kOpEqual:
      *holds = c == 0;
      break;
    case kOpGreaterEqual:
      *holds = c >= 0;
      break;
    default:
      *holds = c > 0;
      break;
  }
  return Err();
}

// Whether every block of the chain holds for the row.
Err Builder::chain_holds(const CodeBlock* chain, const Row& row, bool* holds) {
  *holds = true;
  bool by_language = false;
  for (const CodeBlock* b = chain; b && *holds; b = b->next) {
    bool simple = false, held = true;
    QB_TRY(compare_holds(b, row, &simple, &held));
    if (!simple)
      by_language = true;
    else if (!held)
      *holds = false;
  }
  if (*holds && by_language) return run_conditions(chain, row, holds);
  return Err();
}

}  // namespace result_build
