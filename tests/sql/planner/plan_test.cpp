// Planning queries against the shop: where conditions land, which operand
// of a join drives, how each table is read, the key pairs and the links,
// and the rules that refuse a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "language/compiler/code_block.h"
#include "sql/planner/plan_print.h"
#include "sql/planner/query_plan.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "sql/planner/view_build.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

class Plan : public ::testing::Test {
 protected:
  Plan() : dir_("plan") {}
  void SetUp() override {
    h_ = shop::make_shop(dir_.path("shop.qb1"));
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    Err e = dbfile_close(h_, Err());
    EXPECT_FALSE(e) << shop::outcome(e);
  }

  // Compiles the statement in a query of the class's next number (a
  // temporary one by default) and hands its root to `use`.
  template <class Use>
  std::string with_query(const std::string& sql, ItemClass cls, Use use) {
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e && cls != ItemClass::kTemporary) item->number = cat_alloc_number(h_->catalogue, cls);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(cat_query_discard(item, e));
    e = use(item, view->root);
    e = cat_query_release(item, e);
    // A query numbered outside the temporary class is not discarded by its
    // last release.
    if (cls != ItemClass::kTemporary && item->live) e = cat_query_discard(item, e);
    return shop::outcome(e);
  }

  // The plan of the statement, or "TOKEN: text".
  std::string plan(const std::string& sql, ItemClass cls = ItemClass::kTemporary) {
    std::string text;
    std::string failed = with_query(sql, cls, [&](CatalogueItem* item, QueryPart* root) {
      QB_TRY(query_build_view(root));
      text = query_plan_text(root, item->kind);
      return Err();
    });
    return failed.empty() ? text : failed;
  }

  TestDir dir_;
  DatabaseHandle* h_ = nullptr;
};

struct Case {
  const char* sql;
  const char* plan;
};

void expect_plans(const std::vector<Case>& cases, const std::function<std::string(const char*)>& plan) {
  for (const Case& c : cases) EXPECT_EQ(plan(c.sql), c.plan) << c.sql;
}


TEST_F(Plan, ConditionsGoAsLowAsTheyMay) {
  expect_plans(
      {
          // A term about one table of an inner join lands above that table.
          {"Select Name, Amount From Orders Inner Join Customers On Orders.Customer = Customers.Id "
           "Where Region = 'North'",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (78), right drives, right unique where 'Orders.Customer' = 'Customers.Id' "
           "pairs Orders.Customer 4(=) Customers.Id\n"
           "      right: filter where 'Customers.Region' = \"North\"\n"
           "        left: table Customers\n"
           "      left: ordering Orders by customer of Orders\n"
           "link Orders.Customer -> Customers.Id key (0) through Orders by customer\n"},
          // About the right table of a left join it stays above the join.
          {"Select Name, Amount From Customers Left Join Orders On Customers.Id = Orders.Customer "
           "Where Amount > 5",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Orders.Amount' > 5\n"
           "      left: join left (80), left drives, left unique where 'Customers.Id' = 'Orders.Customer' "
           "pairs Orders.Customer 4(=) Customers.Id\n"
           "        right: ordering Orders by customer of Orders\n"
           "        left: table Customers\n"
           "link Orders.Customer -> Customers.Id key (0) through Orders by customer\n"},
          // A left join's own term about its left table keeps the rows it
          // does not pass (with no partner); one about the right goes down.
          // The right table is probed on two fields, which no ordering of
          // the catalogue binds: a temporary ordering does.
          {"Select * From Customers Left Join Orders On Customers.Id = Orders.Customer And Customers.Region = "
           "'North' And Orders.Quantity = 3",
           "plan select\n"
           "  root: select\n"
           "    left: join left (80), left drives where 'Customers.Id' = 'Orders.Customer' And "
           "'Customers.Region' = \"North\" pairs Orders.Customer 4(=) Customers.Id; Orders.Quantity 4(=) 3\n"
           "      right: filter where 'Orders.Quantity' = 3\n"
           "        left: temporary ordering on Orders.Customer, Orders.Quantity\n"
           "          left: table Orders\n"
           "      left: table Customers\n"
           "link Customers.Id -> Orders.Customer neither-unique (16)\n"
           "link Orders.Customer -> Customers.Id neither-unique (16) through a temporary ordering\n"},
          // A stored query read without order is expanded, so that the
          // condition reaches its table beside its own.
          {"Select * From Big orders Where Quantity > 2",
           "plan select\n"
           "  root: select\n"
           "    left: alias Big orders\n"
           "      left: filter where 'Orders.Amount' > 5 And 'Orders.Quantity' > 2 "
           "pairs Orders.Amount 2(<=) 5 marker 127\n"
           "        left: ordering Orders by amount of Orders\n"},
          // A DISTINCT result is filtered below its DISTINCT part.
          {"Select Distinct Name From Customers Where Region = 'North' Order By Name",
           "plan select sorted\n"
           "  root: select order Customers.Name\n"
           "    left: select\n"
           "      left: filter where 'Customers.Region' = \"North\"\n"
           "        left: table Customers\n"},
      },
      [&](const char* sql) { return plan(sql); });
}

TEST_F(Plan, TheJoinTypeAndTheOrderingsDecideWhichOperandDrives) {
  expect_plans(
      {
          // Only the right table has an ordering on the join field: the left
          // is read first and the right probed by key.
          {"Select * From Orders Inner Join Customers On Orders.Quantity = Customers.Id",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (79), left drives, right unique where 'Orders.Quantity' = 'Customers.Id' "
           "pairs Customers.Id 4(=) Orders.Quantity\n"
           "      right: table Customers\n"
           "      left: table Orders\n"
           "link Orders.Quantity -> Customers.Id key (0)\n"},
          {"Select * From Customers Inner Join Orders On Customers.Id = Orders.Quantity",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (78), right drives, left unique where 'Customers.Id' = 'Orders.Quantity' "
           "pairs Customers.Id 4(=) Orders.Quantity\n"
           "      right: table Orders\n"
           "      left: table Customers\n"
           "link Orders.Quantity -> Customers.Id key (0)\n"},
          // A left join reads its left table first whatever orderings exist.
          {"Select * From Orders Left Join Customers On Orders.Quantity = Customers.Id",
           "plan select\n"
           "  root: select\n"
           "    left: join left (80), left drives, right unique where 'Orders.Quantity' = 'Customers.Id' "
           "pairs Customers.Id 4(=) Orders.Quantity\n"
           "      right: table Customers\n"
           "      left: table Orders\n"
           "link Orders.Quantity -> Customers.Id key (0)\n"},
          {"Select * From Customers Left Join Orders On Customers.Id = Orders.Quantity",
           "plan select\n"
           "  root: select\n"
           "    left: join left (80), left drives, left unique where 'Customers.Id' = 'Orders.Quantity' "
           "pairs Orders.Quantity 4(=) Customers.Id\n"
           "      right: temporary ordering on Orders.Quantity\n"
           "        left: table Orders\n"
           "      left: table Customers\n"
           "link Orders.Quantity -> Customers.Id key (0) through a temporary ordering\n"},
          // A right join reads its right table first.
          {"Select * From Customers Right Join Orders On Customers.Id = Orders.Customer",
           "plan select\n"
           "  root: select\n"
           "    left: join right (81), right drives, left unique where 'Customers.Id' = 'Orders.Customer' "
           "pairs Customers.Id 4(=) Orders.Customer\n"
           "      right: table Orders\n"
           "      left: table Customers\n"
           "link Orders.Customer -> Customers.Id key (0)\n"},
          // Both unique: a link each way, the second marked.
          {"Select * From Orders Inner Join Lines On Orders.Id = Lines.Id Where Orders.Amount > 5",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (79), left drives, left unique, right unique where 'Orders.Id' = 'Lines.Id' "
           "pairs Lines.Id 4(=) Orders.Id\n"
           "      right: table Lines\n"
           "      left: filter where 'Orders.Amount' > 5 pairs Orders.Amount 2(<=) 5 marker 127\n"
           "        left: ordering Orders by amount of Orders\n"
           "link Orders.Id -> Lines.Id both-unique (8) through Orders by amount\n"
           "link Lines.Id -> Orders.Id both-unique second (72)\n"},
          // A list of tables joined by its WHERE clause is planned as an
          // inner join.
          {"Select * From Orders, Customers Where Orders.Customer = Customers.Id",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (79), left drives, right unique where 'Orders.Customer' = 'Customers.Id' "
           "pairs Customers.Id 4(=) Orders.Customer\n"
           "      right: table Customers\n"
           "      left: table Orders\n"
           "link Orders.Customer -> Customers.Id key (0)\n"},
          // No simple comparison (an Integer against a Real is converted):
          // nothing binds, and the right table is scanned for each row.
          {"Select * From Orders Inner Join Lines On Orders.Quantity = Lines.Price",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (79), left drives where 'Orders.Quantity' = 'Lines.Price'\n"
           "      right: table Lines\n"
           "      left: table Orders\n"},
      },
      [&](const char* sql) { return plan(sql); });
}

TEST_F(Plan, EachTableIsReadThroughThePathThatServesIt) {
  expect_plans(
      {
          // The own key order bounded from below (the condition decides).
          {"Select * From Orders Where Id >= 10 And Id < 12",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Orders.Id' >= 10 And 'Orders.Id' < 12 pairs Orders.Id 9(>=) 10\n"
           "      left: table Orders\n"},
          // A literal on the left of "<" gives the mirrored comparator.
          {"Select * From Orders Where 11 > Id",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 11 > 'Orders.Id' pairs Orders.Id 2(<=) 11\n"
           "      left: table Orders\n"},
          // No path binds Quantity: a scan.
          {"Select * From Orders Where Quantity = 7",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Orders.Quantity' = 7\n"
           "      left: table Orders\n"},
          // An ordering of the catalogue delivers the order: no sort step.
          {"Select * From Orders Order By Amount Desc",
           "plan select\n"
           "  root: select order Orders.Amount desc\n"
           "    left: ordering Orders by amount of Orders\n"},
          // ... read backwards for the other direction.
          {"Select * From Orders Order By Amount",
           "plan select\n"
           "  root: select order Orders.Amount\n"
           "    left: ordering Orders by amount of Orders (reverse)\n"},
          // A descending key bounded by ">" is bounded from above in its own
          // order.
          {"Select * From Orders Where Amount > 5",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Orders.Amount' > 5 pairs Orders.Amount 2(<=) 5 marker 127\n"
           "      left: ordering Orders by amount of Orders\n"},
          // Like with a fixed beginning bounds a key by that prefix.
          {"Select * From Customers Where Name Like 'Sm*'",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Customers.Name' Like \"Sm*\" pairs Customers.Name 5(prefix) \"Sm\"\n"
           "      left: ordering Customers by name of Customers\n"},
          // ... and one that begins with a wildcard does not.
          {"Select * From Customers Where Name Like '*th'",
           "plan select\n"
           "  root: select\n"
           "    left: filter where 'Customers.Name' Like \"*th\"\n"
           "      left: table Customers\n"},
          // A probed table whose only ordering is on another field is read
          // through a temporary ordering on the join field.
          {"Select * From Lines Inner Join Customers On Lines.Product = Customers.Region",
           "plan select\n"
           "  root: select\n"
           "    left: join inner (79), left drives where 'Lines.Product' = 'Customers.Region' "
           "pairs Customers.Region 4(=) Lines.Product\n"
           "      right: temporary ordering on Customers.Region\n"
           "        left: table Customers\n"
           "      left: table Lines\n"
           "link Lines.Product -> Customers.Region neither-unique (16)\n"
           "link Customers.Region -> Lines.Product neither-unique (16) through a temporary ordering\n"},
          // Groups are read in the order of their fields.
          {"Select Customer, Count(*) From Orders Group By Customer",
           "plan select\n"
           "  root: select\n"
           "    left: group by Orders.Customer\n"
           "      left: ordering Orders by customer of Orders\n"},
          {"Select Region, Count(*) From Customers Group By Region",
           "plan select\n"
           "  root: select\n"
           "    left: group by Customers.Region\n"
           "      left: temporary ordering on Customers.Region\n"
           "        left: table Customers\n"},
          // The key of a table whose key is not unique leads its order; the
          // order asked for is still made.
          {"Select * From People Where Name = 'Ann' Order By Years",
           "plan select sorted\n"
           "  root: select order People.Years\n"
           "    left: filter where 'People.Name' = \"Ann\" pairs People.Name 4(=) \"Ann\"\n"
           "      left: table People\n"},
      },
      [&](const char* sql) { return plan(sql); });
}

TEST_F(Plan, OuterJoinsPairEqualFieldsOnly) {
  expect_plans(
      {
          {"Select * From Orders Outer Join Lines On Orders.Id = Lines.Ord",
           "plan select\n"
           "  root: select\n"
           "    left: join full outer (82) where 'Orders.Id' = 'Lines.Ord' pairs Lines.Ord 4(=) Orders.Id\n"
           "      right: table Lines\n"
           "      left: table Orders\n"
           "link Orders.Id -> Lines.Ord neither-unique (16)\n"
           "link Lines.Ord -> Orders.Id neither-unique (16)\n"},
          {"Select * From Orders Outer Join Lines On Orders.Id < Lines.Ord And Orders.Quantity < Lines.Id",
           "ErOuterJoin2: Too many where conditions in the Outer Join"},
          {"Select * From Orders Outer Join Lines On Orders.Id = Lines.Ord And Orders.Quantity < Lines.Id",
           "ErOuterJoin: Invalid Outer Join condition, all conditions must be of type 'field' = 'field'"},
          {"Select * From Orders Outer Join Lines On Orders.Id = Lines.Ord And Orders.Quantity = Lines.Id And "
           "Orders.Customer = 1",
           "ErOut: An outer join has to be between distinct sets of fields"},
      },
      [&](const char* sql) { return plan(sql); });
}

TEST_F(Plan, ViewsThatCannotBeBuiltAreRefused) {
  std::string many = "Select * From Orders Order By Quantity";
  for (int i = 0; i < 32; ++i) many += ", Amount";
  EXPECT_EQ(plan(many), "ErQ6: Too many group by fields");
  EXPECT_EQ(plan("Select Distinct Name From Customers Order By Region"),
            "ErOrderBy: Cannot sort on the field 'Customers.Region' because it is not in the Select list of the "
            "Distinct query");
  EXPECT_EQ(plan("Select Subview * From Customers Inner Join Orders On Customers.Id = Orders.Customer And "
                 "Orders.Quantity > Customers.Id"),
            "ErQ4: Cannot display the subview onto '' because the join from the master table is many-to-one (it "
            "should be one-to-many).");
  // A join constraint joins a foreign key to a unique primary key: the
  // foreign key's own ordering may repeat values, the primary key's not.
  EXPECT_EQ(plan("Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id", ItemClass::kJoin),
            "plan select\n"
            "  root: select\n"
            "    left: join inner (79), left drives, right unique where 'Orders.Customer' = 'Customers.Id' pairs "
            "Customers.Id 4(=) Orders.Customer\n"
            "      right: table Customers\n"
            "      left: table Orders\n"
            "link Orders.Customer -> Customers.Id key constraint (128)\n");
  EXPECT_EQ(plan("Select * From Orders Inner Join Lines On Orders.Customer = Lines.Ord", ItemClass::kJoin),
            "ErQ7: Cannot open the join constraint because the primary key values are not unique");
  EXPECT_EQ(plan("Select * From Orders Inner Join Lines On Orders.Id = Lines.Id", ItemClass::kJoin),
            "ErRelTp: Only primary key / foreign key relationships have been implemented");
  EXPECT_EQ(plan("Select * From Orders Inner Join Customers On Orders.Quantity = Customers.Id", ItemClass::kJoin),
            "plan select\n"
            "  root: select\n"
            "    left: join inner (79), left drives, right unique where 'Orders.Quantity' = 'Customers.Id' "
            "pairs Customers.Id 4(=) Orders.Quantity\n"
            "      right: table Customers\n"
            "      left: table Orders\n"
            "link Orders.Quantity -> Customers.Id key constraint (128)\n");
}

TEST_F(Plan, ASubviewIsReadFromItsMaster) {
  EXPECT_EQ(plan("Select Subview * From Customers Inner Join Orders On Customers.Id = Orders.Customer"),
            "plan subview\n"
            "  root: subview\n"
            "    left: join inner (79), left drives, left unique where 'Customers.Id' = 'Orders.Customer' "
            "pairs Orders.Customer 4(=) Customers.Id\n"
            "      right: ordering Orders by customer of Orders\n"
            "      left: table Customers\n"
            "link Orders.Customer -> Customers.Id key (0) through Orders by customer\n");
  EXPECT_EQ(with_query("Select Subview * From Customers Inner Join Orders On Customers.Id = Orders.Customer",
                       ItemClass::kTemporary,
                       [](CatalogueItem*, QueryPart* root) {
                         QB_TRY(query_build_view(root));
                         EXPECT_TRUE(root->left->left->flags & kPartMaster) << "the left table drives";
                         EXPECT_FALSE(root->left->right->flags & kPartMaster);
                         return Err();
                       }),
            "");
}

TEST_F(Plan, ABuiltViewIsNotBuiltAgain) {
  EXPECT_EQ(with_query("Select * From Orders Where Quantity = 7", ItemClass::kTemporary,
                       [](CatalogueItem* item, QueryPart* root) {
                         QB_TRY(query_build_view(root));
                         const std::string first = query_plan_text(root, item->kind);
                         QB_TRY(query_build_view(root));
                         EXPECT_EQ(query_plan_text(root, item->kind), first);
                         return Err();
                       }),
            "");
}

TEST_F(Plan, KeyLinksTellWhichFieldsFollowFromAKey) {
  EXPECT_EQ(with_query("Select * From Lines Inner Join Orders On Lines.Ord = Orders.Id Inner Join Customers On "
                       "Orders.Customer = Customers.Id",
                       ItemClass::kTemporary,
                       [](CatalogueItem*, QueryPart* root) {
                         QB_TRY(query_build_view(root));
                         JoinLink* links = root->links;
                         EXPECT_NE(links, nullptr);
                         // Lines.Ord determines the order, whose customer
                         // determines the customer; not the other way.
                         FieldDesc* ord = nullptr;
                         FieldDesc* customer_id = nullptr;
                         for (JoinLink* l = links; l; l = l->next) {
                           if (std::string(field_name(l->first)) == "Ord") ord = l->first;
                           if (std::string(field_name(l->second)) == "Id" &&
                               std::string(field_name(l->first)) == "Customer")
                             customer_id = l->second;
                         }
                         EXPECT_NE(ord, nullptr);
                         EXPECT_NE(customer_id, nullptr);
                         EXPECT_TRUE(linklist_determines(links, ord, customer_id));
                         EXPECT_FALSE(linklist_determines(links, customer_id, ord));
                         return Err();
                       }),
            "");
}

TEST_F(Plan, QbtoolPrintsThePlan) {
  ASSERT_FALSE(dbfile_flush(h_, Err()));
  const ToolRun r = run_tool(std::string(QB_QBTOOL) + " sql --plan " + dir_.path("shop.qb1") +
                             " \"Select * From Customers Where Name Like 'Sm*'\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "plan select\n"
            "  root: select\n"
            "    left: filter where 'Customers.Name' Like \"Sm*\" pairs Customers.Name 5(prefix) \"Sm\"\n"
            "      left: ordering Customers by name of Customers\n");
  const ToolRun left = run_tool(std::string(QB_QBTOOL) + " sql --plan " + dir_.path("shop.qb1") +
                                " \"Select * From Orders Left Join Customers On Orders.Quantity = Customers.Id\"");
  EXPECT_NE(left.out.find("join left (80), left drives"), std::string::npos) << left.out;
  const ToolRun bad = run_tool(std::string(QB_QBTOOL) + " sql --plan " + dir_.path("shop.qb1") +
                               " \"Select * From Orders Outer Join Lines On Orders.Id = Lines.Ord And "
                               "Orders.Quantity < Lines.Id\" 2>&1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "ErOuterJoin: Invalid Outer Join condition, all conditions must be of type 'field' = 'field'\n");
}

// A table read twice: the comparison of the two reads stays at their join
// with one field on each side, however each read comes to be read (its
// own order, a temporary ordering, under an alias or not).
TEST_F(Plan, ASelfJoinComparesOneFieldOfEachRead) {
  const char* const statements[] = {
      "Select Customers.Name, Other.Name From Customers Inner Join Customers As Other "
      "On Customers.Region = Other.Region",
      "Select Customers.Name, Other.Name From Customers As Other Inner Join Customers "
      "On Customers.Region = Other.Region",
      "Select A.Name, B.Name From Customers As A Left Join Customers As B On A.Region = B.Region Where B.Id > 1",
      "Select O.Id, P.Id From Orders As O Inner Join Orders As P On O.Customer = P.Customer Where P.Quantity > 1",
      "Select Customers.Name, Other.Name From Customers As Other Inner Join Customers On Customers.Region = "
      "Other.Region Where Other.Id > 1 And Customers.Name <> 'Smith'",
      "Select Orders.Id, P.Id From Orders Inner Join Orders As P On Orders.Quantity = P.Id Order By P.Amount",
  };
  for (const char* sql : statements) {
    int compared = 0;
    const std::string failed = with_query(sql, ItemClass::kTemporary, [&](CatalogueItem*, QueryPart* root) {
      QB_TRY(query_build_view(root));
      QueryPart* join = root->left;
      while (join && !join->right) join = join->left;
      if (!join) return Err();
      std::vector<const TableDesc*> left, right;
      plan::subtree_lists(join->left, &left);
      plan::subtree_lists(join->right, &right);
      PlanContext x;
      x.root = root;
      for (const CodeBlock* b = join->condition; b; b = b->next) {
        plan::SimpleCompare sc;
        if (!plan::read_simple_compare(b, &sc) || !sc.left || !sc.right) continue;
        const int a = plan::field_side(x, sc.left, left, right), c = plan::field_side(x, sc.right, left, right);
        EXPECT_EQ(a + c, 3) << sql;
        ++compared;
      }
      return Err();
    });
    EXPECT_EQ(failed, "") << sql;
    EXPECT_EQ(compared, 1) << sql;
  }
}

// A self-join's key pair binds the probed read's key by the other read's
// field, never by a literal the other read is compared with.
TEST_F(Plan, ASelfJoinsKeyIsBoundByTheOtherRead) {
  expect_plans(
      {
          {"Select Orders.Id, P.Id From Orders Left Join Orders As P On Orders.Quantity = P.Id And Orders.Id = 10",
           "plan select\n"
           "  root: select\n"
           "    left: join left (80), left drives where 'Orders.Quantity' = 'P.Id' And 'Orders.Id' = 10 "
           "pairs Orders.Id 4(=) Orders.Quantity\n"
           "      right: alias P\n"
           "        left: table Orders\n"
           "      left: alias Orders\n"
           "        left: table Orders\n"
           "link Orders.Quantity -> Orders.Id neither-unique (16)\n"
           "link Orders.Id -> Orders.Quantity neither-unique (16)\n"},
          {"Select O.Id, P.Id From Orders As P Right Join Orders As O On O.Quantity = P.Id And O.Id = 10",
           "plan select\n"
           "  root: select\n"
           "    left: join right (81), right drives where 'O.Quantity' = 'P.Id' And 'O.Id' = 10 "
           "pairs Orders.Id 4(=) Orders.Quantity\n"
           "      right: alias O\n"
           "        left: table Orders\n"
           "      left: alias P\n"
           "        left: table Orders\n"
           "link Orders.Quantity -> Orders.Id neither-unique (16)\n"
           "link Orders.Id -> Orders.Quantity neither-unique (16)\n"},
      },
      [&](const char* sql) { return plan(sql); });
}

}  // namespace QB_FILE_NS
namespace QB_FILE_NS {

// The plan with every alias line left out, and the lines that tell how a
// join is read cut at its condition (which names the reads as written).
std::string plan_shape(const std::string& plan) {
  std::string out, label;
  size_t from = 0;
  while (from < plan.size()) {
    size_t end = plan.find('\n', from);
    if (end == std::string::npos) end = plan.size();
    std::string line = plan.substr(from, end - from);
    from = end + 1;
    line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    const size_t colon = line.find(": ");
    if (line.find("alias ") != std::string::npos) {
      // Its read takes its place under the join.
      if (label.empty() && colon != std::string::npos) label = line.substr(0, colon);
      continue;
    }
    if (!label.empty() && colon != std::string::npos) line = label + line.substr(colon);
    label.clear();
    const size_t where = line.find(" where ");
    const size_t pairs = line.find(" pairs ");
    if (where != std::string::npos) line = line.substr(0, where) + (pairs != std::string::npos ? line.substr(pairs) : "");
    out += line + "\n";
  }
  return out;
}

// A join key named through an alias is the read's key: its side is seen as
// unique, drives or is probed, and links as it would without the alias.
TEST_F(Plan, AJoinKeyNamedThroughAnAliasIsUnique) {
  const Case cases[] = {
      {"Select * From Orders Left Join Customers On Orders.Customer = Customers.Id",
       "Select * From Orders Left Join Customers As C On Orders.Customer = C.Id"},
      {"Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id",
       "Select * From Orders As O Inner Join Customers As C On O.Customer = C.Id"},
      {"Select * From Customers Inner Join Orders On Orders.Customer = Customers.Id",
       "Select * From Customers C Inner Join Orders O On O.Customer = C.Id"},
      {"Select * From Customers Right Join Orders On Customers.Id = Orders.Customer",
       "Select * From Customers As C Right Join Orders On C.Id = Orders.Customer"},
      {"Select * From Customers Left Join Orders On Customers.Id = Orders.Customer",
       "Select * From Customers C Left Join Orders O On C.Id = O.Customer"},
      {"Select * From Orders Inner Join Customers On Orders.Customer = Customers.Id Where Customers.Id = 2",
       "Select * From Orders O Inner Join Customers C On O.Customer = C.Id Where C.Id = 2"},
      {"Select * From Lines Inner Join Orders On Lines.Ord = Orders.Id Where Orders.Amount > 5",
       "Select * From Lines L Inner Join Orders O On L.Ord = O.Id Where O.Amount > 5"},
  };
  for (const Case& c : cases) {
    const std::string plain = plan(c.sql), aliased = plan(c.plan);
    EXPECT_NE(plain.find("unique"), std::string::npos) << plain;
    EXPECT_EQ(plan_shape(aliased), plan_shape(plain)) << c.plan << "\n" << aliased;
  }
  // A self-join's key reached through the alias is a key link.
  const std::string self = plan("Select A.Id, B.Id From Orders A Inner Join Orders B On A.Quantity = B.Id");
  EXPECT_NE(self.find("link Orders.Quantity -> Orders.Id key (0)"), std::string::npos) << self;
}

// Without As, the words of a table name token are a table's name when one
// has them all (a name may hold blanks); otherwise the longest leading
// words that name a table or query are its name and the rest the alias.
TEST_F(Plan, AnAliasWithoutAsFollowsTheLongestName) {
  shop::make_table(h_, "Staff", {{"Id", kTypeInteger, true}, {"Boss", kTypeInteger}}, true);
  shop::make_table(h_, "Staff A", {{"Id", kTypeInteger, true}, {"Boss", kTypeInteger}}, true);
  expect_plans(
      {
          {"Select * From Staff A", "plan select\n  root: select\n    left: table Staff A\n"},
          {"Select * From Staff B", "plan select\n  root: select\n    left: alias B\n      left: table Staff\n"},
          {"Select * From Staff A B",
           "plan select\n  root: select\n    left: alias B\n      left: table Staff A\n"},
          {"Select * From Staff A As B",
           "plan select\n  root: select\n    left: alias B\n      left: table Staff A\n"},
          // An alias is one word: more words are a clause the dialect does
          // not have, not an alias of several words.
          {"Select * From Staff   Chief Of Staff",
           "ErSQLAlias: Syntax error: 'Chief Of Staff' after the table 'Staff': an alias is one word"},
          {"Select * From Staff A Limit 3",
           "ErSQLAlias: Syntax error: 'Limit 3' after the table 'Staff A': an alias is one word"},
          {"Select B.Id From Big orders B Where B.Quantity > 2",
           "plan select\n"
           "  root: select\n"
           "    left: alias B\n"
           "      left: alias Big orders\n"
           "        left: filter where 'Orders.Amount' > 5 And 'Orders.Quantity' > 2 "
           "pairs Orders.Amount 2(<=) 5 marker 127\n"
           "          left: ordering Orders by amount of Orders\n"},
          // A name with As after it is whole.
          {"Select * From Staff B As C", "ErSQL6: Table/Query 'Staff B' not found"},
          {"Select * From Nothing Here", "ErSQL6: Table/Query 'Nothing Here' not found"},
      },
      [&](const char* sql) { return plan(sql); });
  // Reads under aliases written either way join alike.
  EXPECT_EQ(plan("Select S.Id, B.Id From Staff S Inner Join Staff B On S.Boss = B.Id"),
            plan("Select S.Id, B.Id From Staff As S Inner Join Staff As B On S.Boss = B.Id"));
  const std::string two = plan("Select X.Id, Y.Id From Staff A X Inner Join Staff Y On X.Boss = Y.Id");
  EXPECT_NE(two.find("left: table Staff A\n"), std::string::npos) << two;
  EXPECT_NE(two.find("right: alias Y"), std::string::npos) << two;
}

}  // namespace QB_FILE_NS
