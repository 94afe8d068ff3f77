// The designer's "Text colour..." and "Paper colour..." entries: the
// colour dialogue opens on the colour in force, titled for what it sets; a
// colour chosen is set, a cancel changes nothing.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

#include "design_menus_fixture.h"
#include "layouts/designer/designer_style.h"
#include "platform/modal_run.h"
#include "shell/commands/design_commands.h"

namespace QB_FILE_NS {

class ColourCommands : public DesignMenus {
 public:
  // Runs the entry answering the dialogue: a colour (0x00BBGGRR) or, with
  // none, Cancel; gives the dialogue's title.
  std::string run_choosing(const char* entry, const uint32_t* colour, Err* result) {
    std::string title;
    ModalScript before = set_modal_script([&](ModalSession& session) {
      title = session.widget() ? session.widget()->windowTitle().toStdString() : "";
      if (colour) {
        session.set_colour(*colour);
        session.accept();
      } else {
        session.cancel();
      }
    });
    *result = run(entry);
    set_modal_script(before);
    return title;
  }
};

TEST_F(ColourCommands, TextColourGoesOnTheSelectedFrame) {
  design();
  select("Qty");
  const uint32_t blue = 0xFF0000;  // 0x00BBGGRR
  Err e;
  EXPECT_EQ(run_choosing("TextFore", nullptr, &e), "Text colour");
  EXPECT_EQ(e.status_code(), 1) << "cancelled";
  EXPECT_EQ(designed("Qty")->frame->style.text_colour, 0x00000000u);
  EXPECT_EQ(run_choosing("TextFore", &blue, &e), "Text colour");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(designed("Qty")->frame->style.text_colour, 0xFF000000u);
  EXPECT_EQ(designed("Item")->frame->style.text_colour, 0x00000000u) << "not selected";
}

TEST_F(ColourCommands, PaperColourGoesOnTheLayout) {
  design();
  WindowRecord* head = design_window_head(w_);
  ASSERT_NE(head, nullptr);
  const uint32_t before = head->background;
  Err e;
  EXPECT_EQ(run_choosing("Backgrnd", nullptr, &e), "Paper colour");
  EXPECT_EQ(head->background, before);
  const uint32_t yellow = 0x00FFFF;
  EXPECT_EQ(run_choosing("Backgrnd", &yellow, &e), "Paper colour");
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(head->background, 0x00FFFF00u);
}

TEST_F(ColourCommands, OutsideDesignNothingOpens) {
  const uint32_t blue = 0xFF0000;
  Err e;
  EXPECT_EQ(run_choosing("Backgrnd", &blue, &e), "");
  EXPECT_TRUE(e.ok());
}

}  // namespace QB_FILE_NS
