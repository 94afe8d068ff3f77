/*
 * Checks which fields a layout's field menu offers, how its items are ticked and shaded, and how a
 * place in the menu leads back to a field. One test class builds a bare field list and frees it;
 * the other goes through a layout to the fields of its table in a catalogue. Places count from 0
 * over the listed fields, not over the whole list, so building, picking and toggling agree on a
 * place when they get the same list and options.
 */
#include "catalogue/layouts/field_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "catalogue_fixture.h"
#include "fields/field_desc.h"

namespace QB_FILE_NS {

// The list holds six fields, of which four are listable, so menu places 0 to 3 are list places 0,
// 2, 3 and 5.
class FieldMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fieldlist_new(&list_));
    add("Name", kTypeText, kFieldStored | kFieldEditable);
    add("ID", kTypeInteger, kFieldStored | kFieldSurrogate);      // not listable
    add("Photo", kTypeGraphic, kFieldStored | kFieldEditable);
    add("__aggrTotal", kTypeReal, kFieldStored);
    add("Loose", kTypeText, kFieldEditable);                      // bit 24 clear: not listable
    add("Age", kTypeInteger, kFieldStored | kFieldEditable | 8);  // descending
  }
  void TearDown() override { ASSERT_FALSE(fieldlist_free(list_, Err())); }
  FieldDesc* add(const char* name, FieldType type, uint32_t flags) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(list_, &f));
    EXPECT_FALSE(field_set_name(f, name));
    f->type = f->result_type = type;
    // Assigned whole, so that no flag the new field came with can make it listable.
    f->flags = flags;
    return f;
  }
  std::vector<std::string> texts(const FieldMenuOptions& o) {
    std::vector<FieldMenuItem> menu;
    EXPECT_FALSE(layout_field_menu_build(nullptr, list_, o, 0, 0, 0, 1, &menu, nullptr));
    std::vector<std::string> out;
    for (const FieldMenuItem& i : menu) out.push_back(i.text);
    return out;
  }
  TableDesc* list_ = nullptr;
};


TEST_F(FieldMenus, ListableFieldsAndWhatIsSkipped) {
  EXPECT_EQ(texts({}), (std::vector<std::string>{"Name", "Photo", "__aggrTotal", "Age"}));
  FieldMenuOptions o;
  o.skip_pictures = true;
  o.skip_aggregates = true;
  EXPECT_EQ(texts(o), (std::vector<std::string>{"Name", "Age"}));
  EXPECT_TRUE(field_is_aggregate_carrier(list_->fields->next->next->next)) << "lower case counts";
}

TEST_F(FieldMenus, TicksAndShading) {
  std::vector<FieldMenuItem> menu;
  int ticked = -1;
  // An empty mask: every item ticked when the value is 0.
  ASSERT_FALSE(layout_field_menu_build(nullptr, list_, {}, 0, 0, kFieldEditable, 0, &menu, &ticked));
  EXPECT_EQ(ticked, 4);
  // Shading follows the flags asked for in the call, here kFieldEditable, and does not keep an
  // item from being ticked: the carrier counts among the four.
  EXPECT_TRUE(menu[2].shaded) << "the carrier is not editable";
  EXPECT_FALSE(menu[0].shaded);
  // One bit: ticked where it equals the value.
  ASSERT_FALSE(layout_field_menu_build(nullptr, list_, {}, 8, 8, 0, 1, &menu, &ticked));
  EXPECT_EQ(ticked, 1);
  EXPECT_EQ(menu[3].tick, 1u);
  // Several bits: 257 on an exact match, 1 when any bit is set.
  ASSERT_FALSE(layout_field_menu_build(nullptr, list_, {}, 8 | kFieldEditable, 8 | kFieldEditable, 0, 1, &menu,
                                       &ticked));
  EXPECT_EQ(menu[3].tick, 257u);
  EXPECT_EQ(menu[0].tick, 1u);
  EXPECT_EQ(menu[2].tick, 0u);
  // Name and Photo have just the editable bit and Age has both, so three items count as ticked;
  // the carrier has neither.
  EXPECT_EQ(ticked, 3);
}

TEST_F(FieldMenus, PickingAndToggling) {
  EXPECT_EQ(layout_nth_field(nullptr, list_, 1, {}), list_->fields->next->next);
  EXPECT_EQ(layout_nth_field(nullptr, list_, 5, {}), nullptr) << "fewer fields: null, no error";
  FieldDesc* age = layout_nth_field(nullptr, list_, 3, {});
  const uint32_t mask = 0x60;
  age->flags &= ~mask;
  age->flags |= 0x40;  // neither value
  // Bits that equal the first value change to the second; anything else, such as 0x40, changes to
  // the first. The calls thus lead from 0x40 to 0x20, 0x00 and 0x20.
  ASSERT_TRUE(layout_toggle_field_flags(nullptr, list_, 3, {}, mask, 0x20, 0x00));
  EXPECT_EQ(age->flags & mask, 0x20u);
  ASSERT_TRUE(layout_toggle_field_flags(nullptr, list_, 3, {}, mask, 0x20, 0x00));
  EXPECT_EQ(age->flags & mask, 0x00u);
  ASSERT_TRUE(layout_toggle_field_flags(nullptr, list_, 3, {}, mask, 0x20, 0x00));
  EXPECT_EQ(age->flags & mask, 0x20u) << "back to value A";
  EXPECT_TRUE(age->flags & 8) << "bits outside the mask stay";
  // Four fields are listable, so place 9 has none, which is reported as false.
  EXPECT_FALSE(layout_toggle_field_flags(nullptr, list_, 9, {}, mask, 0x20, 0));
}

// The layout's own list: the fields of its table in its catalogue.
class LayoutFieldMenus : public CatalogueTest {};

TEST_F(LayoutFieldMenus, TheNthListedFieldIsTakenFromTheLayoutsTable) {
  int32_t number = 0;
  ASSERT_FALSE(cat_new_table(cat_, "People", &number));
  TableDesc* table = cat_find_table(cat_, number);
  ASSERT_NE(table, nullptr);
  const struct {
    const char* name;
    uint32_t flags;
  } fields[] = {{"ID", kFieldStored | kFieldSurrogate}, {"Name", kFieldStored}, {"Town", kFieldStored}};
  for (const auto& d : fields) {
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(table, &f));
    ASSERT_FALSE(field_set_name(f, d.name));
    f->type = f->result_type = kTypeText;
    f->flags = d.flags;
  }
  LayoutEntry* layout = nullptr;
  // The layout is tied to the table by number; layout_nth_listed_field gets no field list and has
  // to find it through that.
  ASSERT_FALSE(cat_layout_new(cat_, number, 256, "Main", &layout));
  const struct {
    int n;
    const char* name;  // null: no such field
  } cases[] = {{0, "Name"}, {1, "Town"}, {2, nullptr}, {-1, nullptr}};
  // ID is a surrogate and not listed, so place 0 is Name. A place below 0 or past the end gives
  // null, as does a null layout.
  for (const auto& c : cases) {
    FieldDesc* f = layout_nth_listed_field(layout, c.n, {});
    if (!c.name) {
      EXPECT_EQ(f, nullptr) << c.n;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.n;
    EXPECT_STREQ(field_name(f), c.name);
  }
  EXPECT_EQ(layout_nth_listed_field(nullptr, 0, {}), nullptr);
}
}  // namespace QB_FILE_NS
