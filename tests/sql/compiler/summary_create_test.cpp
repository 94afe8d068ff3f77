// Summary fields made from a chosen field, and the generated names of new
// query columns.
#include <gtest/gtest.h>

#include <string>

#include "fields/field_desc.h"
#include "fields/table_item.h"
#include "sql/symbols/sqlcol_fields.h"
#include "sql/compiler/summary_create.h"

namespace QB_FILE_NS {

// Checks how a summary field gets its function name, value type, expression and display format,
// and how new query columns are numbered, left unnamed or refused. Two tests run tables of cases
// through the lookups. The others build fields in a List, call the creating function and read the
// outcome from the field or text it hands back. Each List frees its fields when its test ends, so
// field pointers must not outlive it.
TEST(SummaryCreate, FunctionNameByKindThenByType) {
  struct Case {
    uint32_t kind_flags;
    FieldType type;
    const char* name;
  } cases[] = {
      {0x100, kTypeText, "Sum"},       {0x200, kTypeReal, "Count"},     {0x300, kTypeReal, "Average"},
      {0x400, kTypeDate, "Min"},       {0x500, kTypeText, "Max"},       {0, kTypeReal, "Sum"},
      {0, kTypeInteger, "Sum"},        {0, kTypeGraphic, "Sum"},        {0, kTypeText, "Count"},
      {0, kTypeDate, "Count"},         {0x600, kTypeInteger, "Sum"},    {0x600, kTypeBoolean, "Count"},
      {0x100 | 0x40, kTypeText, "Sum"},
  };
  // A known kind beats the type: 0x100 gives Sum even for text. With 0 or 0x600 the type decides,
  // so Integer gives Sum and Boolean gives Count. The extra bit 0x40 does not disturb the kind.
  for (const Case& c : cases)
    EXPECT_STREQ(summary_function_name(c.kind_flags, c.type), c.name) << std::hex << c.kind_flags << " " << c.type;
}

TEST(SummaryCreate, ValueTypeByKind) {
  struct Case {
    int kind;
    FieldType result, summary;
  } cases[] = {
      {kKindSum, kTypeBoolean, kTypeInteger}, {kKindSum, kTypeReal, kTypeReal},
      {kKindCount, kTypeText, kTypeInteger},  {kKindCount, kTypeDate, kTypeInteger},
      {kKindAverage, kTypeReal, kTypeReal},   {kKindMin, kTypeDate, kTypeDate},
      {kKindMax, kTypeText, kTypeText},       {kKindGroup, kTypeBoolean, kTypeBoolean},
  };
  // Count gives an Integer whatever it counts, and Sum turns Boolean into Integer but keeps Real.
  // Min, Max and Group keep the type of their field.
  for (const Case& c : cases) EXPECT_EQ(summary_value_type(c.kind, c.result), c.summary) << c.kind << " " << c.result;
}

// A list that frees itself.
struct List {
  TableDesc* t = nullptr;
  // EXPECT is used because the ASSERT macros return from the function, which a constructor or
  // destructor cannot do.
  List() { EXPECT_FALSE(fieldlist_new(&t)); }
  ~List() { EXPECT_FALSE(fieldlist_free(t, Err())); }
  // The list keeps ownership of the field; the pointer returned is only for setting it up and
  // checking it.
  FieldDesc* add(const char* name, FieldType type) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    f->type = f->result_type = type;
    EXPECT_FALSE(field_set_name(f, name));
    return f;
  }
};

TEST(SummaryCreate, MakesANamedFormulaWithoutKindBits) {
  List list;
  FieldDesc* amount = list.add("Amount", kTypeReal);
  // A format unlike the default, so that inheriting it can be told from starting afresh.
  amount->format.places = 2;
  amount->format.flags = kFormatFixedPlaces;
  FieldDesc* name = list.add("Name", kTypeText);

  FieldDesc* sum = nullptr;
  // Kind 0 leaves the function to the type, so the Real field gets Sum; the null format asks for
  // the field's own.
  ASSERT_FALSE(summary_create_field(list.t, amount, 0, nullptr, &sum));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->type, kTypeFormula);
  EXPECT_STREQ(field_name(sum), "Summary");
  EXPECT_STREQ(sum->expression.bytes(), "Sum('Amount')");
  // The function lives in the expression text alone; the new field stays plain, even when a kind
  // such as 0x500 is asked for below.
  EXPECT_EQ(field_kind(sum), kKindPlain);
  EXPECT_EQ(sum->format.places, 2);  // the summarised field's own format

  DisplayFormat plain;
  FieldDesc* count = nullptr;
  ASSERT_FALSE(summary_create_field(list.t, name, 0, &plain, &count));
  EXPECT_STREQ(count->expression.bytes(), "Count('Name')");
  EXPECT_EQ(count->format.flags, 0u);  // the format given wins

  FieldDesc* max = nullptr;
  ASSERT_FALSE(summary_create_field(list.t, amount, 0x500, nullptr, &max));
  EXPECT_STREQ(max->expression.bytes(), "Max('Amount')");
  EXPECT_EQ(field_kind(max), kKindPlain);
}

TEST(SummaryCreate, AnAggregateAlreadyIsKeptAsItStands) {
  List list;
  list.add("Amount", kTypeReal);
  FieldDesc* total = list.add("Total", kTypeFormula);
  ASSERT_FALSE(flex_set_string(&total->expression, "Sum('Amount')"));
  FieldDesc* twice = list.add("Twice", kTypeFormula);
  ASSERT_FALSE(flex_set_string(&twice->expression, "'Amount' * 2"));

  std::string text;
  // 0x400 asks for Min, but the text comes back as Sum('Amount'), with no second aggregate wrapped
  // round it.
  ASSERT_FALSE(summary_expression(nullptr, total, 0x400, &text));
  EXPECT_EQ(text, "Sum('Amount')");
  // A formula that is no aggregate is summarised by name.
  ASSERT_FALSE(summary_expression(nullptr, twice, 0x300, &text));
  EXPECT_EQ(text, "Average('Twice')");
}

TEST(SummaryCreate, RefusesWithoutAListOrField) {
  List list;
  // A non-null start value, so the check for null below proves that the refused call clears its
  // output.
  FieldDesc* out = reinterpret_cast<FieldDesc*>(1);
  EXPECT_TRUE(summary_create_field(nullptr, nullptr, 0, nullptr, &out));
  EXPECT_EQ(out, nullptr);
}

TEST(SqlColumns, UnnamedColumnsAreNumberedFromOne) {
  List list;
  list.add("Amount", kTypeReal);
  FieldDescription d;
  d.kind = kTypeFormula;
  d.texts[0] = "'Amount' * 2";
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  FieldDesc* unnamed = nullptr;
  // A null name and an empty one both count as unnamed, and a number is made up for each. With 0x1
  // the column is left without a name instead.
  ASSERT_FALSE(sqlcol_create_field(list.t, d, nullptr, 0, &first));
  ASSERT_FALSE(sqlcol_create_field(list.t, d, "", 0, &second));
  ASSERT_FALSE(sqlcol_create_field(list.t, d, nullptr, 0x1, &unnamed));
  EXPECT_STREQ(field_name(first), "FieldName_1");
  EXPECT_STREQ(field_name(second), "FieldName_2");
  EXPECT_EQ(field_name(unnamed), nullptr);
  EXPECT_STREQ(first->expression.bytes(), "'Amount' * 2");
}

class Item : public TableItem {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the item; string literals do.
  Item(const char* name, uint32_t flags) : name_(name), flags_(flags) {}
  uint32_t item_flags() const override { return flags_; }
  const char* item_name() const override { return name_; }

 private:
  const char* name_;
  uint32_t flags_;
};

TEST(SqlColumns, AnSqlAggregateQueryTakesNoNewFormula) {
  Item totals("Totals", kItemSqlAggregate);
  List list;
  list.t->item = &totals;
  FieldDescription formula;
  formula.kind = kTypeFormula;
  FieldDesc* f = reinterpret_cast<FieldDesc*>(1);
  // A refusal must leave nothing behind: the output is cleared and the list still has no fields.
  const Err e = sqlcol_create_field(list.t, formula, "Calc", 0x1, &f);
  EXPECT_STREQ(e.token(), "ErSQL12");
  EXPECT_STREQ(e.text(), "Sorry, you cannot edit the SQL aggregate query 'Totals' in the layout editor");
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(list.t->fields, nullptr);

  // A data field, or a formula in another query, is added.
  FieldDescription data;
  data.kind = kTypeInteger;
  ASSERT_FALSE(sqlcol_create_field(list.t, data, "Count", 0x1, &f));
  Item plain("Orders", 0);
  list.t->item = &plain;
  ASSERT_FALSE(sqlcol_create_field(list.t, formula, "Calc", 0x1, &f));
  // The item plain is declared after list and so destroyed before it. Without this line the table
  // would still point to a dead item while the list is freed.
  list.t->item = nullptr;
}

}  // namespace
