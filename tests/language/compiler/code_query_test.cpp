// Queries over compiled conditions and the nesting check, on conditions
// built with the emitters over two small tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/code_query.h"
#include "language/keywords/keywords.h"

namespace QB_FILE_NS {

class CodeQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fieldlist_new(&t1));
    ASSERT_FALSE(fieldlist_new(&t2));
    t1->table_number = 1;
    t2->table_number = 2;
    for (FieldDesc** f : {&a, &b}) ASSERT_FALSE(fieldlist_append_new(t1, f));
    for (FieldDesc** f : {&c, &d}) ASSERT_FALSE(fieldlist_append_new(t2, f));
    ASSERT_FALSE(field_set_name(a, "A"));
    ASSERT_FALSE(field_set_name(b, "B"));
    ASSERT_FALSE(field_set_name(c, "C"));
    ASSERT_FALSE(field_set_name(d, "D"));
    ASSERT_FALSE(code_block_new(&chain, kBlockCondition, nullptr, &block));
  }
  void TearDown() override {
    code_list_free(&chain, Err()).ignore();
    fieldlist_free(t1, Err()).ignore();
    fieldlist_free(t2, Err()).ignore();
  }

  void field(FieldDesc* f) { ASSERT_FALSE(emit_field(block, f)); }
  void integer(int32_t v) { ASSERT_FALSE(emit_integer(block, v)); }
  void binary(uint32_t op_number) { ASSERT_FALSE(putword(block, op_number, ic::kBinary)); }
  // field op value
  void compare(FieldDesc* f, uint32_t op_number, int32_t v) {
    field(f);
    integer(v);
    binary(op_number);
  }

  // The fields each block of the chain reads, "A>" style: names and the
  // operators of the block, blocks separated by " | ".
  std::string describe_chain() const {
    std::string out;
    for (const CodeBlock* b = chain; b; b = b->next) {
      if (!out.empty()) out += " | ";
      std::string one;
      for (uint32_t offset = 0; offset < b->code_length;) {
        uint32_t length = 0;
        int effect = 0;
        if (!code_instr_arity(b, offset, &length, &effect)) return out + "!";
        uint32_t w = code_word_at(b, offset);
        if (instr_class(w) == ic::kField) one += field_name(code_ref_field(b, code_reference_at(b, offset)));
        else if (instr_class(w) == ic::kShortInteger) one += std::to_string(instr_signed_operand(w));
        else if (instr_class(w) == ic::kBinary) one += operator_precedence(instr_operand(w)).text;
        else one += "?";
        one += " ";
        offset += length * 4;
      }
      if (!one.empty()) one.pop_back();
      out += one;
    }
    return out;
  }

  TableDesc* t1 = nullptr;
  TableDesc* t2 = nullptr;
  FieldDesc *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  CodeBlock* chain = nullptr;
  CodeBlock* block = nullptr;
};


TEST_F(CodeQuery, ConjunctionsBecomeChainsOfBlocks) {
  // A > 1 And B < 2 And C = 3, as the parser writes it: left to right.
  compare(a, op::kGreater, 1);
  compare(b, op::kLess, 2);
  binary(op::kAnd);
  compare(c, op::kEqual, 3);
  binary(op::kAnd);
  ASSERT_FALSE(code_nesting_check(block));
  EXPECT_EQ(describe_chain(), "A 1 > | B 2 < | C 3 =");
  EXPECT_EQ(chain, block);
}

TEST_F(CodeQuery, NestedConjunctionsSplitAllTheWayDown) {
  // A = 1 And (B = 2 And (C = 3 And D = 4))
  compare(a, op::kEqual, 1);
  compare(b, op::kEqual, 2);
  compare(c, op::kEqual, 3);
  compare(d, op::kEqual, 4);
  binary(op::kAnd);
  binary(op::kAnd);
  binary(op::kAnd);
  ASSERT_FALSE(code_nesting_check(block));
  EXPECT_EQ(describe_chain(), "A 1 = | B 2 = | C 3 = | D 4 =");
}

TEST_F(CodeQuery, OtherConditionsStayOneBlock) {
  compare(a, op::kEqual, 1);
  compare(b, op::kEqual, 2);
  binary(op::kOr);
  ASSERT_FALSE(code_nesting_check(block));
  EXPECT_EQ(describe_chain(), "A 1 = B 2 = Or");

  // (A = 1 Or B = 2) And C = 3: the Or stays in the first block.
  compare(c, op::kEqual, 3);
  binary(op::kAnd);
  ASSERT_FALSE(code_nesting_check(block));
  EXPECT_EQ(describe_chain(), "A 1 = B 2 = Or | C 3 =");
}

TEST_F(CodeQuery, ConditionalExpressionsAreNotSplitInside) {
  // (A = 1 => B = 2 And C = 3 : D = 4): the And inside a branch is not final.
  compare(a, op::kEqual, 1);
  uint32_t jump_if_not = block->code_length;
  compare(b, op::kEqual, 2);
  compare(c, op::kEqual, 3);
  binary(op::kAnd);
  uint32_t jump = block->code_length;
  compare(d, op::kEqual, 4);
  uint32_t end = block->code_length;
  ASSERT_FALSE(emit_jump(block, &jump_if_not, static_cast<int32_t>(jump + 4), ic::kJumpIfNot));
  jump += 4;
  ASSERT_FALSE(emit_jump(block, &jump, static_cast<int32_t>(end + 4), ic::kJump));
  ASSERT_FALSE(code_nesting_check(block));
  EXPECT_EQ(chain->next, nullptr);
  // Followed by And, the whole conditional is the left conjunct.
  const uint32_t length = block->code_length;
  compare(a, op::kEqual, 5);
  binary(op::kAnd);
  ASSERT_FALSE(code_nesting_check(block));
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(block->code_length, length);
  EXPECT_EQ(describe_chain().substr(describe_chain().find(" | ")), " | A 5 =");
}

TEST_F(CodeQuery, DeepConjunctsAreRefused) {
  auto deep = [&](int operands) {
    block->code_length = 0;
    for (int i = 0; i < operands; ++i) integer(1);
    for (int i = 1; i < operands; ++i) binary(op::kAdd);
    integer(0);
    binary(op::kGreater);
    compare(a, op::kEqual, 1);
    binary(op::kAnd);
  };
  deep(64);  // 64 entries at the deepest point
  EXPECT_FALSE(code_nesting_check(block));
  code_list_free(&chain, Err()).ignore();
  ASSERT_FALSE(code_block_new(&chain, kBlockCondition, nullptr, &block));
  deep(65);
  Err e = code_nesting_check(block);
  EXPECT_STREQ(e.text(), "Expressions are too deeply nested (increasing the WimpSlot may help)");
  EXPECT_EQ(chain->next, nullptr);
}

TEST_F(CodeQuery, TooManyPendingConditionalsAreRefused) {
  // Nested conditionals hit the depth limit first (each level keeps two
  // entries); hand-built jumps that all end beyond the code reach the limit
  // of 64 pending conditional ends on their own.
  auto pending = [&](int jumps) {
    block->code_length = 0;
    for (int i = 0; i < jumps; ++i) ASSERT_FALSE(putword(block, 1000, ic::kJump));
    ASSERT_FALSE(emit_boolean(block, 1));
    ASSERT_FALSE(emit_boolean(block, 1));
    binary(op::kAnd);
  };
  pending(64);
  EXPECT_FALSE(code_nesting_check(block));
  EXPECT_EQ(chain->next, nullptr);  // a conditional is pending: no split
  pending(65);
  EXPECT_STREQ(code_nesting_check(block).text(),
               "Expressions are too deeply nested (increasing the WimpSlot may help)");
}

TEST_F(CodeQuery, FieldComparisonsAndEqualities) {
  FieldDesc *x = nullptr, *y = nullptr;
  uint32_t op_number = 0;
  compare(a, op::kLessEqual, 7);
  EXPECT_TRUE(code_is_field_comparison(block, &x, &op_number));
  EXPECT_EQ(x, a);
  EXPECT_EQ(op_number, op::kLessEqual);
  EXPECT_FALSE(code_is_field_equality(block, &x, &y));

  block->code_length = 0;
  field(a);
  field(c);
  binary(op::kEqual);
  EXPECT_TRUE(code_is_field_equality(block, &x, &y));
  EXPECT_EQ(x, a);
  EXPECT_EQ(y, c);
  EXPECT_TRUE(code_is_field_comparison(block, &x, &op_number));

  // 'A' = 'C' And 'B' = 'D' is not one equality.
  field(b);
  field(d);
  binary(op::kEqual);
  binary(op::kAnd);
  EXPECT_FALSE(code_is_field_equality(block, &x, &y));
  EXPECT_FALSE(code_is_field_comparison(block, &x, &op_number));

  // Not beginning with a field, or not ending in a comparison.
  block->code_length = 0;
  integer(1);
  field(a);
  binary(op::kLess);
  EXPECT_FALSE(code_is_field_comparison(block, &x, &op_number));
  block->code_length = 0;
  field(a);
  integer(1);
  binary(op::kAdd);
  EXPECT_FALSE(code_is_field_comparison(block, &x, &op_number));
  block->code_length = 0;
  field(a);
  EXPECT_FALSE(code_is_field_comparison(block, &x, &op_number));
}

TEST_F(CodeQuery, TablesReadAndSides) {
  compare(a, op::kEqual, 1);
  compare(b, op::kEqual, 2);
  binary(op::kAnd);
  const TableDesc* left[] = {t1};
  const TableDesc* both[] = {t1, t2};
  TableSet left_set{left, 1, 2};
  TableSet both_set{both, 2, -1};
  EXPECT_TRUE(code_reads_table(block, t1));
  EXPECT_FALSE(code_reads_table(block, t2));
  EXPECT_TRUE(code_fields_within(block, left_set));
  EXPECT_EQ(code_side_of(block, left_set, 1, nullptr), 1);
  EXPECT_EQ(code_side_of(block, left_set, 0, nullptr), 1);
  field(c);
  integer(3);
  binary(op::kEqual);
  binary(op::kOr);
  EXPECT_FALSE(code_fields_within(block, left_set));
  EXPECT_TRUE(code_fields_within(block, both_set));
  EXPECT_EQ(code_side_of(block, left_set, 1, nullptr), 3);
  EXPECT_EQ(code_side_of(block, left_set, 0, nullptr), 4);  // reads table number 2

  CodeBlock* other = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &other));
  EXPECT_EQ(code_side_of(other, left_set, 1, nullptr), 0);  // reads no field
  ASSERT_FALSE(emit_field(other, d));
  EXPECT_EQ(code_side_of(other, left_set, 1, nullptr), 2);

  // A field the map does not resolve is judged by its formula's code.
  CodeBlock* formula = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &formula));
  ASSERT_FALSE(emit_field(formula, a));
  d->code = formula;
  FieldMap unresolved_d = [&](FieldDesc* f) { return f == d ? nullptr : f; };
  EXPECT_EQ(code_side_of(other, left_set, 1, &unresolved_d), 1);
  d->code = nullptr;
  code_block_delete(formula);

  // Chains: the common answer, 3 when the blocks differ.
  CodeBlock* only_left = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &only_left));
  ASSERT_FALSE(emit_field(only_left, b));
  CodeBlock* empty = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &empty));
  only_left->next = empty;
  EXPECT_EQ(code_chain_side_of(only_left, left_set, 1), 1);
  empty->next = other;
  EXPECT_EQ(code_chain_side_of(only_left, left_set, 1), 3);
  code_list_free(&only_left, Err()).ignore();
}

TEST_F(CodeQuery, FieldUseOfAKey) {
  compare(a, op::kEqual, 1);
  compare(c, op::kEqual, 2);
  binary(op::kAnd);
  compare(d, op::kEqual, 3);
  binary(op::kAnd);
  std::vector<FieldDesc*> tested;
  bool found = false;
  auto test_until = [&](FieldDesc* stop) {
    return [&tested, stop](FieldDesc* f, bool* hit) {
      tested.push_back(f);
      if (f == stop) *hit = true;
      return Err();
    };
  };
  ASSERT_FALSE(code_find_field_use(block, 2, test_until(c), &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(tested, (std::vector<FieldDesc*>{c}));  // only table 2, and the walk ends at c
  tested.clear();
  found = false;
  ASSERT_FALSE(code_find_field_use(block, 2, test_until(nullptr), &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(tested, (std::vector<FieldDesc*>{c, d}));
  Err e = code_find_field_use(block, 1, [](FieldDesc*, bool*) { return err_make(3, "flex2"); }, &found);
  EXPECT_EQ(e.number(), 3u);
}

// The fields a block reads follow its code through every change: the same
// block compiled again with other fields (of the same length), code added
// to it, code cut from it, and a reference pointed at another field.
TEST_F(CodeQuery, FieldsReadFollowTheCodeAsItChanges) {
  auto reads = [&] {
    std::string out;
    code_for_each_field(block, [&](FieldDesc* f) {
      out += field_name(f);
      return true;
    });
    return out;
  };
  compare(a, op::kGreater, 1);
  EXPECT_EQ(reads(), "A");
  EXPECT_EQ(reads(), "A");  // asked again, the code unchanged
  uint32_t first = 0;  // the length of one comparison
  struct Change {
    const char* what;
    std::function<void()> change;
    const char* expected;
  };
  const Change changes[] = {
      {"compiled again with another field", [&] {
         ASSERT_FALSE(code_begin_compile(block));
         compare(c, op::kGreater, 1);
         code_end_compile(block);
         first = block->code_length;
       }, "C"},
      {"more code added", [&] { compare(d, op::kLess, 2); }, "CD"},
      {"code cut off", [&] { block->code_length = first; }, "C"},
      {"compiled again, the same words, another field", [&] {
         ASSERT_FALSE(code_begin_compile(block));
         compare(b, op::kGreater, 1);
         code_end_compile(block);
       }, "B"},
      {"compiled again, as long, the field elsewhere", [&] {
         ASSERT_FALSE(code_begin_compile(block));
         integer(1);
         field(a);
         binary(op::kLess);
         code_end_compile(block);
         EXPECT_EQ(block->code_length, first);  // only the words tell them apart
       }, "A"},
  };
  for (const Change& change : changes) {
    change.change();
    EXPECT_EQ(reads(), change.expected) << change.what;
  }
}

}  // namespace QB_FILE_NS
