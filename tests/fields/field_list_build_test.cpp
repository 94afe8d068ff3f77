/*
 * Checks how a query's field list is built over a base table: by column texts, by name, by source
 * field, or by collecting a whole table. Base supplies both lists; the query list starts as null
 * and is created through the &b.list argument by the first add. A later add of the same name or
 * source returns the field already there, so the tests compare pointers and counts. Passing a
 * chain sends new fields there instead of into the list.
 */
#include <gtest/gtest.h>

#include <string>

#include "fields/field_list_build.h"
#include "fields/field_type.h"

namespace QB_FILE_NS {

// A base table of three fields, and a query list built over it.
struct Base {
  TableDesc* table = nullptr;
  TableDesc* list = nullptr;
  Base() {
    EXPECT_FALSE(fieldlist_new(&table));
    const struct {
      const char* name;
      FieldType type;
    } fields[] = {{"Name", kTypeText}, {"Amount", kTypeReal}, {"Born", kTypeDate}};
    uint32_t id = 10;
    for (const auto& d : fields) {
      FieldDesc* f = nullptr;
      EXPECT_FALSE(fieldlist_append_new(table, &f));
      EXPECT_FALSE(field_set_name(f, d.name));
      f->type = d.type;
      // Ids run 10, 11, 12, so Amount, the field at index 1, has id 11.
      f->id = id++;
      f->flags |= uint32_t{kKindMin} << kFieldKindShift;  // a kind the copies must not take
    }
  }
  // The query list goes first, so none of its fields is left with a source pointer into a freed
  // table.
  ~Base() {
    EXPECT_FALSE(fieldlist_free(list, Err()));
    EXPECT_FALSE(fieldlist_free(table, Err()));
  }
  // n counts from 0 and must be below 3: the walk does not test for the end of the list.
  FieldDesc* field(int n) const {
    FieldDesc* f = table->fields;
    while (n-- > 0) f = f->next;
    return f;
  }
  int count() const {
    int n = 0;
    for (FieldDesc* f = list ? list->fields : nullptr; f; f = f->next) ++n;
    return n;
  }
};

TEST(FieldListBuild, AColumnTakesItsTextsAndIsAFormulaWithoutAColumnText) {
  const struct Case {
    const char* expression;
    const char* column;
    const char* name;
    bool formula, named;
  } cases[] = {
      {"Amount * 2", nullptr, "Double", true, true},
      {nullptr, "Amount", nullptr, false, false},
      {nullptr, "*", nullptr, false, false},
      {"1", "Total", "Total", false, true},
  };
  for (const Case& c : cases) {
    Base b;
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_add_field(&b.list, nullptr, c.expression, c.column, c.name, &f));
    ASSERT_NE(f, nullptr);
    // Each case has a fresh Base whose list is null, so the added field must be the first in a new
    // list.
    EXPECT_EQ(b.list->fields, f);
    // The formula type follows from the missing column text, not from the presence of an
    // expression: "1" with the column "Total" is not a formula.
    EXPECT_EQ(f->type == kTypeFormula, c.formula) << (c.column ? c.column : "(none)");
    EXPECT_EQ((f->column_flags & kColumnNamed) != 0, c.named);
    EXPECT_EQ(std::string(f->expression.empty() ? "" : f->expression.bytes()), c.expression ? c.expression : "");
    EXPECT_EQ(std::string(f->column.empty() ? "" : f->column.bytes()), c.column ? c.column : "");
    EXPECT_EQ(std::string(field_name(f) ? field_name(f) : ""), c.name ? c.name : "");
  }
}

TEST(FieldListBuild, ANameIsFoundWithoutCaseOrAdded) {
  Base b;
  FieldDesc* first = nullptr;
  ASSERT_FALSE(fieldlist_add_named(&b.list, nullptr, "Total", &first));
  FieldDesc* again = nullptr;
  ASSERT_FALSE(fieldlist_add_named(&b.list, nullptr, "TOTAL", &again));
  EXPECT_EQ(again, first);
  FieldDesc* other = nullptr;
  ASSERT_FALSE(fieldlist_add_named(&b.list, nullptr, "Count", &other));
  EXPECT_NE(other, first);
  EXPECT_EQ(b.count(), 2);
}

TEST(FieldListBuild, ASourceFieldIsShownOnceWithItsIdTypeAndFlagsWithoutKind) {
  Base b;
  FieldDesc* amount = b.field(1);
  FieldDesc* f = nullptr;
  bool created = false;
  ASSERT_FALSE(fieldlist_add_source(&b.list, nullptr, amount, &f, &created));
  EXPECT_TRUE(created);
  EXPECT_EQ(f->source, amount);
  EXPECT_EQ(f->id, amount->id);
  EXPECT_EQ(f->type, kTypeReal);
  EXPECT_EQ(f->result_type, kTypeReal);
  // Base set a kind in amount->flags, so a plain copy of the flags would fail here.
  EXPECT_EQ(f->flags, amount->flags & ~kFieldKindMask);
  FieldDesc* again = nullptr;
  ASSERT_FALSE(fieldlist_add_source(&b.list, nullptr, amount, &again, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(again, f);
  EXPECT_EQ(b.count(), 1);
}

TEST(FieldListBuild, AChainTakesTheNewFieldAtItsFront) {
  Base b;
  FieldDesc* chain = nullptr;
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  ASSERT_FALSE(fieldlist_add_item(&b.list, &chain, nullptr, b.field(0), &first));
  ASSERT_FALSE(fieldlist_add_item(&b.list, &chain, nullptr, b.field(2), &second));
  EXPECT_EQ(chain, second);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(b.count(), 0) << "the chain is not the list's";
  // The caller owns the chain, so Base does not free these fields. next is read before
  // fielditem_free releases the node that holds it.
  while (chain) {
    FieldDesc* next = chain->next;
    fielditem_free(chain);
    chain = next;
  }
}

TEST(FieldListBuild, CollectingATableAddsEachFieldOnceAndGivesNewOnesTheColumnText) {
  Base b;
  FieldDesc* kept = nullptr;
  bool created = false;
  ASSERT_FALSE(fieldlist_add_source(&b.list, nullptr, b.field(1), &kept, &created));
  // Amount is already listed, so only Name and Born are added: 1 + 2 = 3.
  ASSERT_FALSE(fieldlist_collect(&b.list, nullptr, b.table, "T.*"));
  EXPECT_EQ(b.count(), 3);
  EXPECT_TRUE(kept->column.empty()) << "a field already there keeps its column text";
  for (FieldDesc* f = b.list->fields; f; f = f->next) {
    if (f == kept) continue;
    ASSERT_FALSE(f->column.empty());
    EXPECT_STREQ(f->column.bytes(), "T.*");
  }
  // Once more: nothing new.
  ASSERT_FALSE(fieldlist_collect(&b.list, nullptr, b.table, nullptr));
  EXPECT_EQ(b.count(), 3);
}

}  // namespace QB_FILE_NS
