// Aggregates and grouping: aggregate calls become hidden fields of a
// grouping part, and summary expressions are scanned for what they read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "language/compiler/code_block.h"
#include "sql/sql_support.h"
#include "sql/compiler/summary_expr.h"

namespace QB_FILE_NS {

using sqltest::SqlCatalogue;

class Aggregates : public SqlCatalogue {
 protected:
  // The fields of a list as "name:kind:expression" (expression "-" when it
  // has none).
  static std::vector<std::string> fields_of(const TableDesc* list) {
    std::vector<std::string> out;
    for (const FieldDesc* f = list ? list->fields : nullptr; f; f = f->next)
      out.push_back(std::string(field_name(f) ? field_name(f) : "?") + ":" + std::to_string(field_kind(f)) + ":" +
                    (f->expression.empty() ? "-" : f->expression.bytes()));
    return out;
  }

  // Compiles the statement and hands its root and grouping part to `check`.
  template <class Check>
  void grouped(const char* sql, Check check) {
    const std::string failed = with_query(sql, kModeUser, [&](CatalogueItem*, QueryPart* root) {
      QueryPart* inner = root->left;
      EXPECT_TRUE(inner && (inner->flags & kPartGrouping)) << sql;
      if (inner && (inner->flags & kPartGrouping)) check(root, inner);
      return Err();
    });
    EXPECT_EQ(failed, "") << sql;
  }
};


TEST_F(Aggregates, EachCallBecomesAHiddenFieldOfTheGroupingPart) {
  grouped("Select Sum(Price) / Count(*) From Lines", [](QueryPart* root, QueryPart* inner) {
    EXPECT_EQ(fields_of(root->fields), (std::vector<std::string>{"Expr_1001:0:'__Aggr_1' / '__Aggr_2'"}));
    // Count(*) counts records: its field has no expression and is an Integer.
    EXPECT_EQ(fields_of(inner->fields), (std::vector<std::string>{"__Aggr_1:1:('Price')", "__Aggr_2:2:-"}));
    EXPECT_EQ(field_value_type(inner->fields->fields->next), kTypeInteger);
    EXPECT_EQ(root->flags & (kPartAggregateList | kPartGroupedResult), kPartAggregateList | kPartGroupedResult);
    EXPECT_TRUE(inner->left->item);  // the tables went into the grouping part
  });
  grouped("Select Count(Lines.*) From Lines", [](QueryPart*, QueryPart* inner) {
    EXPECT_EQ(fields_of(inner->fields), (std::vector<std::string>{"__Aggr_1:2:-"}));
  });
}

TEST_F(Aggregates, AnAverageIsASumOverACount) {
  grouped("Select Average(Amount) As Mean From Orders", [](QueryPart* root, QueryPart* inner) {
    EXPECT_EQ(fields_of(root->fields),
              (std::vector<std::string>{"Mean:0:(if '__Aggr_2' = 0 then '__Aggr_1' / null else '__Aggr_1' / '__Aggr_2')"}));
    // The Count of the Average counts values, so one that counts records is
    // added for the groups.
    EXPECT_EQ(fields_of(inner->fields),
              (std::vector<std::string>{"__Aggr_1:1:('Amount')", "__Aggr_2:2:('Amount')", "__Aggr_3:2:-"}));
    // An empty group has no values: the mean is null, not a division by 0.
    std::string listed;
    EXPECT_FALSE(sql_text_condition(root->fields->fields->code, root->fields, kModeStored, &listed));
    EXPECT_EQ(listed, "'__Aggr_2' = 0 => '__Aggr_1' / NULL : '__Aggr_1' / '__Aggr_2'");
  });
}

TEST_F(Aggregates, WhatIsNotOneAggregateCallStaysAsWritten) {
  // Two arguments make a function call of the row; Median is no aggregate.
  EXPECT_EQ(token_of("Select Max(Amount, Quantity), Median(Amount, 1) From Orders"), "");
  std::string failed = with_query("Select Max(Amount, Quantity) From Orders", kModeUser, [](CatalogueItem*, QueryPart* root) {
    EXPECT_FALSE(root->flags & kPartAggregateList);
    EXPECT_FALSE(root->left->flags & kPartGrouping);
    return Err();
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(tree("Select Sum(Max(Amount)) From Orders"),
            "ErNestedAgg: Unable to nest an aggregate function inside another aggregate function");
}

TEST_F(Aggregates, HiddenNamesAvoidNamesTheQueryCanSee) {
  table("Odd", {{"__Aggr_1", kTypeInteger}, {"X", kTypeReal}});
  grouped("Select __Aggr_1, Sum(X) From Odd Group By __Aggr_1", [](QueryPart* root, QueryPart* inner) {
    EXPECT_EQ(fields_of(inner->fields), (std::vector<std::string>{"__Aggr_1:6:-", "__Aggr_2:1:('X')", "__Aggr_3:2:-"}));
    // The select item reads the group key, not a hidden field.
    EXPECT_EQ(root->fields->fields->source, inner->fields->fields);
  });
}

TEST_F(Aggregates, TheMergeMakesGroupKeysAndMovesHaving) {
  grouped("Select Region, Count(*) As N2, Max(Name) From Customers Where Id > 1 Group By Region Having Count(*) > 1",
          [](QueryPart* root, QueryPart* inner) {
            // Group keys first, with the group-key kind and the key flag.
            const FieldDesc* key = inner->fields->fields;
            EXPECT_STREQ(field_name(key), "Region");
            EXPECT_EQ(field_kind(key), kKindGroup);
            EXPECT_TRUE(key->flags & kFieldKey);
            // HAVING left the select list for the front of the condition
            // chain; WHERE stayed with the tables.
            // An item that is one aggregate call reads its hidden field.
            EXPECT_EQ(fields_of(root->fields), (std::vector<std::string>{"Region:0:-", "N2:0:-", "Expr_1001:0:-"}));
            EXPECT_EQ(root->fields->fields->next->source, inner->fields->fields->next);
            std::string having, where;
            EXPECT_FALSE(sql_text_condition(root->condition, nullptr, kModeStored, &having));
            EXPECT_FALSE(sql_text_condition(inner->condition, nullptr, kModeStored, &where));
            EXPECT_EQ(having, "'__Aggr_3' > 1");
            EXPECT_EQ(where, "'Id' > 1");
            EXPECT_STREQ(root->having_text.bytes(), "Count(*) > 1");
          });
  // DISTINCTROW gives way to the grouping.
  grouped("Select DistinctRow Count(*) From Customers", [](QueryPart* root, QueryPart*) {
    EXPECT_FALSE(root->flags & kPartDistinctRow);
    EXPECT_TRUE(root->flags & kPartGroupedResult);
  });
}

TEST_F(Aggregates, UnnamedResultsCountFromExpr1001) {
  grouped("Select Sum(Amount), Min(Amount) As Least, Max(Amount) From Orders", [](QueryPart* root, QueryPart*) {
    EXPECT_EQ(fields_of(root->fields), (std::vector<std::string>{"Expr_1001:0:-", "Least:0:-", "Expr_1002:0:-"}));
  });
}

// --- Summary expressions --------------------------------------------------------

class SummaryExpressions : public SqlCatalogue {
 protected:
  // A view of `tables` table nodes, node n holding the field "F<n>" of
  // table n + 3; and, on node 0, the calculated field "Calc".
  void make_view(int tables) {
    ASSERT_FALSE(fieldlist_new(&view_));
    TableDesc* node = view_;
    for (int n = 0; n < tables; ++n) {
      if (n > 0) {
        ASSERT_FALSE(fieldlist_new(&node->next));
        node = node->next;
        node->head = view_;
      }
      node->table_number = n + 3;
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(node, &f));
      f->type = kTypeReal;
      ASSERT_FALSE(field_set_name(f, ("F" + std::to_string(n)).c_str()));
    }
    FieldDesc* calc = nullptr;
    ASSERT_FALSE(fieldlist_append_new(view_, &calc));
    ASSERT_FALSE(field_set_name(calc, "Calc"));
    ASSERT_FALSE(flex_set_string(&calc->expression, "'F0' * 2"));
    summary_ = calc;
  }
  void TearDown() override {
    EXPECT_FALSE(fieldlist_free(view_, Err()));
    SqlCatalogue::TearDown();
  }

  TableDesc* view_ = nullptr;
  FieldDesc* summary_ = nullptr;
};

TEST_F(SummaryExpressions, TheAggregateAndTheTablesRead) {
  make_view(3);
  SummaryScan scan;
  ASSERT_FALSE(summary_compile_expr(nullptr, summary_, "Sum('F2' + 'F0' + 'F2')", false, nullptr, &scan));
  EXPECT_EQ(scan.aggregate, kKindSum);
  EXPECT_EQ(scan.tables, (std::vector<int32_t>{3, 5}));
  // Without an aggregate no table counts.
  ASSERT_FALSE(summary_compile_expr(nullptr, summary_, "'F1' + 1", false, nullptr, &scan));
  EXPECT_EQ(scan.aggregate, 0);
  EXPECT_TRUE(scan.tables.empty());
  ASSERT_FALSE(summary_compile_expr(nullptr, summary_, "Count('Orders.*')", false, nullptr, &scan));
  EXPECT_EQ(scan.aggregate, kKindCount);
  EXPECT_EQ(scan.star_table, "Orders");
  EXPECT_STREQ(summary_compile_expr(nullptr, summary_, "Sum(Max('F1'))", false, nullptr, &scan).token(),
               "ErNestedAgg");
}

TEST_F(SummaryExpressions, NamesAreReplacedByWhatTheSummaryCanCompute) {
  make_view(2);
  SummaryScan scan;
  // Without a map: a calculated field of the summary's own table by its
  // formula, a field of another table by NULL.
  ASSERT_FALSE(summary_compile_expr(nullptr, summary_, "Sum('Calc' + 'F1' + 'F0')", true, nullptr, &scan));
  EXPECT_EQ(scan.text, "Sum(('F0' * 2) + NULL + 'F0')");
  // With a map: the mapped name where it has one.
  const SummaryNameMap map = [](const FieldDesc* f) -> const char* {
    return std::strcmp(field_name(f), "F1") == 0 ? "Other" : nullptr;
  };
  ASSERT_FALSE(summary_compile_expr(nullptr, summary_, "Sum('Calc' + 'F1' + 'F0')", true, &map, &scan));
  EXPECT_EQ(scan.text, "Sum(('F0' * 2) + ('Other') + NULL)");
}

TEST_F(SummaryExpressions, A257thTableIsTooMany) {
  make_view(257);
  CatalogueItem* query = stored_query("Wide", "Select * From Customers");
  std::string text = "Sum(0";
  for (int n = 0; n < 256; ++n) text += " + 'F" + std::to_string(n) + "'";
  SummaryScan scan;
  EXPECT_FALSE(summary_compile_expr(query, summary_, (text + ")").c_str(), false, nullptr, &scan));
  EXPECT_EQ(scan.tables.size(), 256u);
  const Err e = summary_compile_expr(query, summary_, (text + " + 'F256')").c_str(), false, nullptr, &scan);
  EXPECT_EQ(sqltest::outcome(e), "ErTb2: Too many tables are referenced in a summary field in the query 'Wide'");
}

TEST(SummaryNames, AggregateWordsDecorateNames) {
  char name[16] = "Price";
  ASSERT_FALSE(name_decorate(name, sizeof name, 0, static_cast<uint32_t>(kKindAverage) << kFieldKindShift));
  EXPECT_STREQ(name, "AveragePrice");
  EXPECT_STREQ(name_decorate(name, sizeof name, 7, static_cast<uint32_t>(kKindCount) << kFieldKindShift).token(),
               "TooLong");
  EXPECT_STREQ(name, "AveragePrice");  // unchanged when it does not fit
  size_t at = 0;
  int kind = 0;
  std::string argument;
  EXPECT_TRUE(aggregate_in_formula("Max('Price') * 2", &at, &kind, &argument));
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(kind, kKindMax);
  EXPECT_EQ(argument, "Price");
  EXPECT_FALSE(aggregate_in_formula("Max('Price' * 2)", &at, &kind, &argument));
  EXPECT_FALSE(aggregate_in_formula("2 * Max('Price')", &at, &kind, &argument));
}

}  // namespace QB_FILE_NS
