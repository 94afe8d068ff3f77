// A window designing the stock database's layout, with the menus loaded:
// selecting its frames, running commands by name or choosing list items as
// the menus do, reading the pass's ticks and shades and the lists it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/view_state.h"
#include "desktop/core/menus.h"
#include "host/base/bytes.h"
#include "layouts/designer/designer_select.h"
#include "recordviews/stock_database.h"
#include "shell/menus/appmenu.h"
#include "shell/menus/command_names.h"
#include "shell/menus/list_menus.h"
#include "shell/menus/menu_popup.h"
#include "shell/menus/query_menus.h"
#include "support/record_window_fixture.h"

class DesignMenus : public RecordWindowTest {
 public:
  static int32_t E(const char* name) { return command_name_find(name); }
  void SetUp() override {
    start_desktop();
    ASSERT_FALSE(menus_load("Menus", command_names));
    open(make_stock_database("design_menus.qb1"));
  }
  void TearDown() override {
    close_windows();
    query_menus_install(nullptr).ignore();
    list_menus_free();
    menus_free_all();
  }

  void design() {
    ASSERT_FALSE(dbwin_switch_show(w_, 0));
    ASSERT_TRUE(dbwin_is_window(w_));
    ASSERT_EQ(w_->view_kind, 0);
  }
  // The chain the window designs.
  WindowRecord* chain() {
    const LayoutEntry* e = view_current_layout(w_->view);
    return e && e->chain ? static_cast<WindowRecord*>(e->chain) : w_->view->first_chain;
  }
  LayoutObject* designed(const char* field) {
    for (LayoutObject* o = objlist_first_b(chain()); o; o = objlist_next_b(o))
      if (o->field && std::strcmp(field_name(o->field), field) == 0) return o;
    ADD_FAILURE() << "no frame for " << field;
    return nullptr;
  }
  // Only the frame of `field` selected (none: nothing selected).
  void select(const char* field) {
    ASSERT_FALSE(layout_set_selection(chain(), 0, 1));
    if (field) designed(field)->flags |= kObjSelected;
  }
  // The pass of the window's root menu; the entry it opens.
  int32_t pass(const char* menu = "LayoMenu") {
    int32_t entry = E(menu);
    Err e = appmenu_update(&entry, w_);
    EXPECT_FALSE(e) << e.text();
    return entry;
  }
  // "t" ticked, "s" shaded, "-" neither.
  static std::string state(const char* name) {
    int tick = 0, shade = 0;
    menu_getflags(E(name), &tick, &shade);
    return std::string(tick ? "t" : "") + (shade ? "s" : "") + (!tick && !shade ? "-" : "");
  }
  Err run(const char* name) { return appmenu_run_by_name(w_, name); }
  // Chooses item `index` of the list in place of `entry`.
  Err choose(const char* entry, int32_t index) {
    const int32_t path[2] = {index, -1};
    return appmenu_dispatch(w_, E(entry), path, nullptr, nullptr);
  }
  // The texts of the list in place of `entry`, "*" after a ticked one.
  static std::vector<std::string> listed(const char* entry) {
    std::vector<std::string> out;
    int spliced = 0, shaded = 0;
    const uint32_t block = menu_get_target(E(entry), &spliced, &shaded);
    size_t room = 0;
    const uint8_t* b = block ? menublock::at(block, &room) : nullptr;
    for (size_t i = 0; b && i < menublock::item_count(b, room); ++i) {
      const uint8_t* item = b + menublock::kHeaderSize + i * menublock::kItemSize;
      std::string text = menublock::item_text(item);
      if (get_le32(item + menublock::kItemFlags) & menublock::kTicked) text += "*";
      out.push_back(text);
    }
    return out;
  }
  void picture_of(const char* entry, const char* leaf) {
    uint32_t block = 0;
    ASSERT_FALSE(menu_prepare(w_, E(entry), &block));
    EXPECT_TRUE(menu_popup_image(block, (std::string(QB_TEST_TMP) + "/" + leaf).c_str()));
  }
};

