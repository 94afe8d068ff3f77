// A small table of every field type, and compiling formulas, conditions and
// scripts against it: the outcome as the error text, or the result type,
// the instructions in a short readable form and the listing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_listing.h"
#include "language/compiler/formula_entry.h"
#include "language/keywords/keywords.h"
#include "language/scripts/language_services.h"
#include "language/compiler/script_compile.h"

namespace compiletest {

// One instruction: "F(Name)" a field, "T(x)" a bare text, "Q(x)" a quoted
// text, "I(5)" an Integer (short or long), "R(0.5)" a Real, "B(1)" a
// Boolean, "D(...)"/"V(...)" a date or interval literal, "+" and the other
// operators by their text, "neg", "not", "cvt(4)" a conversion, "fn(30,2,4)"
// a built-in with its data words, "J12(3)"/"J13(-2)" jumps, "c22(n,d)" a
// function entry with its parameters and Dim count, and
// "c<class>(<operand>)" for the rest.
inline std::string instruction_text(const CodeBlock* b, uint32_t offset, uint32_t* words) {
  const uint32_t w = code_word_at(b, offset);
  const uint32_t operand = instr_operand(w);
  int effect = 0;
  if (!code_instr_arity(b, offset, words, &effect)) *words = 1;
  auto data = [&](uint32_t i) { return code_word_at(b, offset + 4 * i); };
  switch (instr_class(w)) {
    case ic::kBinary: return operator_precedence(operand).text;
    case ic::kUnary:
      if ((operand & 0xFF) == op::kConvert) return "cvt(" + std::to_string(operand >> 8) + ")";
      return operand == op::kNegate ? "neg" : operand == op::kNot ? "not" : "nottrue";
    case ic::kBareText: return "T(" + std::string(code_ref_text(b, code_reference_at(b, offset))) + ")";
    case ic::kQuotedText: return "Q(" + std::string(code_ref_text(b, code_reference_at(b, offset))) + ")";
    case ic::kBoolean: return "B(" + std::to_string(operand) + ")";
    case ic::kInteger: return "I(" + std::to_string(static_cast<int32_t>(data(1))) + ")";
    case ic::kShortInteger: return "I(" + std::to_string(instr_signed_operand(w)) + ")";
    case ic::kReal: {
      const uint64_t bits = data(1) | (static_cast<uint64_t>(data(2)) << 32);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      char text[32];
      std::snprintf(text, sizeof text, "R(%g)", d);
      return text;
    }
    case ic::kDate: return "D(" + std::to_string(static_cast<int32_t>(data(1))) + "," + std::to_string(data(2)) + ")";
    case ic::kInterval: {
      std::string s = "V(";
      for (uint32_t i = 1; i <= 6; ++i) {
        const int32_t p = static_cast<int32_t>(data(i));
        s += (p == 0x7FFFFFFF ? std::string("-") : std::to_string(p)) + (i < 6 ? "," : ")");
      }
      return s;
    }
    case ic::kField: {
      const FieldDesc* f = code_ref_field(b, code_reference_at(b, offset));
      return "F(" + std::string(f && field_name(f) ? field_name(f) : "?") + ")";
    }
    case ic::kBuiltin: {
      std::string s = "fn(" + std::to_string(operand);
      for (uint32_t i = 1; i < *words; ++i)
        if (!(operand == kFileLiteralOpcode && i == 3)) s += "," + std::to_string(data(i));
      return s + ")";
    }
    case ic::kFunctionEntry: return "c22(" + std::to_string(operand) + "," + std::to_string(data(1)) + ")";
    case ic::kJumpIfNot: return "J12(" + std::to_string(instr_signed_operand(w)) + ")";
    case ic::kJump: return "J13(" + std::to_string(instr_signed_operand(w)) + ")";
    default: return "c" + std::to_string(instr_class(w)) + "(" + std::to_string(operand) + ")";
  }
}

inline std::string words_of(const CodeBlock* b) {
  std::string s;
  for (uint32_t offset = 0; offset < b->code_length;) {
    uint32_t words = 1;
    if (!s.empty()) s += " ";
    s += instruction_text(b, offset, &words);
    offset += words * 4;
  }
  return s;
}

// Walks the code with the length rule: every instruction (outside classes
// 28 and 29, which are one word) has its length and the walk ends exactly
// at the end.
inline bool walks_cleanly(const CodeBlock* b) {
  uint32_t offset = 0;
  while (offset < b->code_length) {
    uint32_t words = 0;
    int effect = 0;
    const uint32_t cls = instr_class(code_word_at(b, offset));
    if (!code_instr_arity(b, offset, &words, &effect)) {
      if (cls != ic::kTry && cls != ic::kMethod29) return false;
      words = 1;
    }
    offset += words * 4;
  }
  return offset == b->code_length;
}

struct Outcome {
  std::string error;  // the error text, empty on success
  FieldType type = -2;
  std::string words;
  std::string listing;
};

class CompileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    language_install_services();
    ASSERT_FALSE(fieldlist_new(&table_));
    for (const auto& f : {std::pair<const char*, FieldType>{"Name", kTypeText},
                          {"Age", kTypeInteger},
                          {"Price", kTypeReal},
                          {"Born", kTypeDate},
                          {"Dur", kTypeInterval},
                          {"Flag", kTypeBoolean},
                          {"Pic", kTypeGraphic},
                          {"Doc", kTypeFile},
                          {"Town", kTypeText}})
      add(f.first, f.second);
  }
  void TearDown() override { EXPECT_FALSE(fieldlist_free(table_, Err())); }

  FieldDesc* add(const char* name, FieldType type, const char* formula = nullptr) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table_, &f));
    EXPECT_FALSE(field_set_name(f, name));
    f->type = type;
    if (formula) { EXPECT_FALSE(flex_set_string(&f->expression, formula)); }
    return f;
  }
  FieldDesc* field(const char* name) {
    for (FieldDesc* f = table_->fields; f; f = f->next)
      if (field_name(f) && std::strcmp(field_name(f), name) == 0) return f;
    return nullptr;
  }

  Outcome outcome_of(const Err& e, CodeBlock* block, int mode) {
    Outcome o;
    if (e) {
      o.error = e.is_error() ? e.text() : "status " + std::to_string(e.status_code());
      EXPECT_EQ(block, nullptr) << "a failed compile leaves no block";
      return o;
    }
    if (!block) return o;
    o.type = block->result_type;
    o.words = words_of(block);
    EXPECT_TRUE(walks_cleanly(block)) << o.words;
    FlexAnchor text;
    uint32_t length = 0;
    Err listed = code_list_chain(block, &text, mode == kModeUser ? kModeUser : kModeStored, table_, &length);
    o.listing = listed ? std::string("!") + listed.text() : (text.empty() ? "" : text.bytes());
    flex_free(&text).ignore();
    return o;
  }

  // Compiles a formula (or, with an implicit field, a search or check
  // condition) against the table.
  Outcome compile(const char* text, int mode = kModeStored, FieldDesc* implicit = nullptr,
                  FieldType wanted = kTypeVariant, uint32_t flags = 0) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = &block;
    r.implicit_field = implicit;
    r.wanted = implicit && wanted == kTypeVariant ? kTypeBoolean : wanted;
    r.syntax_mode = mode;
    r.flags = flags;
    Err e = expr_compile_formula(r);
    Outcome o = outcome_of(e, block, mode);
    code_list_free(&block, Err()).ignore();
    return o;
  }

  // Compiles a script: its error text, or "" with `script` filled.
  std::string compile_script(const char* text, Script* script) {
    ScriptSource source;
    source.text = text;
    source.name = "Button";
    source.table = table_;
    Err e = script_compile(script, source);
    return e.is_error() ? e.text() : e ? "status" : "";
  }

  TableDesc* table_ = nullptr;
};

}  // namespace compiletest
