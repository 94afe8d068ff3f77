// Listing compiled code back as text: hand-built blocks and the texts they
// list as, with the bracketing and blank rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/compiler/code_listing.h"
#include "language/keywords/keywords.h"

namespace QB_FILE_NS {

// Builds postfix code by hand and checks the infix text it lists as, from brackets and literals to
// calls, conditionals and chains of blocks. The short helpers append one instruction each,
// operands before their operator, and list() turns the whole chain into text, or into "!" and the
// error. Setting code_length to 0 lets a test reuse the block. The fields come from a table made
// in SetUp, and TearDown frees the code before the table it refers to. Members are public because
// the lambdas in the case tables reach them through a Listing pointer.
class Listing : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(fieldlist_new(&table));
    // The last name holds an apostrophe, the character that also quotes names in mode 2.
    for (const char* name : {"x", "y", "Name", "it's"}) {
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(table, &f));
      ASSERT_FALSE(field_set_name(f, name));
    }
    ASSERT_FALSE(code_block_new(&chain, kBlockCondition, nullptr, &block));
  }
  void TearDown() override {
    code_list_free(&chain, Err()).ignore();
    fieldlist_free(table, Err()).ignore();
    flex_free(&text).ignore();
  }

  FieldDesc* field(const char* name) {
    for (FieldDesc* f = table->fields; f; f = f->next)
      if (std::string(field_name(f)) == name) return f;
    return nullptr;
  }
  void f(const char* name) { ASSERT_FALSE(emit_field(block, field(name))); }
  void n(int32_t v) { ASSERT_FALSE(emit_integer(block, v)); }
  void op2(uint32_t op_number) { ASSERT_FALSE(putword(block, op_number, ic::kBinary)); }
  void op1(uint32_t operand) { ASSERT_FALSE(putword(block, operand, ic::kUnary)); }

  std::string list(int mode = 2, const char* before = "") {
    EXPECT_FALSE(flex_set_string(&text, before));
    // Goes in as the length of the text already there and comes out as the total, which is checked
    // against the text itself.
    uint32_t length = static_cast<uint32_t>(std::string(before).size());
    Err e = code_list_chain(chain, &text, mode, table, &length);
    if (e) return std::string("!") + e.text();
    std::string out = text.empty() ? std::string() : std::string(text.bytes());
    EXPECT_EQ(out.size(), length);
    return out;
  }

  TableDesc* table = nullptr;
  CodeBlock* chain = nullptr;
  CodeBlock* block = nullptr;
  FlexAnchor text;
};


TEST_F(Listing, BracketsOnlyWhereNeeded) {
  // Brackets appear where reading left to right would give another order: 1 2 3 - - needs them, 1
  // 2 - 3 - does not. Negate binds tighter than ^, so minus five squared lists as - 5 ^ 2. Not
  // binds looser than = but tighter than Or. The unary 0x414 leaves no trace in the text.
  const struct {
    std::function<void(Listing*)> build;
    const char* text;
  } cases[] = {
      {[](Listing* t) { t->n(1), t->n(2), t->op2(op::kAdd), t->n(3), t->op2(op::kMultiply); }, "( 1 + 2 ) * 3"},
      {[](Listing* t) { t->n(1), t->n(2), t->n(3), t->op2(op::kMultiply), t->op2(op::kAdd); }, "1 + 2 * 3"},
      {[](Listing* t) { t->n(1), t->n(2), t->n(3), t->op2(op::kSubtract), t->op2(op::kSubtract); },
       "1 - ( 2 - 3 )"},
      {[](Listing* t) { t->n(1), t->n(2), t->op2(op::kSubtract), t->n(3), t->op2(op::kSubtract); }, "1 - 2 - 3"},
      {[](Listing* t) { t->n(2), t->n(3), t->op2(op::kPower), t->n(4), t->op2(op::kPower); }, "2 ^ 3 ^ 4"},  // read left to right
      {[](Listing* t) { t->n(1), t->n(2), t->op2(op::kAdd), t->op1(op::kNegate); }, "- ( 1 + 2 )"},
      {[](Listing* t) { t->n(5), t->op1(op::kNegate), t->n(2), t->op2(op::kPower); }, "- 5 ^ 2"},
      {[](Listing* t) { t->f("x"), t->n(1), t->op2(op::kEqual), t->op1(op::kNot); }, "Not 'x' = 1"},
      {[](Listing* t) {
         // Two comparisons, their Or, then Not on the result; without brackets Not would take just
         // the first comparison.
         t->f("x"), t->n(1), t->op2(op::kEqual), t->f("y"), t->n(2), t->op2(op::kEqual), t->op2(op::kOr),
             t->op1(op::kNot);
       },
       "Not ( 'x' = 1 Or 'y' = 2 )"},
      {[](Listing* t) { t->f("x"), t->n(7), t->op2(op::kDiv), t->n(2), t->op2(op::kMod); }, "'x' Div 7 Mod 2"},
      {[](Listing* t) { t->f("x"), t->op1(0x414), t->n(2), t->op2(op::kDivide); }, "'x' / 2"},
  };
  for (const auto& c : cases) {
    block->code_length = 0;
    c.build(this);
    EXPECT_EQ(list(), c.text);
  }
}

TEST_F(Listing, Literals) {
  ASSERT_FALSE(emit_text(block, "Smith", 5, ic::kBareText));
  EXPECT_EQ(list(), "\"Smith\"");
  block->code_length = 0;
  // Seven bytes, among them a quote, a backslash and a newline, which are the three that come out
  // as escapes.
  ASSERT_FALSE(emit_text(block, "a\"b\\c\nd", 7, ic::kQuotedText));
  EXPECT_EQ(list(), "\"a\\\"b\\\\c\\nd\"");
  // NULL stands for the Integer 0x7FFFFFFF, the largest double, Boolean 2 and file data of size 0,
  // among others. FILEIN gives the field type, the file type in decimal (0xFFF is 4095), the byte
  // count and the bytes. The bracket in ab)c is not escaped, so the count is what tells where the
  // data ends.
  const struct {
    std::function<void(CodeBlock*)> build;
    const char* text;
  } cases[] = {
      {[](CodeBlock* b) { ASSERT_FALSE(emit_integer(b, 0x7FFFFFFF)); }, "NULL"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_integer(b, 100000000)); }, "100000000"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_integer(b, -42)); }, "-42"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_real(b, 0.5)); }, "0.5"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_real(b, 1e20)); }, "1e+20"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_real(b, 1.7976931348623157e308)); }, "NULL"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_boolean(b, 1)); }, "TRUE"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_boolean(b, 0)); }, "FALSE"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_boolean(b, 2)); }, "NULL"},
      {[](CodeBlock* b) {
         // All six parts are null here; with a single part set, as in the days case further down,
         // the interval lists its value.
         const int32_t none[6] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
         ASSERT_FALSE(emit_interval(b, none));
       },
       "NULL"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_date(b, 0x7FFFFFFF, 0x1FFFF)); }, "NULL"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_file_literal(b, 0xFFF, "x", 0, 0)); }, "NULL"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_file_literal(b, 0xFFF, "ab)c", 0, 4)); }, "FILEIN(1,4095,4,ab)c)"},
      {[](CodeBlock* b) { ASSERT_FALSE(emit_file_literal(b, 0xAFF, "D", 0, 1)); }, "FILEIN(5,2815,1,D)"},
  };
  for (const auto& c : cases) {
    block->code_length = 0;
    c.build(block);
    EXPECT_EQ(list(), c.text);
  }
  // Dates and intervals list through the value texts.
  block->code_length = 0;
  const int32_t days[6] = {0x7FFFFFFF, 0x7FFFFFFF, 3, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  ASSERT_FALSE(emit_interval(block, days));
  // Looks for the number alone, since the wording comes from the value texts.
  EXPECT_NE(list().find('3'), std::string::npos);
  block->code_length = 0;
  // Hour, minute and second have all their bits set, the same low 17 bits as the 0x1FFFF of the
  // null date above.
  ASSERT_FALSE(emit_date(block, 1999, date_pack(12, 25, 31, 63, 63)));
  EXPECT_NE(list().find("1999"), std::string::npos);
}

TEST_F(Listing, FieldNamesBySyntaxMode) {
  f("Name");
  f("it's");
  op2(op::kLess);
  // Mode 2 quotes names and escapes the apostrophe, mode 3 writes them bare. Listing leaves the
  // code as it is, so one block serves both.
  EXPECT_EQ(list(2), "'Name' < 'it\\'s'");
  EXPECT_EQ(list(3), "Name < it's");
}

TEST_F(Listing, CallsOfBuiltinsAndScriptFunctions) {
  auto opcode = [](const char* name) { return static_cast<uint32_t>(keyword_row(keyword_lookup(name)).opcode); };
  f("Name");
  n(3);
  ASSERT_FALSE(putword(block, opcode("Left$"), ic::kBuiltin));
  EXPECT_EQ(list(), "Left$ ( 'Name' , 3 )");

  block->code_length = 0;
  n(1), n(2), n(3);
  ASSERT_FALSE(putword(block, opcode("Sum"), ic::kBuiltin));
  // The argument count and then a type follow Sum as raw words; the count tells the listing how
  // many items belong between the brackets.
  ASSERT_FALSE(putword(block, 3, 0));
  ASSERT_FALSE(putword(block, kTypeInteger, 0));
  // Takes no arguments and lists without brackets.
  ASSERT_FALSE(putword(block, opcode("Pi"), ic::kBuiltin));
  op2(op::kAdd);
  EXPECT_EQ(list(), "Sum ( 1 , 2 , 3 ) + Pi");

  block->code_length = 0;
  // A negative literal keeps its sign attached, while a negate operator is listed with a blank
  // after it, as in - 5.
  n(-1);
  ASSERT_FALSE(putword(block, opcode("Abs"), ic::kBuiltin));
  EXPECT_EQ(list(), "Abs ( -1 )");

  block->code_length = 0;
  ASSERT_FALSE(emit_text(block, "dir", 3, ic::kQuotedText));
  ASSERT_FALSE(emit_text(block, "", 0, ic::kBareText));
  n(1);
  ASSERT_FALSE(putword(block, kOscliExpressionOpcode, ic::kBuiltin));
  EXPECT_EQ(list(), "Oscli ( \"dir\" , \"\" , 1 )");

  CodeBlock* function = nullptr;
  // Kept out of the chain so that it is not listed along with the block; the test deletes it at
  // the end.
  ASSERT_FALSE(code_block_new(nullptr, kBlockFunction, nullptr, &function));
  ASSERT_FALSE(flex_strdup("Twice", &function->name));
  function->parameter_count = 2;
  block->code_length = 0;
  // Makes room for the call and leaves nothing in the text.
  ASSERT_FALSE(putword(block, 5, ic::kReserve));
  n(1), n(2);
  ASSERT_FALSE(emit_call_function(block, function));
  EXPECT_EQ(list(), "Twice ( 1 , 2 )");
  // Without parameters the call takes no items, but unlike Pi it keeps its brackets.
  function->parameter_count = 0;
  block->code_length = 0;
  ASSERT_FALSE(emit_call_function(block, function));
  EXPECT_EQ(list(), "Twice ( )");
  code_block_delete(function);
}

TEST_F(Listing, ConditionalExpressions) {
  // ('x' = 1 => 2 : 3) + 1
  f("x"), n(1), op2(op::kEqual);
  // The three offsets are noted before any jump goes in: 16, 20 and 24. The first insertion shifts
  // what follows by a word, so the second jump goes in at 24 with target 28. In the finished code
  // the jumps land on 28, where the 3 is, and on 32, the end.
  uint32_t jump_if_not = block->code_length;
  n(2);
  uint32_t jump = block->code_length;
  n(3);
  uint32_t end = block->code_length;
  ASSERT_FALSE(emit_jump(block, &jump_if_not, static_cast<int32_t>(jump + 4), ic::kJumpIfNot));
  jump += 4;
  ASSERT_FALSE(emit_jump(block, &jump, static_cast<int32_t>(end + 4), ic::kJump));
  EXPECT_EQ(list(), "'x' = 1 => 2 : 3");
  // Added behind the end of both branches, so the whole conditional becomes the left operand of +
  // and needs brackets.
  n(1);
  op2(op::kAdd);
  EXPECT_EQ(list(), "( 'x' = 1 => 2 : 3 ) + 1");
}

TEST_F(Listing, ChainsJoinWithAnd) {
  f("x"), n(1), op2(op::kGreater);
  CodeBlock* second = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &second));
  // Linked by hand because creating it on the chain would put it in front and list it first.
  // TearDown still frees it, through next.
  block->next = second;
  ASSERT_FALSE(emit_field(second, field("y")));
  ASSERT_FALSE(emit_integer(second, 2));
  ASSERT_FALSE(putword(second, op::kLess, ic::kBinary));
  EXPECT_EQ(list(), "'x' > 1 And 'y' < 2");
  // An empty block in the chain lists nothing; listing appends to the text.
  CodeBlock* empty = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &empty));
  second->next = empty;
  EXPECT_EQ(list(2, "WHERE "), "WHERE 'x' > 1 And 'y' < 2");
  // And and Or bind alike, left to right: an Or on the left needs no
  // brackets, one on the right does.
  block->code_length = 0;
  f("x"), n(1), op2(op::kEqual), f("x"), n(2), op2(op::kEqual), op2(op::kOr);
  EXPECT_EQ(list(), "'x' = 1 Or 'x' = 2 And 'y' < 2");
  // The first block keeps its Or, so the next text shows both sides of the rule at once.
  second->code_length = 0;
  ASSERT_FALSE(emit_boolean(second, 1));
  ASSERT_FALSE(emit_boolean(second, 0));
  ASSERT_FALSE(putword(second, op::kOr, ic::kBinary));
  EXPECT_EQ(list(), "'x' = 1 Or 'x' = 2 And ( TRUE Or FALSE )");
}

TEST_F(Listing, EmptyChainsListNothing) {
  // The chain holds one block without code, so the text passed in comes back unchanged.
  EXPECT_EQ(list(2, "keep"), "keep");
  CodeBlock* none = nullptr;
  uint32_t length = 0;
  // With no chain to list, the table may be null as well.
  ASSERT_FALSE(code_list_chain(none, &text, 2, nullptr, &length));
  EXPECT_EQ(length, 0u);
}

TEST_F(Listing, CodeItCannotFollowIsRefused) {
  const char* bad = "Internal error: Could not disassemble search expression";
  // A block with code has to come down to a single item, and no operator joins these two.
  n(1), n(2);
  EXPECT_EQ(list(), std::string("!") + bad);  // two items left
  block->code_length = 0;
  n(1);
  ASSERT_FALSE(putword(block, 23, ic::kBuiltin));  // no such built-in
  EXPECT_EQ(list(), std::string("!") + bad);
  block->code_length = 0;
  op2(op::kAdd);  // an operator without operands
  EXPECT_EQ(list(), std::string("!") + bad);
  block->code_length = 0;
  ASSERT_FALSE(putword(block, 2, ic::kTry));
  EXPECT_EQ(list(), std::string("!") + bad);
  block->code_length = 0;
  for (int i = 0; i < 65; ++i) n(i);  // more than 64 items
  EXPECT_EQ(list(), std::string("!") + bad);
}

}  // namespace QB_FILE_NS
