// A layout's field menu as the user sees it: the listable fields, ticked
// and shaded from their flags.  Picture: shell_field_menu.png.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/layouts/field_menus.h"
#include "desktop/core/dynamic_menu.h"
#include "desktop/core/field_menu.h"
#include "desktop/core/menus.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/menus/menu_popup.h"

namespace QB_FILE_NS {

// Builds a field list by hand, has a menu made from it and reads the ticks and shades straight out
// of the menu's block. The menu is then filled twice more through the same pointer, which shows
// that refilling keeps the menu object and changes only its contents. The menu is deleted before
// the field list it was made from.
TEST(FieldMenu, ListsTheListableFieldsTickedAndShaded) {
  qt_application();
  render_install_desktop_services();
  TableDesc* list = nullptr;
  ASSERT_FALSE(fieldlist_new(&list));
  const struct {
    const char* name;
    uint32_t flags;
  } fields[] = {
      {"Surname", kFieldStored | kFieldEditable | 8},  // a sort key, descending: ticked
      {"ID", kFieldStored | kFieldSurrogate},          // not listable
      {"Forename", kFieldStored | kFieldEditable},
      {"Date of birth", kFieldStored},                 // not editable: shaded
      {"__AggrTotal", kFieldStored | kFieldEditable},  // left out as a carrier
  };
  for (const auto& d : fields) {
    FieldDesc* f = nullptr;
    ASSERT_FALSE(fieldlist_append_new(list, &f));
    ASSERT_FALSE(field_set_name(f, d.name));
    f->type = f->result_type = kTypeText;
    f->flags = d.flags;
  }
  FieldMenuOptions options;
  options.skip_aggregates = true;
  DynamicMenu* menu = nullptr;
  // The number pairs are a mask and the value wanted under it. With 8, 8 a field is ticked when
  // its flag 8 is set, as for "Surname"; with kFieldEditable, 0 it is shaded when it is not
  // editable, as for "Date of birth".
  ASSERT_FALSE(layout_field_menu(nullptr, list, "Sort by", options, 8, 8, kFieldEditable, 0, &menu));
  ASSERT_NE(menu, nullptr);
  size_t room = 0;
  const uint8_t* block = menublock::at(menu_block_word(menu), &room);
  ASSERT_NE(block, nullptr);
  // Five fields less "ID" and "__AggrTotal" leave three, in list order.
  ASSERT_EQ(menublock::item_count(block, room), 3u);
  const struct {
    const char* text;
    bool ticked, shaded;
  } want[] = {{"Surname", true, false}, {"Forename", false, false}, {"Date of birth", false, true}};
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t* item = block + menublock::kHeaderSize + menublock::kItemSize * i;
    EXPECT_STREQ(menublock::item_text(item), want[i].text);
    EXPECT_EQ((get_le32(item + menublock::kItemFlags) & 1u) != 0, want[i].ticked) << want[i].text;
    EXPECT_EQ((get_le32(item + menublock::kItemIconFlags) & 0x400000u) != 0, want[i].shaded) << want[i].text;
  }
  // Filled again with another tick: the same menu, new ticks.
  DynamicMenu* same = menu;
  // With 8, 0 the tick goes to fields without flag 8, so "Surname" loses it and "Forename" gains
  // it.
  ASSERT_FALSE(layout_field_menu(nullptr, list, "Sort by", options, 8, 0, kFieldEditable, 0, &menu));
  EXPECT_EQ(menu, same);
  // The block is looked up again after the refill; the earlier pointer is not relied on.
  block = menublock::at(menu_block_word(menu), &room);
  EXPECT_EQ(get_le32(block + menublock::kHeaderSize + menublock::kItemFlags) & 1u, 0u);
  EXPECT_NE(get_le32(block + menublock::kHeaderSize + menublock::kItemSize + menublock::kItemFlags) & 1u, 0u);
  // Brings back the first ticks for the picture.
  ASSERT_FALSE(layout_field_menu(nullptr, list, "Sort by", options, 8, 8, kFieldEditable, 0, &menu));
  EXPECT_TRUE(menu_popup_image(menu_block_word(menu), (std::string(QB_TEST_TMP) + "/shell_field_menu.png").c_str()));
  EXPECT_FALSE(menu_delete(menu, Err()));
  EXPECT_FALSE(fieldlist_free(list, Err()));
}

}  // namespace QB_FILE_NS
