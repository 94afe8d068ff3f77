/*
 * Answers questions about a condition from its instruction words alone, and cuts a condition
 * ending in And into a chain of blocks. walk() is the common way through the instructions; the
 * field questions use a list of field offsets cached in the block, rebuilt when its words have
 * changed. side_of builds on that list and recurses into formulas. code_nesting_check simulates
 * the stack with nesting_walk, has split_off move the right operand out, and repeats on both
 * halves, so it alters the block's code where the questions leave it as it is.
 */
#include "language/compiler/code_query.h"

#include <cstring>

#include "fields/field_desc.h"
#include "language/compiler/code_emit.h"
#include "language/keywords/keywords.h"

namespace {

// Formulas judged through their own code are followed this deep at most,
// so that formulas that refer to each other cannot recurse for ever.
constexpr int kMaxFormulaDepth = 32;

// One instruction of a walk.
struct Step {
  uint32_t offset;
  uint32_t next;
  uint32_t word;
  int effect;
};

// Walks the instructions; false from `visit` stops the walk.  Returns false
// when an instruction outside the length rule ended it early.
template <class Visit>
bool walk(const CodeBlock* block, Visit visit) {
  // Offsets are in bytes and instruction lengths in words, hence the factor 4. A walk that `visit`
  // stopped also returns true, so a caller that stops early must keep its own note of why.
  for (uint32_t offset = 0; offset < block->code_length;) {
    uint32_t length = 0;
    int effect = 0;
    if (!code_instr_arity(block, offset, &length, &effect)) return false;
    Step step{offset, offset + length * 4, code_word_at(block, offset), effect};
    if (!visit(step)) return true;
    offset = step.next;
  }
  return true;
}

// Relies on the comparison operators being numbered without a gap from kLess to kGreater.
bool is_comparison(uint32_t word) {
  uint32_t op_number = instr_operand(word);
  return instr_class(word) == ic::kBinary && op_number >= op::kLess && op_number <= op::kGreater;
}

// 0 is neutral and 3 is final for further sides: 0, 1, 1, 2 taken in turn give 0, 1, 1, 3.
int combine(int so_far, int side) {
  if (side == 0) return so_far;
  if (so_far == 0) return side;
  return so_far == side ? so_far : 3;
}

int side_of(const CodeBlock* block, const TableSet& set, int mode, const FieldMap* map, int depth) {
  int result = 0;
  code_for_each_field(block, [&](FieldDesc* field) {
    FieldDesc* mapped = (map && *map) ? (*map)(field) : field;
    if (mapped == nullptr) {
      // An unresolved field without a formula, or one met at the depth limit, adds nothing to the
      // answer.
      if (field->code != nullptr && depth < kMaxFormulaDepth) {
        int sub = side_of(field->code, set, mode, map, depth + 1);
        // A 4 has to leave at once; combined with an earlier 1 or 2 it would become 3.
        if (sub == 4) {
          result = 4;
          return false;
        }
        result = combine(result, sub);
      }
      return true;
    }
    if (mode == 0 && mapped->owner && mapped->owner->table_number == set.table_number) {
      result = 4;
      return false;
    }
    // A field without a table counts as outside the set here, whereas code_fields_within passes
    // over it.
    result = combine(result, set.contains(mapped->owner) ? 1 : 2);
    return true;
  });
  return result;
}

// Where a condition that ends in And splits: the end of the left operand
// and the end of the right one.
struct Split {
  bool found = false;
  // Byte offsets: the left operand starts at 0, the right one at left_end, and the And word itself
  // lies at right_end.
  uint32_t left_end = 0;
  uint32_t right_end = 0;
};

// Counts stack items without evaluating; ends[d] is the offset just after the code that produced
// item d. With two operands of 8 bytes each, ends[1] is 8 and ends[2] is 16, where the And lies.
Err nesting_walk(const CodeBlock* block, Split* split) {
  uint32_t ends[kMaxNesting + 1] = {};
  uint32_t pending[kMaxNesting];
  int pending_count = 0;
  int depth = 0;
  Err error;
  const bool complete = walk(block, [&](const Step& step) {
    const uint32_t cls = instr_class(step.word);
    if (cls == ic::kJump) {
      if (pending_count == kMaxNesting) {
        error = err_make(0, "ErExpr26");
        return false;
      }
      // The operand counts words from the next instruction: with next at 12 and operand 3 the
      // conditional ends at 24. The sum is done in 64 bits so that a negative operand does not
      // wrap midway.
      pending[pending_count++] = static_cast<uint32_t>(
          static_cast<int64_t>(step.next) + 4 * static_cast<int64_t>(instr_signed_operand(step.word)));
    }
    // Tested before the And's own effect is applied, while both operands still count as items.
    // step.word is an instruction's first word, so a trailing data word of 0 is not taken for an
    // And.
    if (step.next == block->code_length && step.word == 0 && pending_count == 0 && depth == 2) {
      split->found = true;
      split->left_end = ends[1];
      split->right_end = ends[2];
    }
    // Checked before the depth changes, as `ends` has no slot beyond kMaxNesting.
    if (depth + step.effect > kMaxNesting) {
      error = err_make(0, "ErExpr26");
      return false;
    }
    depth += step.effect;
    if (depth < 0) return false;  // not a finished condition: nothing to check
    ends[depth] = step.next;
    for (int i = 0; i < pending_count;) {
      if (pending[i] <= step.next) {
        // The last entry fills the gap and `i` stays, so the moved entry is examined too. Closing
        // a conditional takes two items off the count, and its result, now on top, ends here.
        pending[i] = pending[--pending_count];
        depth -= 2;
        if (depth < 0) return false;
        ends[depth] = step.next;
      } else {
        ++i;
      }
    }
    return true;
  });
  if (error) return error;
  if (!complete || depth < 0) split->found = false;
  return {};
}

// Moves the right operand of the final And into a new block after this one.
Err split_off(CodeBlock* block, const Split& split, CodeBlock** right_out) {
  CodeBlock* right = nullptr;
  QB_TRY(code_block_new(nullptr, kBlockCondition, block->database, &right));
  // The copy comes before any change to the block, so a failure here leaves the condition whole.
  if (Err e = code_copy_into(right, block, split.left_end, split.right_end)) {
    code_block_delete(right);
    return e;
  }
  // Cutting at left_end drops the right operand and the And word; the chain itself now stands for
  // the And.
  block->code_length = split.left_end;
  right->exact_case = block->exact_case;
  right->next = block->next;
  block->next = right;
  *right_out = right;
  return {};
}

}  // namespace

// Compares table addresses, not numbers or names; an empty set contains nothing.
bool TableSet::contains(const TableDesc* table) const {
  for (size_t i = 0; i < count; ++i)
    if (tables[i] == table) return true;
  return false;
}

namespace {

// Whether the code words are those the offsets were found in.
bool offsets_current(const CodeBlock* block) {
  // Equal length is not enough, since words can be changed in place; the saved copy of the words
  // is compared as well.
  if (!block->field_offsets_known || block->field_offsets_length != block->code_length) return false;
  const size_t count = block->code_length / 4;
  return block->field_offsets_source.size() == count &&
         (count == 0 || std::memcmp(block->field_offsets_source.data(), code_words(block), count * 4) == 0);
}

// A nested walk over the same unchanged block, as with formulas that refer to each other, gets
// this same vector without a rebuild, so an outer loop over it stays valid. Code must therefore
// not be changed from within a visit that walks it again. If the walk ends early, the offsets
// found so far are kept.
const std::vector<uint32_t>& field_offsets(const CodeBlock* block) {
  if (offsets_current(block)) return block->field_offsets;
  block->field_offsets.clear();
  walk(block, [&](const Step& step) {
    if (instr_class(step.word) == ic::kField) block->field_offsets.push_back(step.offset);
    return true;
  });
  const uint32_t* words = code_words(block);
  block->field_offsets_source.assign(words, words + block->code_length / 4);
  block->field_offsets_length = block->code_length;
  block->field_offsets_known = true;
  return block->field_offsets;
}

}  // namespace

void code_for_each_field(const CodeBlock* block, const std::function<bool(FieldDesc*)>& visit) {
  if (!block || block->code_length == 0) return;
  for (uint32_t offset : field_offsets(block)) {
    // A reference that yields no field is skipped and does not end the walk.
    FieldDesc* field = code_ref_field(block, code_reference_at(block, offset));
    if (field != nullptr && !visit(field)) return;
  }
}

bool code_visit_fields(const CodeBlock* block, bool (*visit)(FieldDesc* field, void* context), void* context) {
  if (!block || block->code_length == 0) return true;
  for (uint32_t offset : field_offsets(block)) {
    FieldDesc* field = code_ref_field(block, code_reference_at(block, offset));
    if (field != nullptr && !visit(field, context)) return false;
  }
  return true;
}

bool code_reads_table(const CodeBlock* block, const TableDesc* table) {
  bool reads = false;
  code_for_each_field(block, [&](FieldDesc* field) {
    // Plain assignment is enough because the walk stops at the first match.
    reads = field->owner == table;
    return !reads;
  });
  return reads;
}

// *found is not cleared here, so the caller sets it to false beforehand.
Err code_find_field_use(const CodeBlock* block, int32_t key_table_number, const FieldMatchTest& test,
                        bool* found) {
  Err result;
  code_for_each_field(block, [&](FieldDesc* field) {
    if (field->owner == nullptr || field->owner->table_number != key_table_number) return true;
    result = test(field, found);
    return !result && !*found;
  });
  return result;
}

bool code_fields_within(const CodeBlock* block, const TableSet& set) {
  bool within = true;
  code_for_each_field(block, [&](FieldDesc* field) {
    if (field->owner != nullptr && !set.contains(field->owner)) within = false;
    return within;
  });
  return within;
}

int code_side_of(const CodeBlock* block, const TableSet& set, int mode, const FieldMap* map) {
  return side_of(block, set, mode, map, 0);
}

// Within a block 4 overrides other sides, but not across the chain: 4 from one block and 1 from
// the next give 3.
int code_chain_side_of(const CodeBlock* first, const TableSet& set, int mode) {
  int result = 0;
  for (const CodeBlock* b = first; b != nullptr; b = b->next)
    result = combine(result, code_side_of(b, set, mode, nullptr));
  return result;
}

// Looks at the first and last instructions only; what lies between is left to the caller. The
// outputs are written before the final test, so *field can be null when the result is false.
bool code_is_field_comparison(const CodeBlock* block, FieldDesc** field, uint32_t* op_out) {
  uint32_t first = 0, last = 0;
  bool any = false;
  const bool complete = walk(block, [&](const Step& step) {
    if (!any) first = step.offset;
    any = true;
    last = step.offset;
    return true;
  });
  if (!complete || !any || instr_class(code_word_at(block, first)) != ic::kField) return false;
  const uint32_t last_word = code_word_at(block, last);
  if (last == first || !is_comparison(last_word)) return false;
  *field = code_ref_field(block, code_reference_at(block, first));
  *op_out = instr_operand(last_word);
  return *field != nullptr;
}

bool code_is_field_equality(const CodeBlock* block, FieldDesc** a, FieldDesc** b) {
  Step steps[3];
  int count = 0;
  const bool complete = walk(block, [&](const Step& step) {
    if (count == 3) {
      // Marks a fourth instruction: stopping makes walk return true, so the count has to show that
      // the code is too long.
      count = 4;
      return false;
    }
    steps[count++] = step;
    return true;
  });
  if (!complete || count != 3) return false;
  if (instr_class(steps[0].word) != ic::kField || instr_class(steps[1].word) != ic::kField) return false;
  // Compares the whole word, class and operand together.
  if (steps[2].word != ((ic::kBinary << kOperandBits) | op::kEqual)) return false;
  *a = code_ref_field(block, code_reference_at(block, steps[0].offset));
  *b = code_ref_field(block, code_reference_at(block, steps[1].offset));
  return *a != nullptr && *b != nullptr;
}

// The loop goes on with the shortened left part and the recursion takes the right one. For (a And
// b) And c the chain becomes "a And b", c and then a, b, c, so the conjuncts keep their order.
// Each split removes an And word, so the process ends.
Err code_nesting_check(CodeBlock* block) {
  for (;;) {
    // Only a final And (the word 0) can split; anything else passes at once.
    if (block->code_length == 0 || code_word_at(block, block->code_length - 4) != 0) return {};
    Split split;
    QB_TRY(nesting_walk(block, &split));
    if (!split.found) return {};
    CodeBlock* right = nullptr;
    QB_TRY(split_off(block, split, &right));
    QB_TRY(code_nesting_check(right));
  }
}
