// Every dialogue template's radio and tick boxes hold their labels at the
// scale measured from the dialogue font: a box too narrow for its mark and
// label shows the label cut, so the boxes are widened where there is room
// as the templates are loaded; the rows leave each box room enough.  The
// templates are the program's own (every window named in the resources'
// sources), loaded as the program loads them.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/icon_filter.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "host/base/bytes.h"
#include "platform/host_window.h"
#include "platform/qt/application.h"
#include "platform/window_system.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

// The window names of a Template resource, read from its sources (the
// authored windows and the placeholders).
std::vector<std::string> window_names(const std::string& resource) {
  namespace fs = std::filesystem;
  const fs::path templates = fs::path(QB_TEST_FIXTURES).parent_path().parent_path() / "resources" / "templates";
  std::vector<std::string> names;
  for (const fs::path& dir : {templates / resource, templates / "Placeholders" / resource}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("window ", 0) == 0) {
          std::istringstream words(line.substr(7));
          std::string name;
          words >> name;
          names.push_back(name);
        }
    }
  }
  return names;
}

class OptionLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    dialog_registry_set_scale(0, 0);  // measured from the dialogue font
  }
};

TEST_F(OptionLabels, EveryRadioAndTickBoxHoldsItsLabelAtTheMeasuredScale) {
  int32_t sx = 0, sy = 0;
  ASSERT_TRUE(dialog_registry_scale(&sx, &sy));
  int checked = 0;
  for (const char* resource : {"Template3D", "TemplOMR3D", "TemplGr3D"}) {
    Err loaded = template_store_load(resource);
    ASSERT_TRUE(loaded.ok()) << resource << ": " << loaded.text();
    const std::vector<std::string> names = window_names(resource);
    EXPECT_FALSE(names.empty()) << resource;
    for (const std::string& name : names) {
      const uint8_t* block = template_find_block(name.c_str());
      ASSERT_NE(block, nullptr) << resource << " " << name;
      bool scaled = false;
      dialog_registry_find(block, nullptr, nullptr, &scaled);
      if (!scaled) continue;  // drawn to its own measure, no controls
      // Its radios stand in a row with no room between them: the window
      // widens them, and itself, as it is made (tested with the window).
      if (name == "AddTable") continue;
      for (int32_t i = 0; i < wimp::icon_count(block) && i < 100; ++i) {
        const uint8_t* icon = wimp::icon(block, i);
        if (!icon_is_option(icon)) continue;
        const char* text = icon_text_or_copy(wimp::uword(icon, wimp::kIconFlags), icon + wimp::kIconData);
        size_t n = 0;
        while (static_cast<unsigned char>(text[n]) >= 32) ++n;
        const std::string label(text, n);
        const int32_t width = wimp::word(icon, wimp::kIconBox + 8) - wimp::word(icon, wimp::kIconBox);
        const int32_t needed = 2 * window_system_radio_width(label.c_str());  // two units a pixel
        const std::string place = name + " " + std::to_string(i);
        EXPECT_GE(width, needed)
            << resource << " " << place << " \"" << label << "\" " << width << " < " << needed << " at scale " << sx;
        // Nor does it run into another icon of its row (a frame round it
        // aside).
        const int32_t x0 = wimp::word(icon, wimp::kIconBox), y0 = wimp::word(icon, wimp::kIconBox + 4),
                      x1 = wimp::word(icon, wimp::kIconBox + 8), y1 = wimp::word(icon, wimp::kIconBox + 12);
        for (int32_t j = 0; j < wimp::icon_count(block) && j < 100; ++j) {
          const uint8_t* other = wimp::icon(block, j);
          const int32_t ox0 = wimp::word(other, wimp::kIconBox), oy0 = wimp::word(other, wimp::kIconBox + 4),
                        ox1 = wimp::word(other, wimp::kIconBox + 8), oy1 = wimp::word(other, wimp::kIconBox + 12);
          const bool around = ox0 <= x0 && oy0 <= y0 && ox1 >= x1 && oy1 >= y1;
          const bool overlap = ox0 < x1 && x0 < ox1 && oy0 < y1 && y0 < oy1;
          EXPECT_TRUE(j == i || around || !overlap) << resource << " " << place << " runs into icon " << j;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20) << "the templates' radio and tick boxes were found";
}

// The dialogues whose rows were laid out for their labels, drawn for a
// person to look at (test-tmp/options_<name>.png).
TEST_F(OptionLabels, TheLaidOutDialoguesDraw) {
  ASSERT_TRUE(template_store_load("Template3D").ok());
  for (const char* name : {"GridBox", "NumFormat", "PicFormat", "pref", "textsize"}) {
    const uint8_t* stored = template_find_block(name);
    ASSERT_NE(stored, nullptr) << name;
    std::vector<uint8_t> block(wimp::window_size(wimp::icon_count(stored)), 0);
    ASSERT_TRUE(template_copy(block.data(), block.size(), stored).ok()) << name;
    put_le32(block.data() + wimp::kSpriteArea, 1);
    WindowHandle h = 0;
    ASSERT_TRUE(wimp_create_window(block.data(), &h).ok()) << name;
    ASSERT_TRUE(wimp_open_window_at(h, kPlaceScreenCentre).ok()) << name;
    QApplication::processEvents();
    HostWindow* host = window_host(h);
    ASSERT_NE(host, nullptr) << name;
    EXPECT_TRUE(host->save_image((std::string(QB_TEST_TMP) + "/options_" + name + ".png").c_str())) << name;
    ASSERT_TRUE(wimp_delete_window(h).ok());
  }
}

}  // namespace QB_FILE_NS
