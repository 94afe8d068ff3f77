// Compiled queries kept in step with their tables: a field added, renamed
// or deleted reaches every tree that reads the table.
#include <gtest/gtest.h>

#include <string>

#include "sql/compiler/table_upkeep.h"
#include "sql_support.h"

namespace QB_FILE_NS {

using sqltest::SqlCatalogue;

// Compiles a statement, changes the tree while the query is open, and searches its printed form
// for the effect. Each test hands after() a change that calls the matching query_tree_field
// function. For an added or renamed field the table itself is altered first, then the tree is
// told.
class TableUpkeep : public SqlCatalogue {
 protected:
  TableDesc* customers() { return cat_find_table(cat_, cat_find_item_by_name(cat_, "Customers")->number); }
  // Compares names exactly, case included, and gives null when none matches.
  FieldDesc* field(const char* name) {
    for (FieldDesc* f = customers()->fields; f; f = f->next)
      if (std::string(field_name(f)) == name) return f;
    return nullptr;
  }
  // The compiled query's tree after `change`, printed.
  std::string after(const char* sql, const std::function<Err(QueryPart*)>& change) {
    std::string text;
    // An empty string from with_query means success. Otherwise its error text is returned in place
    // of the tree, so a failed change shows up in the test's message.
    std::string failed = with_query(sql, kModeUser, [&](CatalogueItem* item, QueryPart* root) {
      QB_TRY(change(root));
      text = query_tree_text(root, item->kind);
      return Err();
    });
    return failed.empty() ? text : failed;
  }
};


TEST_F(TableUpkeep, AnAddedFieldJoinsTheStarsThatShowItsTable) {
  FieldDesc* phone = nullptr;
  const std::string text = after("Select * From Customers", [&](QueryPart* root) {
    EXPECT_FALSE(fieldlist_append_new(customers(), &phone));
    phone->type = phone->result_type = kTypeText;
    EXPECT_FALSE(field_set_name(phone, "Phone"));
    return query_tree_field_added(root, customers(), phone);
  });
  EXPECT_NE(text.find("Region:text=Customers.Region, Phone:text=Customers.Phone"), std::string::npos) << text;
  // A query of another table is left alone.
  const std::string other = after("Select * From Orders", [&](QueryPart* root) {
    return query_tree_field_added(root, customers(), phone);
  });
  EXPECT_EQ(other.find("Phone"), std::string::npos) << other;
}

TEST_F(TableUpkeep, ARenamedFieldRenamesTheFieldsThatShowIt) {
  const std::string text = after("Select Name, Region As Area From Customers", [&](QueryPart* root) {
    FieldDesc* name = field("Name");
    FieldDesc* region = field("Region");
    QB_TRY(field_set_name(name, "Surname"));
    // The field already carries its new name, so the old one has to be passed as text.
    QB_TRY(query_tree_field_renamed(root, name, "Name"));
    QB_TRY(field_set_name(region, "Zone"));
    return query_tree_field_renamed(root, region, "Region");
  });
  EXPECT_NE(text.find("fields=Surname:text=Customers.Surname, Area:text=Customers.Zone"), std::string::npos)
      << text << "\n(a name given by As stays)";
}

TEST_F(TableUpkeep, ADeletedFieldTakesItsFieldsAndConditionsWithIt) {
  const std::string text =
      after("Select Name, Region From Customers Where Region = 'North' And Name > 'A'", [&](QueryPart* root) {
        // The tree is told while the field is still in the table, so the pointer is valid during
        // the call.
        return query_tree_field_deleted(root, field("Region"));
      });
  // The tab straight after Name shows that the field list ends there.
  EXPECT_NE(text.find("fields=Name:text=Customers.Name\t"), std::string::npos) << text;
  // Only one side of the And is left, and the And goes with the lost condition.
  EXPECT_NE(text.find("where='Customers.Name' > \"A\""), std::string::npos) << text;
  EXPECT_EQ(text.find("Region"), std::string::npos) << text;
}

}  // namespace QB_FILE_NS
