// Every dialogue template's radio and tick boxes hold their labels at the
// scale measured from the dialogue font: a box too narrow for its mark and
// label shows the label cut, so the boxes are widened where there is room
// as the templates are loaded.  A few rows have no room (kStillCut).  The templates are the program's own (every
// window named in the resources' sources), loaded as the program loads
// them.
#include <gtest/gtest.h>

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
#include "desktop/core/window.h"
#include "platform/qt/application.h"
#include "platform/window_system.h"
#include "render/desktop_services.h"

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

// The boxes still cut where their row leaves no room (a neighbour right
// after them): these dialogues need their rows laid out again.  The list
// catches a label newly cut and one mended.
const std::set<std::string> kStillCut = {"GridBox 17",  "NumFormat 1", "PicFormat 4", "PicFormat 11", "pref 14",
                                         "pref 15",     "pref 19",     "pref 20",     "textsize 11",  "textsize 14"};

TEST_F(OptionLabels, EveryRadioAndTickBoxHoldsItsLabelAtTheMeasuredScale) {
  int32_t sx = 0, sy = 0;
  ASSERT_TRUE(dialog_registry_scale(&sx, &sy));
  int checked = 0;
  std::set<std::string> cut;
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
        if (width < needed) cut.insert(place);
        EXPECT_TRUE(width >= needed || kStillCut.count(place))
            << resource << " " << place << " \"" << label << "\" " << width << " < " << needed << " at scale " << sx;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20) << "the templates' radio and tick boxes were found";
  for (const std::string& place : kStillCut) EXPECT_TRUE(cut.count(place)) << place << " holds its label now";
}

}  // namespace QB_FILE_NS
