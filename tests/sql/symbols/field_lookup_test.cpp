// Field look-up by name in views: plain, qualified and by id, ambiguity,
// preferred ids, name splitting, star expansion and key links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "fields/table_item.h"
#include "sql/lookup/field_lookup.h"

namespace QB_FILE_NS {

class NamedItem : public TableItem {
 public:
  explicit NamedItem(const char* name) : name_(name) {}
  uint32_t item_flags() const override { return 0; }
  const char* item_name() const override { return name_; }

 private:
  const char* name_;
};

// Two base tables, People (Name, Town) and Orders (Name, Total), and a view
// over both whose unnamed fields show them: "People.Name", ... .
class FieldLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fieldlist_new(&people));
    ASSERT_FALSE(fieldlist_new(&orders));
    people->item = &people_item;
    orders->item = &orders_item;
    base_name = add(people, "Name", 101);
    add(people, "Town", 102);
    add(orders, "Name", 107);
    add(orders, "Total", 108);

    ASSERT_FALSE(fieldlist_new(&view));
    ASSERT_FALSE(fieldlist_new(&view->next));
    view->next->head = view;
    uint32_t id = 1;
    for (TableDesc* from : {people, orders}) {
      TableDesc* node = from == people ? view : view->next;
      for (FieldDesc* source = from->fields; source; source = source->next) {
        FieldDesc* f = add(node, nullptr, id == 3 ? 7 : id);
        f->source = source;
        shown.push_back(f);
        ++id;
      }
    }
  }
  void TearDown() override {
    fieldlist_free(view, Err()).ignore();
    fieldlist_free(people, Err()).ignore();
    fieldlist_free(orders, Err()).ignore();
  }

  FieldDesc* add(TableDesc* table, const char* name, uint32_t id) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(table, &f));
    EXPECT_FALSE(field_set_name(f, name));
    f->id = id;
    return f;
  }

  // "name" for the field found, "ambiguous:" and the first match, "none".
  std::string find(const TableDesc* in, const char* name, uint32_t preferred = 0) {
    FieldDesc* field = nullptr;
    int result = view_find_field(in, name, preferred, &field);
    char text[256] = "none";
    if (field) field_qualified_name(field, text, sizeof text);
    return (result == kFieldAmbiguous ? std::string("ambiguous:") : std::string()) + text;
  }

  NamedItem people_item{"People"};
  NamedItem orders_item{"Orders"};
  TableDesc* people = nullptr;
  TableDesc* orders = nullptr;
  TableDesc* view = nullptr;
  FieldDesc* base_name = nullptr;
  std::vector<FieldDesc*> shown;  // People.Name 1, People.Town 2, Orders.Name 7, Orders.Total 4
};


TEST_F(FieldLookup, NamesInAView) {
  const struct {
    const char* name;
    uint32_t preferred;
    const char* found;
  } cases[] = {
      {"People.Name", 0, "People.Name"},
      {"orders.NAME", 0, "Orders.Name"},
      {"Town", 0, "People.Town"},
      {"Total", 0, "Orders.Total"},
      {"Name", 0, "ambiguous:People.Name"},
      {"Name", 7, "Orders.Name"},      // the later match has the preferred id
      {"Name", 1, "People.Name"},
      {"%7", 0, "Orders.Name"},
      {"%2", 0, "People.Town"},
      {"%99", 4, "Orders.Total"},      // no such id: the preferred one
      {"%x", 0, "none"},
      {"", 2, "People.Town"},
      {"", 0, "none"},
      {"Nowhere", 0, "none"},
      {"Nowhere", 4, "Orders.Total"},
      {"ame", 0, "none"},              // an ending must follow a "."
      {"Sales.People.Name", 0, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(find(view, c.name, c.preferred), c.found) << c.name;
  FieldDesc* field = nullptr;
  EXPECT_EQ(view_find_field(nullptr, "Name", 0, &field), 0);
  EXPECT_EQ(field, nullptr);
}

TEST_F(FieldLookup, QualifiedEndingsAndOwnTableNames) {
  // A base table's field is found by its table's name and its own name.
  EXPECT_EQ(find(people, "People.Name"), "Name");
  EXPECT_EQ(find(people, "Orders.Name"), "none");
  EXPECT_EQ(find(people, "Name"), "Name");
  // Two dotted parts find a qualified name of three by its ending.
  NamedItem sales_item{"Sales"};
  TableDesc* sales = nullptr;
  ASSERT_FALSE(fieldlist_new(&sales));
  sales->item = &sales_item;
  FieldDesc* middle = add(sales, nullptr, 51);
  middle->source = base_name;
  TableDesc* query = nullptr;
  ASSERT_FALSE(fieldlist_new(&query));
  FieldDesc* top = add(query, nullptr, 60);
  top->source = middle;
  char qualified[256];
  field_qualified_name(top, qualified, sizeof qualified);
  EXPECT_STREQ(qualified, "Sales.People.Name");
  EXPECT_EQ(find(query, "People.Name"), "Sales.People.Name");
  EXPECT_EQ(find(query, "Sales.People.Name"), "Sales.People.Name");
  fieldlist_free(query, Err()).ignore();
  fieldlist_free(sales, Err()).ignore();
}

// A view's names made once answer every name as the look-up does, also
// after fields of the view are given names of their own, named by the
// caller, or left without one.
TEST_F(FieldLookup, AnIndexOfAViewAnswersAsTheLookUp) {
  // A field shown through a table that hides nothing, one that shows a
  // field of no table (known by its own name), and a calculation.
  TableDesc* loose = nullptr;
  ASSERT_FALSE(fieldlist_new(&loose));
  FieldDesc* unowned = add(loose, "Spare", 90);
  FieldDesc* through_loose = add(view->next, nullptr, 11);
  through_loose->source = unowned;
  FieldDesc* calculation = add(view->next, nullptr, 12);
  const char* const names[] = {"People.Name", "orders.NAME", "Town", "Total", "Name", "%7", "%2", "%x", "",
                               "Nowhere", "ame", "Sales.People.Name", "Spare", "Figure", "Total due",
                               "Orders.Figure", "(No name)", "People.Total due"};
  const auto same = [&](const ViewNameIndex& index, const char* when) {
    for (const char* name : names) {
      FieldDesc* expected = nullptr;
      FieldDesc* got = nullptr;
      const int want = view_find_field(view, name, 0, &expected);
      EXPECT_EQ(index.find(name, &got), want) << name << " " << when;
      EXPECT_EQ(got, expected) << name << " " << when;
    }
  };
  ViewNameIndex index(view);
  same(index, "at first");
  // Renamed one by one, as the select list's naming does.
  const struct {
    FieldDesc* field;
    const char* name;
  } renames[] = {{calculation, "Figure"}, {through_loose, "Total due"}, {shown[3], "Total due"},
                 {through_loose, nullptr},  {calculation, "Name"},      {shown[0], "Town"}};
  for (const auto& r : renames) {
    ASSERT_FALSE(field_set_name(r.field, r.name));
    index.renamed(r.field);
    same(index, r.name ? r.name : "(none)");
  }
  fieldlist_free(loose, Err()).ignore();
}

// The field lists' look-up (fields/field_lookup.h) is this one once the
// query compiler is installed: a view's fields answer to their qualified
// names, an ambiguous name gives its second field too, and names compare
// as the territory folds them.
TEST_F(FieldLookup, TheFieldListsLookUpIsThisOne) {
  field_lookup_install();
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  view_find_field_any(view, "people.town", &first, &second);
  EXPECT_EQ(first, shown[1]);
  EXPECT_EQ(second, nullptr);
  view_find_field_any(view, "NAME", &first, &second);
  EXPECT_EQ(first, shown[0]);
  EXPECT_EQ(second, shown[2]);
  view_find_field_any(view, "Nowhere", &first, &second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(fieldlist_find_named(people, "TOWN"), people->fields->next);
  EXPECT_TRUE(field_names_equal("PRICE", "price"));
  EXPECT_FALSE(field_names_equal("Price", "Prices"));
  EXPECT_FALSE(field_names_equal(nullptr, "x"));
}

TEST_F(FieldLookup, AmbiguityBecomesAnError) {
  FieldDesc* field = nullptr;
  int result = view_find_field_any(view, "Name", &field);
  EXPECT_EQ(result, kFieldAmbiguous);
  EXPECT_EQ(field, shown[0]);
  EXPECT_STREQ(field_lookup_result(result, "Name").text(), "Ambiguous field name 'Name'");
  EXPECT_FALSE(field_lookup_result(view_find_field_any(view, "People.Name", &field), "People.Name"));
  EXPECT_STREQ(field_check_found(nullptr, "Nowhere").text(), "Field 'Nowhere' not found");
}

TEST_F(FieldLookup, NameSplitting) {
  char table[16];
  const char* field = nullptr;
  ASSERT_FALSE(name_split(false, "a.b.c", &field, table, sizeof table));
  EXPECT_STREQ(table, "a");
  EXPECT_STREQ(field, "b.c");
  ASSERT_FALSE(name_split(true, "a.b.c", &field, table, sizeof table));
  EXPECT_STREQ(table, "a.b");
  EXPECT_STREQ(field, "c");
  ASSERT_FALSE(name_split(false, "plain", &field, table, sizeof table));
  EXPECT_STREQ(table, "");
  EXPECT_STREQ(field, "plain");
  EXPECT_STREQ(name_split(false, "AVeryLongTableName.x", &field, table, sizeof table).text(),
               "The name 'AVeryLongTableName.x' is too long");
  // The table part must be shorter than its buffer.
  EXPECT_TRUE(name_split(false, "sixteen_chars_xx.y", &field, table, sizeof table).is_error());
  EXPECT_FALSE(name_split(false, "fifteen_chars_x.y", &field, table, sizeof table));
}

TEST_F(FieldLookup, StarExpansion) {
  std::vector<FieldDesc*> fields;
  auto collect = [&](FieldDesc* f) {
    fields.push_back(f);
    return Err();
  };
  ASSERT_FALSE(view_expand_star(view, "*", collect));
  EXPECT_EQ(fields, shown);
  // "Table.*" names a table node of the view by its item's name.
  TableDesc* joined = nullptr;
  ASSERT_FALSE(fieldlist_new(&joined));
  joined->item = &people_item;
  ASSERT_FALSE(fieldlist_new(&joined->next));
  joined->next->head = joined;
  joined->next->item = &orders_item;
  FieldDesc* f = add(joined->next, "Total", 9);
  fields.clear();
  ASSERT_FALSE(view_expand_star(joined, "orders.*", collect));
  EXPECT_EQ(fields, std::vector<FieldDesc*>{f});
  EXPECT_STREQ(view_expand_star(joined, "Nowhere.*", collect).text(), "Field 'Nowhere' not found");
  fieldlist_free(joined, Err()).ignore();
}

TEST_F(FieldLookup, DistinctQueriesSortOnlyOnSelectedFields) {
  TableDesc* select = nullptr;
  TableDesc* ordering = nullptr;
  ASSERT_FALSE(fieldlist_new(&select));
  ASSERT_FALSE(fieldlist_new(&ordering));
  add(select, nullptr, 1)->source = shown[0];
  add(ordering, nullptr, 1)->source = shown[0];
  EXPECT_FALSE(view_check_distinct_ordering(ordering, select));
  add(ordering, nullptr, 2)->source = shown[1];
  EXPECT_STREQ(view_check_distinct_ordering(ordering, select).text(),
               "Cannot sort on the field 'People.Town' because it is not in the Select list of the Distinct query");
  fieldlist_free(ordering, Err()).ignore();
  ASSERT_FALSE(fieldlist_new(&ordering));
  FieldDesc* calculated = add(ordering, "Twice", 3);
  ASSERT_FALSE(flex_set_string(&calculated->expression, "'Total' * 2"));
  EXPECT_TRUE(view_check_distinct_ordering(ordering, select).is_error());
  fieldlist_free(ordering, Err()).ignore();
  fieldlist_free(select, Err()).ignore();
}

TEST_F(FieldLookup, KeyLinks) {
  JoinLink disabled{nullptr, shown[0], shown[2], kLinkNoPairs | kLinkBothUnique};
  JoinLink second{&disabled, shown[0], shown[2], kLinkNeitherUnique};
  JoinLink first{&second, shown[0], shown[2], kLinkBothUnique};
  JoinLink plain{&first, shown[0], shown[2], kLinkFixed};
  JoinLink other{&plain, shown[1], shown[3], 0};
  EXPECT_EQ(linklist_find_key_link(shown[0], &other), &plain);
  EXPECT_EQ(linklist_find_key_link(shown[1], &other), &other);
  EXPECT_EQ(linklist_find_key_link(shown[2], &other), nullptr);
  EXPECT_EQ(linklist_find_both_unique_link(shown[0], &other), &first);
  EXPECT_EQ(linklist_find_neither_unique_link(shown[0], &other), &second);
  first.flags |= kLinkNoPairs;
  EXPECT_EQ(linklist_find_both_unique_link(shown[0], &other), nullptr);
}

}  // namespace QB_FILE_NS
