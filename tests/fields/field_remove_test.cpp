/*
 * Checks that field_remove unlinks a field from its list, unless the list's item carries
 * kItemSqlAggregate, in which case it returns an error that names the item and leaves the field in
 * place.
 */
#include <gtest/gtest.h>

#include "fields/field_remove.h"
#include "fields/table_item.h"

namespace QB_FILE_NS {

class Item : public TableItem {
 public:
  Item(const char* name, uint32_t flags) : name_(name), flags_(flags) {}
  uint32_t item_flags() const override { return flags_; }
  const char* item_name() const override { return name_; }

 private:
  const char* name_;
  uint32_t flags_;
};

TEST(FieldRemove, ByTheKindOfQuery) {
  struct Case {
    uint32_t item_flags;
    bool has_item;
    const char* token;  // "" for removed
  } cases[] = {{0, false, ""}, {0, true, ""}, {kItemSqlAggregate, true, "ErSQL12"}};
  for (const Case& c : cases) {
    Item item("Totals", c.item_flags);
    TableDesc* list = nullptr;
    ASSERT_FALSE(fieldlist_new(&list));
    if (c.has_item) list->item = &item;
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(list, &f));
    const Err e = field_remove(f);
    EXPECT_STREQ(e ? e.token() : "", c.token);
    if (e) {
      EXPECT_STREQ(e.text(), "Sorry, you cannot edit the SQL aggregate query 'Totals' in the layout editor");
      EXPECT_EQ(list->fields, f);  // the field stays
    } else {
      EXPECT_EQ(list->fields, nullptr);
    }
    // item is a local of this loop pass and does not belong to the list, so it is detached before
    // the list is freed.
    list->item = nullptr;
    EXPECT_FALSE(fieldlist_free(list, Err()));
  }
  // A null field counts as nothing to remove and gives no error.
  EXPECT_FALSE(field_remove(nullptr));
}

}  // namespace
