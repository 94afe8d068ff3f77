// Formulas with a plan run through it, not the interpreter: over tables of
// formulas and records (nulls, overflows, divisions by zero, Integers that
// wrap, literals; texts joined, compared and matched, with and without
// case, under a collation), the result, its type and any error are the
// interpreter's own, and formulas the plan does not take go on through the
// interpreter.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "language/compiler/code_block.h"
#include "language/compiler/expr_compile.h"
#include "language/compiler/quick_formula.h"
#include "run_support.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

class QuickFormula : public RunFixture {
 protected:
  // The formula through expr_evaluate_field (its plan when it has one) and
  // through the interpreter alone, over the record as it stands.
  // With `reuse` the formula is first worked out into a destination that
  // then holds a block of its own, as a record's slot lends it.
  void both(const char* text, std::string* quick, std::string* general, bool* planned, bool exact_case = false,
            const char* reuse = nullptr) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = &block;
    r.syntax_mode = kModeStored;
    ASSERT_FALSE(expr_compile_formula(r)) << text;
    block->exact_case = exact_case;
    *planned = quick_formula_usable(block);
    FieldType type = 0;
    TypedValue value;
    value_init_text(&value);
    if (reuse) { ASSERT_FALSE(value_set_text(&value, reuse)); }
    Err e = expr_evaluate_field(block, field("Name"), record_, 0, &type, &value);
    *quick = e ? runtest::error_text(e) : runtest::describe(type, value);
    if (!e && field_type_is_text_form(type)) {
      // An owned text with a NUL after it, as the interpreter leaves it.
      EXPECT_TRUE(value.text.owns()) << text;
      if (value.text.length > 0) { EXPECT_EQ(value.text.bytes()[value.text.length], '\0') << text; }
      value_free_text(&value, Err()).ignore();
    }
    value_init_text(&value);
    e = vm_run(block, nullptr, field("Name"), record_, 0, &type, &value);
    // The interpreter's error as the field entry wraps it.
    if (e && e.is_error()) e = err_make(e.number(), "ErFi", "Name", e.text());
    *general = e ? runtest::error_text(e) : runtest::describe(type, value);
    if (!e && field_type_is_text_form(type)) value_free_text(&value, Err()).ignore();
    code_list_free(&block, Err()).ignore();
  }
};

TEST_F(QuickFormula, GivesWhatTheInterpreterGives) {
  struct Record {
    bool age_null;
    int32_t age;
    bool price_null;
    double price;
  };
  const Record records[] = {
      {false, 4, false, 2.5},          {false, 0, false, 0},
      {true, 0, false, 2.5},           {false, 7, true, 0},
      {false, INT_MAX - 1, false, 1e308}, {false, INT_MIN, false, -1e308},
      {false, -3, false, DBL_MAX / 2}, {false, 65536, false, 1e-300},
  };
  struct Formula {
    const char* text;
    bool planned;
  };
  const Formula formulas[] = {
      {"'Price' * 'Age' + 1", true},
      {"'Age' * 'Age' - 3", true},         // wraps as Integers do
      {"'Age' + 2147483646", true},
      {"'Price' / 'Age'", true},           // a division by zero is the interpreter's error
      {"'Price' / ('Price' - 'Price')", true},
      {"'Price' * 'Price' * 'Price'", true},  // overflow
      {"'Price' - 1.5 * 'Age'", true},
      {"'Age' / 2", true},                 // a Real made from two Integers
      {"'Age'", true},
      {"2147483647 + 'Age'", true},        // an Integer literal that is the null
      {"'Age' Div 2", false},
      {"'Age' Mod 3 + 'Price'", false},
      {"-'Age' + 'Price'", false},
      {"'Age' > 3", true},
      {"Len('Name') + 'Age'", false},
  };
  for (const Record& rec : records) {
    if (rec.age_null)
      set_null("Age");
    else
      set_integer("Age", rec.age);
    if (rec.price_null)
      set_null("Price");
    else
      set_real("Price", rec.price);
    recbuf_mark_all_loaded(record_);
    for (const Formula& f : formulas) {
      std::string quick, general;
      bool planned = false;
      ASSERT_NO_FATAL_FAILURE(both(f.text, &quick, &general, &planned));
      EXPECT_EQ(planned, f.planned) << f.text;
      EXPECT_EQ(quick, general) << f.text << " over Age " << rec.age << (rec.age_null ? " (null)" : "")
                                << ", Price " << rec.price << (rec.price_null ? " (null)" : "");
    }
  }
}

TEST_F(QuickFormula, TextsAndConditionsGiveWhatTheInterpreterGives) {
  // Town orders under a territory's collation; Name under none.
  field("Town")->flags |= 1u << 16;
  remake_record();
  struct Record {
    const char* name;  // null: the field's null
    const char* town;
    int32_t age;
    bool flag;
  };
  const Record records[] = {
      {"Alice", "alice", 600, true},     {"Bob", nullptr, 4, false},     {nullptr, "York", 501, true},
      {"A*b?c", "a*B?C", 500, false},    {"\xC9" "clair", "eclair", -1, true}, {"Abcabc", "bc", 2147483646, false},
      {"a", "B", 7, true},               {"zz", "Zz", 0, false},
  };
  struct Formula {
    const char* text;
    bool planned;
  };
  const Formula formulas[] = {
      {"'Name' + \"-\" + 'Name'", true},
      {"'Name' + 'Town'", true},
      {"\"x\" + 'Name' + ('Town' + \"y\")", true},       // the right joined first
      {"('Name' + \"a\") + ('Town' + \"b\")", true},      // neither where the other ends
      {"'Name'", true},
      {"'Name' = 'Town'", true},
      {"'Name' <> 'Town'", true},
      {"'Name' < 'Town'", true},
      {"'Town' <= 'Name'", true},
      {"'Name' > 'Town'", true},
      {"'Town' >= 'Name'", true},
      {"'Name' + \"!\" = 'Town' + \"!\"", true},
      {"'Name' Like \"A*\"", true},
      {"'Name' Like \"*b?c\"", true},
      {"'Name' Like 'Town'", true},
      {"'Name' Like \"#lic*\"", true},
      {"'Name' LikeIn \"BC\"", true},
      {"'Age' > 500 And 'Name' Like \"A*\"", true},
      {"'Age' <= 500 Or 'Flag'", true},
      {"Not ('Age' > 3) Or 'Flag'", true},
      {"'Flag' And 'Age' = 4", true},
      {"'Price' >= 2.5", true},
      {"'Age' = 2147483647", true},     // an Integer literal that is the null
      {"'Age' + 1 > 2147483646", true}, // a sum that wraps to the null
      {"'Name' = \"\"", true},          // the null literal
      {"'Flag' = 'Flag'", true},
      {"Len('Name') > 2", false},
      {"Left$('Name', 2) = \"Al\"", false},
  };
  for (const Record& rec : records) {
    if (rec.name)
      set_text("Name", rec.name);
    else
      set_null("Name");
    if (rec.town)
      set_text("Town", rec.town);
    else
      set_null("Town");
    set_integer("Age", rec.age);
    set_real("Price", 2.5);
    TypedValue flag;
    flag.word = rec.flag ? 1 : 0;
    put("Flag", &flag);
    recbuf_mark_all_loaded(record_);
    for (const Formula& f : formulas) {
      for (int variant = 0; variant < 3; ++variant) {
        // Folded, then with case kept, then into a destination holding a block.
        std::string quick, general;
        bool planned = false;
        ASSERT_NO_FATAL_FAILURE(
            both(f.text, &quick, &general, &planned, variant == 1, variant == 2 ? "an old value of the slot" : nullptr));
        EXPECT_EQ(planned, f.planned) << f.text;
        EXPECT_EQ(quick, general) << f.text << " (variant " << variant << ") over Name "
                                  << (rec.name ? rec.name : "(null)") << ", Town " << (rec.town ? rec.town : "(null)")
                                  << ", Age " << rec.age;
      }
    }
  }
}

// A plan follows its code: words of the block changed in place (another
// operator) are worked out as they now stand, not as the plan last made.
TEST_F(QuickFormula, APlanIsMadeAgainWhenTheCodeChanges) {
  set_integer("Age", 6);
  set_real("Price", 0.5);
  recbuf_mark_all_loaded(record_);
  auto compile = [&](const char* text) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = &block;
    r.syntax_mode = kModeStored;
    EXPECT_FALSE(expr_compile_formula(r)) << text;
    return block;
  };
  CodeBlock* product = compile("'Price' * 'Age'");
  CodeBlock* sum = compile("'Price' + 'Age'");
  ASSERT_TRUE(product && sum);
  ASSERT_EQ(product->code_length, sum->code_length);
  FieldType type = 0;
  TypedValue v;
  value_init_text(&v);
  ASSERT_FALSE(expr_evaluate_field(product, field("Name"), record_, 0, &type, &v));
  EXPECT_EQ(runtest::describe(type, v), "R:3");
  std::memcpy(product->code.bytes(), sum->code.bytes(), sum->code_length);
  value_init_text(&v);
  ASSERT_FALSE(expr_evaluate_field(product, field("Name"), record_, 0, &type, &v));
  EXPECT_EQ(runtest::describe(type, v), "R:6.5");
  EXPECT_TRUE(quick_formula_usable(product));
  code_list_free(&product, Err()).ignore();
  code_list_free(&sum, Err()).ignore();
}

// A record being edited: a value just given is what a formula reads, and
// the stored value what it reads of the stored record, through the plan
// and through the interpreter alike.
TEST_F(QuickFormula, AnEditIsReadOverTheStoredValue) {
  set_integer("Age", 4);
  set_real("Price", 2.5);
  set_text("Name", "Ann");
  recbuf_mark_all_loaded(record_);
  TypedValue age;
  age.word = 6;
  ASSERT_FALSE(recbuf_store_value(field("Age"), record_, &age));
  TypedValue name;
  value_init_text(&name);
  ASSERT_FALSE(value_set_text(&name, "Bob"));
  ASSERT_FALSE(recbuf_store_value(field("Name"), record_, &name));
  struct Case {
    const char* text;
    int which;  // 0 the values shown, 1 the stored ones
    const char* expected;
  };
  const Case cases[] = {
      {"'Price' * 'Age' + 1", 0, "R:16"},
      {"'Price' * 'Age' + 1", 1, "R:11"},
      {"'Age' * 'Age'", 0, "I:36"},
      {"'Name' + \"-\" + 'Name'", 0, "T:Bob-Bob"},
      {"'Name' + \"-\" + 'Name'", 1, "T:Ann-Ann"},
      {"'Age' > 5 And 'Name' Like \"B*\"", 0, "B:Yes"},
      {"'Age' > 5 And 'Name' Like \"B*\"", 1, "B:No"},
  };
  for (const Case& c : cases) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = c.text;
    r.block = &block;
    r.syntax_mode = kModeStored;
    ASSERT_FALSE(expr_compile_formula(r)) << c.text;
    for (bool quick : {true, false}) {
      FieldType type = 0;
      TypedValue value;
      value_init_text(&value);
      const Err e = quick ? expr_evaluate_field(block, field("Name"), record_, c.which, &type, &value)
                          : vm_run(block, nullptr, field("Name"), record_, c.which, &type, &value);
      EXPECT_EQ(e ? runtest::error_text(e) : runtest::describe(type, value), c.expected)
          << c.text << (c.which ? ", stored" : ", shown") << (quick ? ", its plan" : ", the interpreter");
      if (!e && field_type_is_text_form(type)) value_free_text(&value, Err()).ignore();
    }
    code_list_free(&block, Err()).ignore();
  }
}

}  // namespace QB_FILE_NS
