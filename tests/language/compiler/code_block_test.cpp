// Instruction words and code blocks: encodings, emitters, jumps, moves and
// the length and stack-effect rule that walkers step by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_emit.h"
#include "language/keywords/keywords.h"

namespace QB_FILE_NS {

// Checks compiled code word by word: what the emitters append to a block, how jumps and range
// edits rearrange it, and how references resolve. An instruction is a 32-bit word with its class
// in the top 5 bits and an operand in the low 27, and some classes take data words after it. Code
// positions are byte offsets while instruction lengths and jump operands count words, hence the
// factor 4 throughout. Tests append to a shared block and compare words() or step through it with
// walk(); setting code_length to 0 starts the block afresh. The block belongs to chain, so
// TearDown frees it through chain.
class Code : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(code_block_new(&chain, kBlockCondition, nullptr, &block)); }
  void TearDown() override { code_list_free(&chain, Err()).ignore(); }

  // A copy, so that a snapshot taken before an edit can still be compared after the buffer has
  // changed or grown.
  std::vector<uint32_t> words() const {
    return std::vector<uint32_t>(code_words(block), code_words(block) + code_word_count(block));
  }

  // One "length/effect" per instruction, walking from the start.
  std::string walk(const CodeBlock* b) const {
    std::string out;
    for (uint32_t offset = 0; offset < b->code_length;) {
      uint32_t length = 0;
      int effect = 0;
      // Offsets are bytes and lengths are words, so a 3-word Real at offset 4 is followed by
      // offset 16. A refused instruction gives no length to step by, so the walk ends there and
      // marks the text with "!".
      if (!code_instr_arity(b, offset, &length, &effect)) return out + "!";
      if (!out.empty()) out += " ";
      out += std::to_string(length) + "/" + std::to_string(effect);
      offset += length * 4;
    }
    return out;
  }

  // Where the jump at a byte offset lands.
  uint32_t jump_target(uint32_t offset) const {
    // The operand is signed: -2 at offset 4 gives 4 + 4 - 8 = 0.
    return offset + 4 + 4 * instr_signed_operand(code_word_at(block, offset));
  }

  CodeBlock* chain = nullptr;
  // A second pointer to the block in chain, not an owner; once a test frees chain it must not use
  // this any more.
  CodeBlock* block = nullptr;
};

// Builds an expected word without any check: W(6, 1) is 0x30000001. The operand must stay below
// 2^27 or it runs into the class bits.
uint32_t W(uint32_t cls, uint32_t operand) { return cls << 27 | operand; }


TEST_F(Code, PutwordChecksClassAndOperand) {
  ASSERT_FALSE(putword(block, 0x7FFFFFF, ic::kShortInteger));
  ASSERT_FALSE(putword(block, 0xFFFFFFFF, 0));  // a raw data word, unchecked
  Err e = putword(block, 0, 31);
  EXPECT_STREQ(e.text(), "Internal error: putword out of range (31,0)");
  // 0x8000000 is 2^27, one more than 27 bits can hold. The message gives the class first and then
  // the operand, in decimal.
  e = putword(block, 0x8000000, ic::kInteger);
  EXPECT_STREQ(e.text(), "Internal error: putword out of range (5,134217728)");
  // Neither refused word reached the block.
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 0x7FFFFFF), 0xFFFFFFFF}));
}

TEST_F(Code, IntegersTakeTheShortFormWhenTheyFit) {
  // The short form holds a signed 27-bit value, from -2^26 to 2^26 - 1. 67108864 is one past that,
  // so it becomes a class-5 word with operand 0 and the full value in the next word; -67108865 is
  // the same limit on the negative side.
  const struct {
    int32_t value;
    std::vector<uint32_t> code;
  } cases[] = {
      {0, {W(6, 0)}},
      {67108863, {W(6, 0x3FFFFFF)}},
      {-67108864, {W(6, 0x4000000)}},
      {-1, {W(6, 0x7FFFFFF)}},
      {67108864, {W(5, 0), 67108864u}},
      {-67108865, {W(5, 0), static_cast<uint32_t>(-67108865)}},
      {0x7FFFFFFF, {W(5, 0), 0x7FFFFFFFu}},  // the Integer null
  };
  for (const auto& c : cases) {
    block->code_length = 0;
    ASSERT_FALSE(emit_integer(block, c.value));
    EXPECT_EQ(words(), c.code) << c.value;
    // Only the short form carries its value in the operand; sign extension turns 0x7FFFFFF back
    // into -1.
    if (c.code.size() == 1) {
      EXPECT_EQ(instr_signed_operand(c.code[0]), c.value);
    }
  }
}

TEST_F(Code, LiteralEncodings) {
  ASSERT_FALSE(emit_boolean(block, 2));
  ASSERT_FALSE(emit_real(block, 0.5));  // 0x3FE0000000000000
  // The second data word packs month from bit 23, day from bit 17, hour from bit 12, minute from
  // bit 6 and second in the low 6 bits, so a second of 63 just fills its field.
  ASSERT_FALSE(emit_date(block, 1999, date_pack(12, 25, 14, 5, 63)));
  // The parts become six data words in this order, unchanged, 0x7FFFFFFF and negative numbers
  // included.
  const int32_t parts[6] = {1, 0x7FFFFFFF, 3, 0x7FFFFFFF, 0x7FFFFFFF, -5};
  ASSERT_FALSE(emit_interval(block, parts));
  // The low half of a Real comes first: 0.5 gives 0x00000000 and then 0x3FE00000.
  EXPECT_EQ(words(), (std::vector<uint32_t>{
                         W(4, 2),
                         W(7, 0), 0x00000000, 0x3FE00000,
                         W(9, 0), 1999, (12u << 23) | (25u << 17) | (14u << 12) | (5u << 6) | 63u,
                         W(8, 0), 1, 0x7FFFFFFF, 3, 0x7FFFFFFF, 0x7FFFFFFF, static_cast<uint32_t>(-5),
                     }));
  // An Interval literal is stepped over in one step.
  EXPECT_EQ(walk(block), "1/1 3/1 3/1 7/1");
}

TEST_F(Code, TextsFieldsAndFunctionsAreReferences) {
  TableDesc* table = nullptr;
  FieldDesc* field = nullptr;
  ASSERT_FALSE(fieldlist_new(&table));
  ASSERT_FALSE(fieldlist_append_new(table, &field));
  CodeBlock* function = nullptr;
  // Created outside any chain, so the test has to delete it itself.
  ASSERT_FALSE(code_block_new(nullptr, kBlockFunction, nullptr, &function));
  // The stack effect of the call depends on this count, so it is set before the walk.
  function->parameter_count = 2;

  ASSERT_FALSE(emit_text(block, "Smith", 5, ic::kBareText));
  ASSERT_FALSE(emit_text(block, "a\0b", 3, ic::kQuotedText));
  ASSERT_FALSE(emit_field(block, field));
  ASSERT_FALSE(putword(block, 5, ic::kReserve));
  ASSERT_FALSE(emit_call_function(block, function));
  // Two words each for the texts, the field and the call, and one for the reserve, which puts the
  // instructions at offsets 0, 8, 16, 24 and 28.
  EXPECT_EQ(code_word_count(block), 9u);
  EXPECT_EQ(instr_class(code_word_at(block, 0)), ic::kBareText);
  EXPECT_EQ(instr_operand(code_word_at(block, 0)), 0u);  // the two-word form
  EXPECT_STREQ(code_ref_text(block, code_reference_at(block, 0)), "Smith");
  // The comparison ends at the zero byte inside the text, so it covers just the leading "a".
  EXPECT_STREQ(code_ref_text(block, code_reference_at(block, 8)), "a");
  EXPECT_EQ(code_ref_field(block, code_reference_at(block, 16)), field);
  EXPECT_EQ(code_ref_function(block, code_reference_at(block, 28)), function);
  // A reference of the wrong kind or out of range resolves to nothing.
  EXPECT_EQ(code_ref_field(block, code_reference_at(block, 0)), nullptr);
  EXPECT_EQ(code_ref_field(block, 99), nullptr);
  EXPECT_STREQ(code_ref_text(block, 0), "");
  // Call: reserve 5, then the call pops the frame and the parameters.
  EXPECT_EQ(walk(block), "2/1 2/1 2/1 1/5 2/-6");

  // Readers accept the one-word form, whose operand is the reference.
  uint32_t reference = code_reference_at(block, 16);
  // Resetting code_length drops the words but leaves the block's references, so the one-word form
  // below can still name the field.
  block->code_length = 0;
  ASSERT_FALSE(putword(block, reference, ic::kField));
  EXPECT_EQ(code_ref_field(block, code_reference_at(block, 0)), field);
  EXPECT_EQ(walk(block), "1/1");

  code_block_delete(function);
  fieldlist_free(table, Err()).ignore();
}

TEST_F(Code, FileLiterals) {
  // Pairs a file type with the field type the literal must carry. The file type has a data word to
  // itself, so -1 survives in full.
  const struct {
    int32_t file_type;
    uint32_t field_type;
  } cases[] = {{0xFFF, 1}, {0xAFF, 5}, {0x695, 5}, {0xFF9, 5}, {0x1666D77, 5}, {0x3666D77, 5},
               {0x1666D65, 5}, {0xC27, 6}, {-1, 6}};
  for (const auto& c : cases) {
    block->code_length = 0;
    // Takes 7 bytes from byte 2 on, so "xx" must not be part of what the literal refers to.
    ASSERT_FALSE(emit_file_literal(block, c.file_type, "xxPICTURE", 2, 7));
    ASSERT_EQ(code_word_count(block), 6u);
    EXPECT_EQ(code_word_at(block, 0), W(11, 24));
    EXPECT_EQ(code_word_at(block, 4), c.field_type) << std::hex << c.file_type;
    EXPECT_EQ(code_word_at(block, 8), static_cast<uint32_t>(c.file_type));
    EXPECT_EQ(code_word_at(block, 20), 7u);
    CodeFileData data;
    // The word at 12 refers to the stored data, and the word at 16 is added to the start of its
    // bytes. Both are read from the code because the same block serves case after case.
    ASSERT_TRUE(code_ref_file_data(block, code_word_at(block, 12), &data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.bytes) + code_word_at(block, 16), data.size),
              "PICTURE");
    EXPECT_EQ(walk(block), "6/1");
  }
}

TEST_F(Code, ConstantsByType) {
  // One value is reused; the type passed to emit_constant decides which member is read.
  TypedValue v;
  v.word = 1;
  ASSERT_FALSE(emit_constant(block, kTypeBoolean, v));
  // Beyond the short limit of 67108863, so the walk shows two words for it.
  v.word = 70000000;
  ASSERT_FALSE(emit_constant(block, kTypeInteger, v));
  v.real = -2.0;
  ASSERT_FALSE(emit_constant(block, kTypeReal, v));
  v.date = {2001, date_pack(1, 2, 31, 63, 63)};
  ASSERT_FALSE(emit_constant(block, kTypeDate, v));
  for (int32_t& p : v.interval.part) p = 0x7FFFFFFF;
  ASSERT_FALSE(emit_constant(block, kTypeInterval, v));
  EXPECT_EQ(walk(block), "1/1 2/1 3/1 3/1 7/1");
  EXPECT_STREQ(emit_constant(block, kTypeVariant, v).text(),
               "Type mismatch: Variant cannot be used in this context");
  EXPECT_STREQ(emit_constant(block, kTypeFormula, v).text(),
               "Type mismatch: formula cannot be used in this context");
}

TEST_F(Code, ConstantsGivenAsText) {
  FlexAnchor text;
  // Reuses one text anchor and passes the whole string as the range from 0 to its length. The
  // check inside is an EXPECT because ASSERT returns without a value, and this lambda has to
  // return an Err.
  auto emit = [&](const char* s, FieldType type, int32_t file_type = 0xFFF) {
    EXPECT_FALSE(flex_set_string(&text, s));
    return emit_constant_text(block, file_type, &text, 0, static_cast<int32_t>(std::strlen(s)), type, nullptr);
  };
  ASSERT_FALSE(emit("12", kTypeInteger));
  ASSERT_FALSE(emit("2.5", kTypeReal));
  ASSERT_FALSE(emit("Smith", kTypeText));
  ASSERT_FALSE(emit("GIF89a", kTypeGraphic, 0x695));
  ASSERT_FALSE(emit("yes", kTypeBoolean));
  // The offsets follow from the lengths: Integer 1 word at 0, Real 3 at 4, text 2 at 16, file
  // literal 6 at 24, Boolean 1 at 48.
  EXPECT_EQ(code_word_at(block, 0), W(6, 12));
  EXPECT_EQ(instr_class(code_word_at(block, 4)), ic::kReal);
  EXPECT_EQ(instr_class(code_word_at(block, 16)), ic::kBareText);
  EXPECT_STREQ(code_ref_text(block, code_reference_at(block, 16)), "Smith");
  EXPECT_EQ(code_word_at(block, 24), W(11, 24));
  EXPECT_EQ(code_word_at(block, 28), 5u);
  EXPECT_EQ(code_word_at(block, 48), W(4, 1));
  const uint32_t length = block->code_length;
  EXPECT_TRUE(emit("12abc", kTypeInteger).is_error());  // the parser's own error
  // A text that does not parse must leave no partial code behind.
  EXPECT_EQ(block->code_length, length);
  flex_free(&text).ignore();
}

TEST_F(Code, BuiltinsTakeTheirArgumentsOffTheStack) {
  // Opcodes are looked up by keyword name, so the test does not depend on their numbers.
  auto row = [](const char* name) { return static_cast<uint32_t>(keyword_row(keyword_lookup(name)).opcode); };
  ASSERT_FALSE(putword(block, row("Pi"), ic::kBuiltin));
  ASSERT_FALSE(putword(block, row("Abs"), ic::kBuiltin));
  ASSERT_FALSE(putword(block, row("Left$"), ic::kBuiltin));
  ASSERT_FALSE(putword(block, row("Item$"), ic::kBuiltin));
  ASSERT_FALSE(putword(block, row("Sum"), ic::kBuiltin));
  ASSERT_FALSE(putword(block, 3, 0));  // three arguments
  ASSERT_FALSE(putword(block, kTypeReal, 0));
  ASSERT_FALSE(putword(block, kOscliExpressionOpcode, ic::kBuiltin));
  // A built-in replaces its arguments by one result, so the effect is 1 minus their number: Left$
  // takes two and gives -1, Item$ takes four and gives -3. Sum finds its count in the word after
  // it, 1 - 3 = -2, and its two data words make it 3 words long.
  EXPECT_EQ(walk(block), "1/1 1/0 1/-1 1/-3 3/-2 1/-2");
}

TEST_F(Code, StatementClassesWalkByTheTable) {
  // The 17 words form 16 instructions, since W(22, 2) takes the 0 after it as data.
  const std::vector<uint32_t> code = {
      W(25, 0), W(14, 3), W(15, 3), W(26, 0), W(16, 4), W(17, 4), W(18, 1), W(19, 1),
      W(20, 2), W(21, 5), W(22, 2), 0, W(23, 1), W(27, 14), W(1, 17), W(1, 0x414), W(0, 12),
  };
  // Replacing the empty range at 0 inserts the array into the empty block; the length is given in
  // bytes.
  ASSERT_FALSE(code_splice(block, 0, 0, code.data(), static_cast<uint32_t>(code.size() * 4)));
  EXPECT_EQ(walk(block), "1/0 1/0 1/0 1/0 1/0 1/0 1/0 1/0 1/-2 1/5 2/1 1/0 1/0 1/0 1/0 1/-1");
  // Try and the class-29 method are outside the rule.
  uint32_t length = 0;
  int effect = 0;
  block->code_length = 0;
  ASSERT_FALSE(putword(block, 3, ic::kTry));
  EXPECT_FALSE(code_instr_arity(block, 0, &length, &effect));
  // An instruction whose data words run past the end is not walked.
  block->code_length = 0;
  // A Real needs two data words, 12 bytes in all, but the block ends at 8.
  ASSERT_FALSE(putword(block, 0, ic::kReal));
  ASSERT_FALSE(putword(block, 0, 0));
  EXPECT_FALSE(code_instr_arity(block, 0, &length, &effect));
}

TEST_F(Code, JumpsCountWordsFromTheWordAfterThem) {
  // A backward jump from a word to the word just before it: minus two.
  ASSERT_FALSE(putword(block, 0, ic::kBoolean));
  ASSERT_FALSE(putword(block, 1, ic::kBoolean));
  uint32_t position = 4;
  // The jump is inserted at offset 4, which pushes the word there to offset 8, and position moves
  // past the jump.
  ASSERT_FALSE(emit_jump(block, &position, 0, ic::kJump));
  EXPECT_EQ(position, 8u);
  // A backward target stays where it is, so the jump's own word has to be counted as well: -1 for
  // the way from 4 to 0 and -1 for the jump, and -2 in 27 bits is 0x7FFFFFE.
  EXPECT_EQ(code_word_at(block, 4), W(13, 0x7FFFFFE));
  EXPECT_EQ(jump_target(4), 0u);
  EXPECT_EQ(code_word_at(block, 8), W(4, 1));
  // A jump to itself... forward by nothing is operand 0.
  block->code_length = 0;
  position = 0;
  // A target equal to the insertion point counts as forward, so the jump lands on offset 4, right
  // behind itself.
  ASSERT_FALSE(emit_jump(block, &position, 0, ic::kJumpIfNot));
  EXPECT_EQ(code_word_at(block, 0), W(12, 0));
}

TEST_F(Code, IfElseLayout) {
  // condition, class 12 to the Else part, Then part, class 13 to the end, Else part.
  ASSERT_FALSE(emit_boolean(block, 1));
  uint32_t after_condition = block->code_length;
  ASSERT_FALSE(emit_integer(block, 1));
  ASSERT_FALSE(emit_integer(block, 100000000));
  uint32_t after_then = block->code_length;
  ASSERT_FALSE(emit_integer(block, 2));
  uint32_t end = block->code_length;
  // The Else part starts one word later than it seems: the class-13 jump
  // is inserted in front of it afterwards.
  uint32_t jump_if_not = after_condition;
  // Forward targets are given as offsets before the insertion: (20 - 4) / 4 = 4. The insertion
  // shifts the target along with everything behind the jump, so operand 4 lands on 24.
  ASSERT_FALSE(emit_jump(block, &jump_if_not, static_cast<int32_t>(after_then + 4), ic::kJumpIfNot));
  // Both offsets were noted before the first jump went in, so each moves on by one word: 16
  // becomes 20 and 20 becomes 24.
  uint32_t jump = after_then + 4;
  ASSERT_FALSE(emit_jump(block, &jump, static_cast<int32_t>(end + 4), ic::kJump));
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(4, 1), W(12, 4), W(6, 1), W(5, 0), 100000000, W(13, 1),
                                            W(6, 2)}));
  EXPECT_EQ(jump_target(4), 24u);   // the Else part
  EXPECT_EQ(jump_target(20), 28u);  // the end
}

TEST_F(Code, WhileLayoutJumpsBackToTheCondition) {
  // condition, class 12 to the end, body, class 13 back to the condition.
  ASSERT_FALSE(emit_integer(block, 0));  // something before the loop
  const uint32_t start = block->code_length;
  ASSERT_FALSE(emit_boolean(block, 1));
  uint32_t after_condition = block->code_length;
  ASSERT_FALSE(emit_integer(block, 7));
  ASSERT_FALSE(putword(block, 1, ic::kDrop));
  uint32_t end = block->code_length;
  // Back to the start minus one word: the class-12 jump goes in before it later.
  ASSERT_FALSE(emit_jump(block, &end, static_cast<int32_t>(start) - 4, ic::kJump));
  // Read after the backward jump was added, so that the way out lies past it.
  uint32_t loop_end = block->code_length;
  // Inserting a jump does not adjust those already in the block. The backward jump was written at
  // 16 with operand -5 and landed on 0; this insertion at 8 moves it to 20, and 20 + 4 - 20 = 4 is
  // the condition.
  ASSERT_FALSE(emit_jump(block, &after_condition, static_cast<int32_t>(loop_end), ic::kJumpIfNot));
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 0), W(4, 1), W(12, 3), W(6, 7), W(20, 1), W(13, 0x7FFFFFB)}));
  EXPECT_EQ(jump_target(8), 24u);   // past the loop
  EXPECT_EQ(jump_target(20), 4u);   // the condition
  // A Repeat loop jumps back with class 12 to its body.
  block->code_length = 0;
  ASSERT_FALSE(emit_integer(block, 1));
  ASSERT_FALSE(emit_boolean(block, 0));
  end = block->code_length;
  // Nothing is inserted in front of this jump later, so the target is the body's own offset:
  // operand -3 at 8 gives 8 + 4 - 12 = 0.
  ASSERT_FALSE(emit_jump(block, &end, 0, ic::kJumpIfNot));
  EXPECT_EQ(jump_target(8), 0u);
}

TEST_F(Code, MovingReplacingCopyingAndSplicing) {
  // The word with value i sits at byte offset 4 * (i - 1), so the values show where each word
  // went.
  for (uint32_t i = 1; i <= 6; ++i) ASSERT_FALSE(putword(block, i, ic::kShortInteger));
  uint32_t destination = 4;
  ASSERT_FALSE(code_move_range(block, &destination, 16, 24));  // 5 6 before 2
  // The destination comes back advanced by the 8 bytes moved, just past the inserted words.
  EXPECT_EQ(destination, 12u);
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 1), W(6, 5), W(6, 6), W(6, 2), W(6, 3), W(6, 4)}));

  ASSERT_FALSE(putword(block, 9, ic::kShortInteger));
  uint32_t end = 12;
  // The source is moved, not copied: 9 leaves the tail, and end falls from 12 to 8, the end of the
  // replacement.
  ASSERT_FALSE(code_replace_range(block, 4, &end, 24, 28));  // 9 replaces 5 6
  EXPECT_EQ(end, 8u);
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 1), W(6, 9), W(6, 2), W(6, 3), W(6, 4)}));

  ASSERT_FALSE(code_append_copy(block, 0, 8));
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 1), W(6, 9), W(6, 2), W(6, 3), W(6, 4), W(6, 1), W(6, 9)}));

  const uint32_t patch[3] = {W(4, 0), W(4, 1), W(4, 2)};
  // Two words give way to three, so the words behind them shift by one.
  ASSERT_FALSE(code_splice(block, 4, 12, patch, sizeof patch));
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 1), W(4, 0), W(4, 1), W(4, 2), W(6, 3), W(6, 4), W(6, 1),
                                            W(6, 9)}));
  // A null source of length 0 deletes the range.
  ASSERT_FALSE(code_splice(block, 0, 16, nullptr, 0));
  EXPECT_EQ(words(), (std::vector<uint32_t>{W(6, 3), W(6, 4), W(6, 1), W(6, 9)}));

  // Ranges outside the code are refused, naming the range, and change nothing.
  const std::vector<uint32_t> before = words();
  destination = 8;
  // The range 4 to 8 is inside the 16 bytes of code; what is refused here is the destination 8,
  // which does not lie before the range.
  EXPECT_TRUE(code_move_range(block, &destination, 4, 8).is_error());
  EXPECT_EQ(destination, 8u);
  EXPECT_STREQ(code_append_copy(block, 0, 20).text(), "Internal error: code range out of bounds (0,20)");
  // Inside the code, but offset 2 is not on a word boundary.
  EXPECT_TRUE(code_splice(block, 2, 4, nullptr, 0).is_error());
  end = 20;
  // The range to replace would end at 20, past the 16 bytes of code. A failed call leaves end as
  // it was.
  EXPECT_TRUE(code_replace_range(block, 0, &end, 4, 8).is_error());
  EXPECT_EQ(end, 20u);
  EXPECT_EQ(words(), before);
}

TEST_F(Code, CopyIntoAnotherBlockKeepsWhatReferencesReferTo) {
  TableDesc* table = nullptr;
  FieldDesc* field = nullptr;
  ASSERT_FALSE(fieldlist_new(&table));
  ASSERT_FALSE(fieldlist_append_new(table, &field));
  // Not copied; the Boolean in the other block takes its place, so the copied instructions keep
  // their offsets 4, 12 and 20.
  ASSERT_FALSE(emit_integer(block, 1));
  ASSERT_FALSE(emit_text(block, "Leeds", 5, ic::kQuotedText));
  ASSERT_FALSE(emit_field(block, field));
  ASSERT_FALSE(emit_file_literal(block, 0xFFF, "data", 0, 4));

  CodeBlock* other = nullptr;
  ASSERT_FALSE(code_block_new(nullptr, kBlockCondition, nullptr, &other));
  ASSERT_FALSE(emit_boolean(other, 0));
  ASSERT_FALSE(code_copy_into(other, block, 4, block->code_length));
  // Freed before anything is read back, so the copy must hold texts and data of its own. The call
  // also clears chain, which leaves TearDown nothing to free.
  code_list_free(&chain, Err()).ignore();  // the source's texts and data go with it
  block = nullptr;

  EXPECT_EQ(code_word_count(other), 11u);
  EXPECT_STREQ(code_ref_text(other, code_reference_at(other, 4)), "Leeds");
  // Fields belong to their table, so the copy refers to the same FieldDesc.
  EXPECT_EQ(code_ref_field(other, code_reference_at(other, 12)), field);
  CodeFileData data;
  ASSERT_TRUE(code_ref_file_data(other, code_word_at(other, 32), &data));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.bytes), data.size), "data");
  code_block_delete(other);
  fieldlist_free(table, Err()).ignore();
}

TEST_F(Code, GrowthAndAllocationFailure) {
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(putword(block, 1, ic::kBoolean));
  // The 100 words are 400 bytes; with 64 to spare and a capacity in steps of 256, the buffer has
  // at least 512.
  EXPECT_GE(block->capacity, block->code_length + 64);
  EXPECT_EQ(block->capacity % 256, 0u);
  // Fill up to the point where the next write must grow the buffer.
  while (block->capacity - block->code_length >= 64 + 4) ASSERT_FALSE(putword(block, 1, ic::kBoolean));
  // The loop ends with 64 bytes free and this word leaves 60, too little for the next write even
  // though a Real takes just 12.
  ASSERT_FALSE(putword(block, 1, ic::kBoolean));
  const uint32_t length = block->code_length;
  const uint32_t capacity = block->capacity;
  ASSERT_LT(capacity - length, 64u);
  // Makes the next allocation fail, so emit_real must give up before writing any of its three
  // words. The second attempt gets its memory and grows the buffer by one step.
  FlexFailNext fail(1);
  Err e = emit_real(block, 1.0);
  EXPECT_STREQ(e.text(), "Not enough memory available");
  EXPECT_EQ(block->code_length, length);
  ASSERT_FALSE(emit_real(block, 1.0));
  EXPECT_EQ(block->capacity, capacity + 256);
}

TEST_F(Code, ChainsAndCompilations) {
  CodeBlock* second = nullptr;
  ASSERT_FALSE(code_block_new(&chain, kBlockFormula, nullptr, &second));
  // New blocks go to the front of the chain.
  EXPECT_EQ(chain, second);
  EXPECT_EQ(second->next, block);
  EXPECT_EQ(second->result_type, kBlockFormula);

  ASSERT_FALSE(code_begin_compile(block));
  // A block that is already compiling refuses a second start, which is how a loop of references
  // shows itself. The refused start does not count, so one code_end_compile closes the
  // compilation.
  EXPECT_STREQ(code_begin_compile(block).text(), "Fields are not allowed to reference each other in a loop");
  ASSERT_FALSE(emit_file_literal(block, 0xFFF, "first", 0, 5));
  code_end_compile(block);
  // The data of the previous compilation lives until the next one ends.
  ASSERT_FALSE(code_begin_compile(block));
  EXPECT_EQ(block->code_length, 0u);
  // file_generation selects one of two slots, and ^ 1 gives the other, here the one that still
  // holds "first".
  EXPECT_NE(block->file_data[block->file_generation ^ 1], nullptr);
  code_end_compile(block);
  EXPECT_EQ(block->file_data[block->file_generation ^ 1], nullptr);
  EXPECT_EQ(block->compiling, 0);

  Err pending = err_make(7, "flex2");
  // The pending error is handed in and comes back out, yet the chain is freed and cleared all the
  // same, so cleanup does not hide an earlier failure.
  Err e = code_list_free(&chain, pending);
  EXPECT_EQ(e.number(), 7u);
  EXPECT_EQ(chain, nullptr);
}

}  // namespace QB_FILE_NS
