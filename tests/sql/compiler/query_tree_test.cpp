// Query trees: names looked up across the tree, stars expanded, and the
// questions asked of a tree's conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/compiler/code_block.h"
#include "language/compiler/formula_entry.h"
#include "sql/compiler/code_tables.h"
#include "sql/sql_support.h"
#include "sql/compiler/tree_lookup.h"

namespace QB_FILE_NS {

using sqltest::outcome;
using sqltest::SqlCatalogue;

class QueryTrees : public SqlCatalogue {
 protected:
  // Runs `check` on the compiled tree of the statement.
  template <class Check>
  void on_tree(const char* sql, Check check) {
    const std::string failed = with_query(sql, kModeUser, [&](CatalogueItem*, QueryPart* root) {
      check(root);
      return Err();
    });
    EXPECT_EQ(failed, "") << sql;
  }

  // The qualified name of what a name finds from the part, or "TOKEN".
  static std::string found(QueryPart* start, QueryPart* root, const char* name) {
    FieldDesc* f = nullptr;
    Err e = tree_find_field(start, root, name, 0, &f, true, false);
    if (e) return e.token();
    char text[256];
    field_display_name(f, root->fields, text, sizeof text);
    return text;
  }
};


TEST_F(QueryTrees, NamesAreFoundAcrossTheTree) {
  on_tree("Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id, Lines",
          [](QueryPart* root) {
            EXPECT_EQ(found(root, root, "Name"), "Customers.Name");
            EXPECT_EQ(found(root, root, "Orders.Id"), "Orders.Id");
            EXPECT_EQ(found(root, root, "Lines.Id"), "Lines.Id");
            EXPECT_EQ(found(root, root, "Id"), "ErAmbig");
            EXPECT_EQ(found(root, root, "Nothing"), "ErField");
            EXPECT_EQ(found(root, root, (std::string(300, 'T') + ".Id").c_str()), "ErLong");
            // Not required: nothing found is no error.
            FieldDesc* f = reinterpret_cast<FieldDesc*>(1);
            EXPECT_FALSE(tree_find_field(root, root, "Nothing", 0, &f, false, false));
            EXPECT_EQ(f, nullptr);
            // A look-up from the join itself sees only its operands.
            QueryPart* join = root->left->left;
            EXPECT_EQ(found(join, root, "Product"), "ErField");
            EXPECT_EQ(found(join, root, "Amount"), "Orders.Amount");
          });
}

TEST_F(QueryTrees, AliasesNameTheirTablesAndGroupingPartsAnswerForTheirs) {
  on_tree("Select Sum(Amount) As Total From Orders As O Where O.Quantity > 1", [](QueryPart* root) {
    QueryPart* inner = root->left;
    ASSERT_TRUE(inner->flags & kPartGrouping);
    // From the root, the grouping part answers with its hidden fields.
    EXPECT_EQ(found(root, root, "__Aggr_1"), "__Aggr_1");
    EXPECT_EQ(found(root, root, "Amount"), "ErField");
    // From the grouping part, the alias answers for the table, by its own
    // name and by the name of the field it shows.
    EXPECT_EQ(found(inner, root, "O.Amount"), "O.Amount");
    EXPECT_EQ(found(inner, root, "Orders.Amount"), "O.Amount");
    EXPECT_EQ(tree_find_named(inner, "o"), inner->left);
    EXPECT_EQ(tree_find_table(root, "O"), inner->left);
    EXPECT_EQ(tree_find_table(root, "Orders"), nullptr);  // below the alias
  });
}

TEST_F(QueryTrees, ParametersOfTheRootComeFirst) {
  on_tree("Parameters Name Integer Select * From Customers", [](QueryPart* root) {
    EXPECT_EQ(found(root, root, "Name"), "Name");
    FieldDesc* f = nullptr;
    ASSERT_FALSE(tree_find_field(root, root, "Name", 0, &f, true, false));
    EXPECT_EQ(f, root->parameters->fields);
  });
}

TEST_F(QueryTrees, StarsStandForTheFieldsOfTheirTables) {
  on_tree("Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id", [](QueryPart* root) {
    std::vector<std::string> names;
    auto add = [&](FieldDesc* f) {
      names.push_back(field_name(f));
      return Err();
    };
    ASSERT_FALSE(tree_expand_star(root, "Customers.*", add));
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "Name", "Region"}));
    names.clear();
    root->flags &= ~kPartAllFields;
    ASSERT_FALSE(tree_expand_star(root, "*", add));
    EXPECT_EQ(names.size(), 8u);  // the left table's five, then the right's three
    EXPECT_EQ(names[5], "Id");
    EXPECT_TRUE(root->flags & kPartAllFields);
    EXPECT_EQ(outcome(tree_expand_star(root, "Lines.*", add)), "ErNoFld: Field 'Lines' not found");
  });
}

TEST_F(QueryTrees, WalksOfTheTree) {
  on_tree("Select Name From (Orders Inner Join Customers On Orders.Customer = Customers.Id) Left Join Lines "
          "On Lines.Ord = Orders.Id",
          [](QueryPart* root) {
            QueryPart* outer = root->left;
            QueryPart* inner = outer->left;
            EXPECT_TRUE(jointree_contains(outer, inner->right));
            EXPECT_TRUE(jointree_contains(outer, outer));
            EXPECT_FALSE(jointree_contains(inner, outer->right));
            EXPECT_EQ(view_leftmost_table(inner->left), inner->left);
            EXPECT_EQ(view_leftmost_table(outer), nullptr);  // a join is no one table
            EXPECT_EQ(part_catalogue(inner->left), inner->left->item->catalogue);
            EXPECT_STREQ(query_table_name(outer->right), "Lines");
          });
}

TEST_F(QueryTrees, FieldUseIsFoundInEveryConditionOfTheTree) {
  on_tree("Select Name From Orders Inner Join Customers On Orders.Customer = Customers.Id Where Quantity > 2",
          [](QueryPart* root) {
            const int32_t customers = cat_find_item_by_name(root->left->right->item->catalogue, "Customers")->number;
            const int32_t orders = root->left->left->number;
            std::vector<std::string> seen;
            const FieldMatchTest note = [&](FieldDesc* f, bool*) {
              seen.push_back(field_name(f));
              return Err();
            };
            bool found = false;
            ASSERT_FALSE(query_find_field_use(root, orders, note, &found));
            EXPECT_EQ(seen, (std::vector<std::string>{"Quantity", "Customer"}));  // the root's, then the join's
            seen.clear();
            ASSERT_FALSE(query_find_field_use(root, customers, note, &found));
            EXPECT_EQ(seen, (std::vector<std::string>{"Id"}));
            // A test that finds its field ends the walk.
            int asked = 0;
            const FieldMatchTest stop = [&](FieldDesc*, bool* hit) {
              ++asked;
              *hit = true;
              return Err();
            };
            ASSERT_FALSE(query_find_field_use(root, orders, stop, &found));
            EXPECT_TRUE(found);
            EXPECT_EQ(asked, 1);
          });
}

TEST_F(QueryTrees, ReadTablesAreMarkedAlongTheirSources) {
  on_tree("Select C.Name, Id From Customers As C Where C.Region = 'North'", [](QueryPart* root) {
    QueryPart* alias = root->left;
    EXPECT_FALSE(alias->flags & kPartMarked);
    // A condition on the root's first field reads the alias's field.
    CodeBlock* block = nullptr;
    ASSERT_FALSE(code_block_equality(&block, root->fields->fields, root->fields->fields, nullptr));
    code_mark_read_tables(block);
    EXPECT_TRUE(root->flags & kPartMarked);
    EXPECT_TRUE(alias->flags & kPartMarked);
    ASSERT_FALSE(code_list_free(&block, Err()));
  });
}

}  // namespace QB_FILE_NS
