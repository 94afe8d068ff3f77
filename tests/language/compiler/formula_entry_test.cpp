// The formula entry: formulas of fields (cached result types, loops between
// fields, errors in a field's name), checks through the record layer's
// entry, and the things a formula reads at compile time (files, the serial
// field, the user, the database's global functions).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/database/database_link.h"
#include "compile_support.h"
#include "language/compiler/error_list.h"
#include "catalogue/layouts/layout_hooks.h"
#include "storage/records/field_checks.h"
#include "support/test_dir.h"

using compiletest::CompileFixture;
using compiletest::Outcome;
using compiletest::words_of;

namespace QB_FILE_NS {

class FormulaEntry : public CompileFixture {
 protected:
  // Compiles the field's formula as its first use does.
  std::string first_use(FieldDesc* f, FieldType* type = nullptr) {
    FieldType t = 0;
    Err e = field_compiled_formula(f, &t);
    if (type) *type = t;
    return e.is_error() ? e.text() : "";
  }
};

// A database file at a path, as the catalogue sees it.
class FileAt : public DatabaseLink {
 public:
  explicit FileAt(std::string path) : path_(std::move(path)) {}
  bool has_file() const override { return true; }
  const char* file_name() const override { return path_.c_str(); }

 private:
  std::string path_;
};


TEST_F(FormulaEntry, FormulaFieldsCompileOnFirstUse) {
  FieldDesc* total = add("Total", kTypeFormula, "'Age' * 1.5");
  FieldType type = 0;
  EXPECT_EQ(first_use(total, &type), "");
  EXPECT_EQ(type, kTypeReal);
  ASSERT_NE(total->code, nullptr);
  EXPECT_EQ(words_of(total->code), "F(Age) cvt(4) R(1.5) *");
  EXPECT_EQ(field_value_type(total), kTypeReal) << "the compiled type is the field's value type";
  // A formula that refers to another compiles that one first.
  FieldDesc* twice = add("Twice", kTypeFormula, "'Total' * 2");
  FieldDesc* label = add("Label", kTypeFormula, "Str$ 'Twice'");
  EXPECT_EQ(field_value_type(label), kTypeText);
  EXPECT_EQ(twice->result_cache, kTypeReal);
  // A default is compiled for its field's own type.
  FieldDesc* start = add("Start", kTypeInteger, "12");
  EXPECT_EQ(first_use(start, &type), "");
  EXPECT_EQ(words_of(start->code), "I(12)");
}

TEST_F(FormulaEntry, AnEmptyFormulaGivesNoBlock) {
  for (const char* text : {"", "   ", "// nothing here\n"}) {
    FieldDesc* f = add("Blank", kTypeFormula, text);
    FieldType type = 0;
    EXPECT_EQ(first_use(f, &type), "") << text;
    EXPECT_EQ(f->code, nullptr) << text;
    EXPECT_EQ(type, kTypeFormula) << text;
    field_delete(f);
  }
}

TEST_F(FormulaEntry, ErrorsNameTheField) {
  FieldDesc* a = add("A", kTypeFormula, "'B' + 1");
  FieldDesc* b = add("B", kTypeFormula, "'A' + 1");
  EXPECT_EQ(first_use(a), "Error in 'A': Fields are not allowed to reference each other in a loop");
  EXPECT_EQ(a->code, nullptr);
  EXPECT_EQ(b->code, nullptr);
  EXPECT_EQ(a->result_cache, 0) << "a failed compile caches nothing";
  FieldDesc* self = add("Self", kTypeFormula, "'Self' * 2");
  EXPECT_EQ(first_use(self), "Error in 'Self': Fields are not allowed to reference each other in a loop");
  FieldDesc* bad = add("Bad", kTypeFormula, "'Age' +");
  EXPECT_EQ(first_use(bad), "Error in 'Bad': Syntax error: end of line encountered unexpectedly");
  // An error in a formula that this one refers to is passed up as it is.
  FieldDesc* user = add("User", kTypeFormula, "'Bad' * 2");
  EXPECT_EQ(first_use(user), "Error in 'Bad': Syntax error: end of line encountered unexpectedly");
  // A chain of formulas deeper than the bound fails instead of running out
  // of stack.
  FieldDesc* previous = field("Age");
  for (int i = 0; i < 300; ++i) {
    std::string name = "C" + std::to_string(i);
    std::string formula = "'" + std::string(field_name(previous)) + "' + 1";
    previous = add(name.c_str(), kTypeFormula, formula.c_str());
  }
  const std::string deep = first_use(previous);
  EXPECT_NE(deep.find("Expressions are too deeply nested"), std::string::npos) << deep;
  // An error list that takes the error leaves the compile successful.
  const ErrorListReporter old = errlist_set_reporter(
      [](int kind, const Err& e, const void*, int, size_t, size_t) { return kind == kErrListFieldFormula && e; });
  FieldDesc* taken = add("Taken", kTypeFormula, "(");
  EXPECT_EQ(first_use(taken), "");
  EXPECT_EQ(taken->code, nullptr);
  errlist_set_reporter(old);
}

TEST_F(FormulaEntry, ChecksAndColumnsThroughTheirEntries) {
  // The record layer's entry: kind 2 is a check of the field, kind 8 its
  // formula or default.
  FieldDesc* age = field("Age");
  CodeBlock* check = nullptr;
  ASSERT_FALSE(expr_compile_formula(table_, age, 0, "> 17", "Age", kCompileCheck, &check));
  EXPECT_EQ(words_of(check), "F(Age) I(17) >");
  EXPECT_EQ(check->result_type, kTypeBoolean);
  code_list_free(&check, Err()).ignore();
  Err e = expr_compile_formula(table_, age, 0, "'Age' +", "Age", kCompileCheck, &check);
  EXPECT_STREQ(e.text(), "Error in 'Age': Syntax error: end of line encountered unexpectedly");
  EXPECT_EQ(check, nullptr);
  // A column prefers its alternative expression, and compiles once.
  FieldDesc* column = add("Col", kTypeFormula, "'Age'");
  ASSERT_FALSE(flex_set_string(&column->alt_expression, "'Price' / 2"));
  ASSERT_FALSE(field_compile_column(column, table_));
  EXPECT_EQ(column->result_cache, kTypeReal);
  EXPECT_EQ(words_of(column->code), "F(Price) R(2) /");
  ASSERT_FALSE(flex_set_string(&column->alt_expression, "'Name'"));
  ASSERT_FALSE(field_compile_column(column, table_));
  EXPECT_EQ(column->result_cache, kTypeReal) << "a cached type is not compiled again";
  // The join condition of two fields.
  CodeBlock* chain = nullptr;
  ASSERT_FALSE(code_block_equality(&chain, field("Name"), field("Town"), nullptr));
  EXPECT_EQ(words_of(chain), "F(Name) F(Town) =");
  code_list_free(&chain, Err()).ignore();
}

TEST_F(FormulaEntry, SerialIsTheSerialFieldLess256) {
  Outcome o = compile("Serial");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.type, kTypeInteger);
  EXPECT_EQ(o.words, "F(ID) I(256) -");
  table_->key_unique = true;
  EXPECT_EQ(compile("Serial").error, "Sorry, you can't use the SERIAL function if the primary key is unique");
  table_->key_unique = false;
  // A view over two joined tables has no one serial field.
  auto* second = new TableDesc;
  second->head = table_;
  table_->next = second;
  EXPECT_EQ(compile("Serial").error, "Can't use the Serial function in a query over multiple tables");
}

TEST_F(FormulaEntry, WhatAFormulaReadsWhenItIsCompiled) {
  TestDir dir("formula_entry");
  std::ofstream(dir.path("note.txt"), std::ios::binary) << "hi\n";
  FileAt database_file(dir.path("db.qb1"));
  DatabaseCatalogue* c = nullptr;
  ASSERT_FALSE(cat_derive(nullptr, &c));
  c->handle = &database_file;
  ASSERT_FALSE(flex_set_string(&c->user_name, "Ann"));
  const char* script = "Function Twice(n As Integer) As Integer\n  Twice = n * 2\nEndFunction\n";
  ASSERT_FALSE(cat_action_get_set(&c->action, &script, 1));

  auto run = [&](const char* text) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.database = c;
    r.table = table_;
    r.text = text;
    r.block = &block;
    Err e = expr_compile_formula(r);
    Outcome o = outcome_of(e, block, kModeStored);
    code_list_free(&block, Err()).ignore();
    return o;
  };
  // File names are read against the database's folder.
  Outcome o = run("File(\"note/txt\")");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.type, kTypeText);
  EXPECT_EQ(o.listing, "FILEIN(1,4095,3,hi\n)");
  o = run("File(\"\")");
  EXPECT_EQ(o.type, kTypeFile);
  EXPECT_EQ(o.listing, "NULL");
  EXPECT_NE(run("File(\"missing.txt\")").error, "");
  // The user's name is fixed now.
  o = run("User + \"!\"");
  EXPECT_EQ(o.words, "Q(Ann) Q(!) +");
  // The database's script gives its functions to every formula.
  o = run("Twice(3) + 1");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.type, kTypeInteger);
  EXPECT_EQ(o.words, "c21(5) I(3) c24(0) I(1) +");
  EXPECT_EQ(o.listing, "Twice ( 3 ) + 1");
  c->handle = nullptr;
  EXPECT_FALSE(cat_release(c, Err()));
}

TEST_F(FormulaEntry, TheRecordLayerCompilesChecksThroughTheLanguage) {
  // The values a check would read; none is needed to compile it.
  class NoValues final : public FieldCheckRecord {
   public:
    Err field_value(FieldDesc*, FieldType*, const TypedValue**) override { return err_make(1, "flex2"); }
  } record;
  FieldDesc* age = field("Age");
  ASSERT_FALSE(flex_set_string(&age->check, "'Age' +"));
  EXPECT_STREQ(field_validate(age, record, false).text(),
               "Error in 'Age': Syntax error: end of line encountered unexpectedly");
  EXPECT_EQ(age->check_code, nullptr);
  ASSERT_FALSE(flex_set_string(&age->check, "> 17"));
  EXPECT_FALSE(field_validate(age, record, false)) << "no record: the field reads as null";
  ASSERT_NE(age->check_code, nullptr);
  EXPECT_EQ(words_of(age->check_code), "F(Age) I(17) >");
}

}  // namespace QB_FILE_NS
