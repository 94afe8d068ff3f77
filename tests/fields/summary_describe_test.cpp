/*
 * Checks how summary_describe turns a field into a kind, flags, three texts and a referenced
 * field. A plain field gives its own data, a field with a source gives the source's, and a summary
 * over a source becomes a formula that calls the aggregate. Aggregate columns also get the item
 * name, through the aggregate_item_name hook in the shared field_services(). The same text must
 * come out of field_to_edit.
 */
#include <gtest/gtest.h>

#include <string>

#include "fields/field_desc.h"
#include "fields/field_edit.h"
#include "fields/summary_describe.h"

namespace QB_FILE_NS {

struct List {
  TableDesc* t = nullptr;
  List() { EXPECT_FALSE(fieldlist_new(&t)); }
  ~List() { EXPECT_FALSE(fieldlist_free(t, Err())); }
  // flags replaces whatever fieldlist_append_new set, so the expected flags can be compared
  // exactly. A null name leaves the field unnamed.
  FieldDesc* add(const char* name, FieldType type, uint32_t flags = 0, FieldDesc* source = nullptr) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    if (name) {
      EXPECT_FALSE(field_set_name(f, name));
    }
    f->type = type;
    f->flags = flags;
    f->source = source;
    return f;
  }
};

TEST(SummaryDescribe, FieldsAsAnEditReadsThem) {
  // Locals are destroyed in reverse order, so view and its source pointers go before the table
  // they point into.
  List table, view;
  FieldDesc* amount = table.add("Amount", kTypeReal, kFieldKey | kFieldStored);
  ASSERT_FALSE(flex_set_string(&amount->check, "Amount > 0"));
  ASSERT_FALSE(flex_set_string(&amount->text3, "note"));
  FieldDesc* total = table.add("Total", kTypeFormula);
  ASSERT_FALSE(flex_set_string(&total->expression, "Amount * 2"));
  // A view's field shows Amount; its own bits 28-30 are its own.
  FieldDesc* shown = view.add(nullptr, kTypeReal, 1u << 29, amount);

  struct Case {
    const FieldDesc* field;
    uint32_t kind, flags;
    const char* texts[3];
    const FieldDesc* referenced;
  } cases[] = {
      {amount, kTypeReal, kFieldKey | kFieldStored, {"", "Amount > 0", "note"}, nullptr},
      {total, kTypeFormula, 0, {"Amount * 2", "", ""}, nullptr},
      {shown, kTypeReal, kFieldKey | kFieldStored | (1u << 29), {"", "Amount > 0", "note"}, nullptr},
  };
  for (const Case& c : cases) {
    FieldDescription d;
    ASSERT_FALSE(summary_describe(c.field, &d));
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.flags, c.flags);
    // The texts are, in order, the expression, the check and the note held in text3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.texts[i], c.texts[i]) << i;
    EXPECT_EQ(d.referenced, c.referenced);
  }
  FieldDescription empty;
  // Set to a nonzero kind first, to show that a null field resets the description instead of
  // leaving it.
  empty.kind = 9;
  EXPECT_FALSE(summary_describe(nullptr, &empty));
  EXPECT_EQ(empty.kind, 0u);
}

TEST(SummaryDescribe, ASummaryBecomesItsAggregateCall) {
  List table, view;
  FieldDesc* amount = table.add("Amount", kTypeReal);
  FieldDesc* name = table.add("Name", kTypeText);
  struct Case {
    uint32_t kind_flags;
    FieldDesc* source;
    const char* expression;
  } cases[] = {
      {0x100, amount, "Sum('Amount')"},     {0x200, name, "Count('Name')"}, {0x300, amount, "Average('Amount')"},
      {0x400, amount, "Min('Amount')"},     {0x500, name, "Max('Name')"},
  };
  for (const Case& c : cases) {
    // The summary has type Real but must be described as a formula, with kFieldStored kept and the
    // kind bits dropped: 0x100 becomes the word Sum in the text.
    FieldDesc* summary = view.add(nullptr, kTypeReal, c.kind_flags | kFieldStored, c.source);
    FieldDescription d;
    ASSERT_FALSE(summary_describe(summary, &d));
    EXPECT_EQ(d.kind, uint32_t(kTypeFormula));
    EXPECT_EQ(d.flags, uint32_t(kFieldStored)) << "no kind bits";
    EXPECT_EQ(d.texts[0], c.expression);
    EXPECT_EQ(d.referenced, c.source);
  }
  // A group key is described as the field it shows.
  FieldDesc* key = view.add(nullptr, kTypeText, 0x600, name);
  FieldDescription d;
  ASSERT_FALSE(summary_describe(key, &d));
  EXPECT_EQ(d.kind, uint32_t(kTypeText));
  EXPECT_EQ(d.texts[0], "");
  // A summary with an expression of its own keeps it.
  FieldDesc* own = view.add(nullptr, kTypeFormula, 0x100, amount);
  // Kind 0x100 over Amount would give Sum('Amount'); the field's own expression takes precedence.
  ASSERT_FALSE(flex_set_string(&own->expression, "Sum('Amount') / 2"));
  ASSERT_FALSE(summary_describe(own, &d));
  EXPECT_EQ(d.texts[0], "Sum('Amount') / 2");
}

TEST(SummaryDescribe, AggregateColumnsNameTheirItemAndTextsStayBounded) {
  List query;
  FieldDesc* column = query.add("Total", kTypeFormula);
  column->column_flags = kColumnAggregate;
  ASSERT_FALSE(flex_set_string(&column->expression, "Sum('Amount')"));
  FieldDesc* plain = query.add("Other", kTypeFormula);
  ASSERT_FALSE(flex_set_string(&plain->expression, "Sum('Amount')"));
  FieldDesc* big = query.add("Big", kTypeFormula);
  big->column_flags = kColumnAggregate;
  ASSERT_FALSE(flex_set_string(&big->expression, std::string(1500, 'x').c_str()));

  // The hook is shared by the whole process, so it is saved here and put back below before other
  // tests run.
  auto saved = field_services().aggregate_item_name;
  field_services().aggregate_item_name = [](const FieldDesc*) -> const char* { return "Orders"; };
  FieldDescription d;
  ASSERT_FALSE(summary_describe(column, &d));
  EXPECT_EQ(d.texts[0], "Sum('Amount') For 'Orders'");
  ASSERT_FALSE(summary_describe(plain, &d));
  EXPECT_EQ(d.texts[0], "Sum('Amount')") << "not an aggregate column";
  ASSERT_FALSE(summary_describe(big, &d));
  // The 1500 bytes are cut to leave one byte for the NUL. That fills the buffer, so the item
  // suffix is left out whole, not cut.
  EXPECT_EQ(d.texts[0], std::string(kEditTextCapacity - 1, 'x')) << "cut, and no room for the item";
  FieldEdit edit;
  field_to_edit(column, &edit);
  EXPECT_STREQ(edit.expression, "Sum('Amount') For 'Orders'");
  field_services().aggregate_item_name = saved;
  // The suffix disappears with the hook, so the name is asked for at each call and is not stored
  // in the column.
  ASSERT_FALSE(summary_describe(column, &d));
  EXPECT_EQ(d.texts[0], "Sum('Amount')") << "without the query compiler";
}

}  // namespace
