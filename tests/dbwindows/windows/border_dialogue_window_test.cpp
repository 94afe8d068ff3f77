// The frame style dialogue on the offscreen platform: opened on a layout's
// selected frames, values typed and applied with Apply and Set, the link
// and transparency switches, and a picture of each page for a person to
// look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/dynamic_menu.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "layouts/dialogues/border_dialogue.h"
#include "layouts/dialogues/border_dialogue_model.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/host_window.h"
#include "platform/modal_run.h"
#include "platform/qt/application.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"

namespace QB_FILE_NS {

class BorderDialogueWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();
    render_install_desktop_services();
    set_host_window_factory(nullptr);
    if (!template_find_block("Borders")) {
      ASSERT_TRUE(template_store_load("Template3D").ok());
    }
    chain_ = new WindowRecord;
    const int32_t box[4] = {0, -200 * 400, 600 * 400, 0};
    std::copy(box, box + 4, chain_->box);
    for (TextStyle& s : chain_->styles) ASSERT_TRUE(textstyle_copy(&s, nullptr).ok());
    int32_t y = -20;
    for (const char* text : {"Name", "Address"}) {
      LayoutObject* o = nullptr;
      ASSERT_TRUE(layout_object_alloc(&o, chain_).ok());
      const int32_t fbox[4] = {40 * 400, (y - 40) * 400, 400 * 400, y * 400};
      ASSERT_TRUE(frame_new(&o->frame, o, nullptr, fbox, 0xFFF, text, long(std::strlen(text))).ok());
      std::copy(fbox, fbox + 4, o->box);
      o->flags = kObjSelected;
      o->frame->style.border_colour = 0x0000C000;  // red
      o->frame->style.paper_colour = 0xFFE0C000;
      LayoutObject** t = &chain_->objects;
      while (*t) t = &(*t)->next;
      *t = o;
      objects_.push_back(o);
      y -= 70;
    }
  }
  void TearDown() override {
    EXPECT_FALSE(borderdlg_close());
    window_delete_all();
  }
  static void click(WindowHandle w, int icon, int buttons) {
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[3] = buttons;
    e.word[4] = w;
    e.word[5] = icon;
    int claimed = 0;
    Err r = wind_call_handlers(w, &e, &claimed);
    ASSERT_FALSE(r) << r.text();
    EXPECT_TRUE(claimed) << icon;
  }
  static QImage picture(WindowHandle w, const std::string& path) {
    HostWindow* host = window_host(w);
    if (!host || !host->save_image(path.c_str())) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
  // The parent with the page shown drawn over it.
  static void shot(int page, const char* leaf) {
    ASSERT_FALSE(borderdlg_show_page(page));
    QApplication::processEvents();
    const std::string path = std::string(QB_TEST_TMP) + "/" + leaf;
    QImage image = picture(borderdlg_window(), path);
    ASSERT_FALSE(image.isNull());
    // The shell places the page over the area (not linked here): open it
    // there by hand, at the area icon (16, -64 from the parent's top left).
    WindowState parent;
    ASSERT_FALSE(wimp_get_window_state(borderdlg_window(), &parent));
    WindowOpen o{borderdlg_page(page),
                 {parent.visible[0] + 16, parent.visible[3] - 440, parent.visible[0] + 584, parent.visible[3] - 64},
                 0, 0, -1};
    ASSERT_FALSE(wimp_open_window(&o));
    ASSERT_FALSE(wimp_force_redraw(borderdlg_page(page), nullptr));
    QApplication::processEvents();
    const QImage pane = picture(borderdlg_page(page), path + ".pane.png");
    ASSERT_FALSE(pane.isNull());
    const PixelRect at = window_host(borderdlg_window())->client_rect();
    const PixelRect r = window_host(borderdlg_page(page))->client_rect();
    QPainter painter(&image);
    painter.drawImage(QPoint(r.left - at.left, r.top - at.top), pane);
    painter.end();
    if (!std::getenv("QB_KEEP_PANES")) std::remove((path + ".pane.png").c_str());
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
  }

  WindowRecord* chain_ = nullptr;
  std::vector<LayoutObject*> objects_;
};

TEST_F(BorderDialogueWindow, WithoutARecordNothingOpens) {
  EXPECT_FALSE(borderdlg_open(nullptr));
  EXPECT_EQ(borderdlg_window(), 0);
  EXPECT_FALSE(borderdlg_apply());
  EXPECT_FALSE(borderdlg_close());
}

TEST_F(BorderDialogueWindow, ScaleAppliedThenLinkedMarginsSetAndClosed) {
  for (LayoutObject* o : objects_) {
    BorderDesc thin;
    border_desc_copy(&thin, nullptr);
    thin.border = kBorderThin;
    border_desc_release(&o->frame->style.border);
    border_desc_copy(&o->frame->style.border, &thin);
  }
  borderdlg_set_unit(0);
  ASSERT_FALSE(borderdlg_open(chain_));
  ASSERT_NE(borderdlg_window(), 0);
  const WindowHandle p1 = borderdlg_page(0), p2 = borderdlg_page(1), p3 = borderdlg_page(2);
  EXPECT_STREQ(wimp_get_icon_text(p1, 3), "Thin border");
  EXPECT_STREQ(wimp_get_icon_text(p1, 6), "100");
  EXPECT_STREQ(wimp_get_icon_text(p2, 3), "0.06") << "1600 millipoints in cm";
  EXPECT_TRUE(wimp_icon_is_selected(p2, 2)) << "four equal margins";
  EXPECT_FALSE(wimp_icon_is_selected(p3, 12));
  uint8_t block[32] = {};
  ASSERT_FALSE(wimp_get_icon_state(p3, 7, block));
  EXPECT_TRUE(wimp::uword(block, 16) & wimp::kIconDeleted) << "page 3 keeps only its colours";
  ASSERT_FALSE(wimp_get_icon_state(borderdlg_window(), 4, block));
  EXPECT_TRUE(wimp::uword(block, 16) & wimp::kIconDeleted) << "a layout without fields has no live-value switch";
  shot(0, "border-dialogue-border.png");
  shot(1, "border-dialogue-margins.png");
  shot(2, "border-dialogue-colours.png");

  // 50 typed, Apply: the frames' scale, the dialogue stays.
  ASSERT_FALSE(window_set_icon_text(p1, 6, "50"));
  click(borderdlg_window(), 3, 1024);
  EXPECT_NE(borderdlg_window(), 0);
  for (LayoutObject* o : objects_) EXPECT_DOUBLE_EQ(o->frame->style.border.scale, 0.5);
  // The arrows step the shown value.
  click(p1, 9, 1024);
  EXPECT_STREQ(wimp_get_icon_text(p1, 6), "51");
  click(p1, 9, 256);
  EXPECT_STREQ(wimp_get_icon_text(p1, 6), "50") << "Adjust reverses the arrow";

  // One margin typed with the link on: all four; Set closes.
  ASSERT_FALSE(window_set_icon_text(p2, 3, "1"));
  click(borderdlg_window(), 1, 1024);
  EXPECT_EQ(borderdlg_window(), 0);
  for (LayoutObject* o : objects_)
    EXPECT_EQ(std::vector<int32_t>(o->frame->style.line_box, o->frame->style.line_box + 4),
              (std::vector<int32_t>{-28346, -28346, 28346, 28346}));
  EXPECT_DOUBLE_EQ(objects_[0]->frame->style.border.scale, 0.5) << "the shown scale was not applied again";
}

// The scale is an up/down number field from 1 to 999 per cent: the arrows
// stop at the limits, a typed value beyond them is held to them when read,
// and refreshing shows the frames' scale over what was typed.
TEST_F(BorderDialogueWindow, TheScaleStaysWithinOneAndNineHundredAndNinetyNine) {
  ASSERT_FALSE(borderdlg_open(chain_));
  const WindowHandle p1 = borderdlg_page(0);
  const struct {
    const char* typed;
    int icon, buttons;
    const char* shown;
  } steps[] = {{"2", 8, 1024, "1"}, {nullptr, 8, 1024, "1"}, {nullptr, 8, 256, "2"},
               {"998", 9, 1024, "999"}, {nullptr, 9, 1024, "999"}, {"5000", 8, 1024, "998"}};
  for (const auto& step : steps) {
    if (step.typed) { ASSERT_FALSE(window_set_icon_text(p1, 6, step.typed)); }
    click(p1, step.icon, step.buttons);
    EXPECT_STREQ(wimp_get_icon_text(p1, 6), step.shown) << (step.typed ? step.typed : "");
  }
  ASSERT_FALSE(window_set_icon_text(p1, 6, "7000"));
  click(borderdlg_window(), 3, 1024);  // Apply
  EXPECT_STREQ(wimp_get_icon_text(p1, 6), "999");
  for (LayoutObject* o : objects_) EXPECT_DOUBLE_EQ(o->frame->style.border.scale, 9.99);
  ASSERT_FALSE(window_set_icon_text(p1, 6, "12"));
  ASSERT_FALSE(borderdlg_refresh(nullptr));
  EXPECT_STREQ(wimp_get_icon_text(p1, 6), "999");
}

TEST_F(BorderDialogueWindow, TransparencyToggledTwiceAndCancel) {
  for (LayoutObject* o : objects_) o->frame->style.paper_colour = 0xFFE0C0FF;
  ASSERT_FALSE(borderdlg_open(chain_));
  const WindowHandle p3 = borderdlg_page(2);
  EXPECT_TRUE(wimp_icon_is_selected(p3, 12)) << "a fill whose low byte is 255";
  EXPECT_EQ(borderdlg_model()->fill_colour, 0xFFE0C000u);
  // Cancel leaves the frames as they were.
  click(p3, 12, 1024);
  EXPECT_FALSE(wimp_icon_is_selected(p3, 12));
  click(borderdlg_window(), 2, 1024);
  EXPECT_EQ(borderdlg_window(), 0);
  EXPECT_EQ(objects_[0]->frame->style.paper_colour, 0xFFE0C0FFu);
  // Toggled twice, Set with Adjust: the fill is applied and the dialogue
  // stays open, still transparent.
  ASSERT_FALSE(borderdlg_open(chain_));
  click(borderdlg_page(2), 12, 1024);
  click(borderdlg_page(2), 12, 1024);
  click(borderdlg_window(), 1, 256);
  EXPECT_NE(borderdlg_window(), 0);
  EXPECT_EQ(objects_[1]->frame->style.paper_colour, 0xFFE0C0FFu);
  // Opening again while open reloads it from the record.
  objects_[0]->frame->style.paper_colour = objects_[1]->frame->style.paper_colour = 0x00FF0000;
  ASSERT_FALSE(borderdlg_open(nullptr));
  EXPECT_FALSE(wimp_icon_is_selected(borderdlg_page(2), 12));
}

TEST_F(BorderDialogueWindow, ColoursChosenInThePickerAreSetAndACancelChangesNothing) {
  ASSERT_FALSE(borderdlg_open(chain_));
  const WindowHandle p3 = borderdlg_page(2);
  std::vector<std::string> titles;
  // Cancelled: nothing changes.
  ModalScript before = set_modal_script([&](ModalSession& session) {
    titles.push_back(session.widget() ? session.widget()->windowTitle().toStdString() : "");
    session.cancel();
  });
  click(p3, 6, 1024);
  EXPECT_EQ(borderdlg_model()->changed, 0u);
  // The border colour (button 5) and the fill colour (patch 15) chosen.
  set_modal_script([&](ModalSession& session) {
    titles.push_back(session.widget() ? session.widget()->windowTitle().toStdString() : "");
    session.set_colour(titles.size() == 2 ? 0x0000FFu : 0xFF0000u);  // 0x00BBGGRR
    session.accept();
  });
  click(p3, 5, 1024);
  click(p3, 15, 1024);
  set_modal_script(before);
  EXPECT_EQ(titles, (std::vector<std::string>{"Border colour", "Border colour", "Fill colour"}));
  EXPECT_EQ(borderdlg_model()->border_colour, 0x0000FF00u);
  shot(2, "border-dialogue-colours-chosen.png");
  click(borderdlg_window(), 1, 1024);
  EXPECT_EQ(borderdlg_window(), 0);
  for (LayoutObject* o : objects_) {
    EXPECT_EQ(o->frame->style.border_colour, 0x0000FF00u);
    EXPECT_EQ(o->frame->style.paper_colour, 0xFF000000u);
  }
}

TEST_F(BorderDialogueWindow, ABorderChosenFromTheMenuAndAStaleChoiceIgnored) {
  ASSERT_FALSE(borderdlg_open(chain_));
  const WindowHandle p1 = borderdlg_page(0);
  EXPECT_STREQ(wimp_get_icon_text(p1, 3), "No border");
  auto choose = [](int32_t item) {
    WimpEvent e;
    e.word[0] = wimp::kMenuSelection;
    e.word[1] = item;
    e.word[2] = -1;
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  };
  // The menu button beside the name; "Thin border" is the second item.
  click(p1, 4, 1024);
  EXPECT_EQ(choose(1), 1);
  EXPECT_STREQ(wimp_get_icon_text(p1, 3), "Thin border");
  EXPECT_EQ(borderdlg_model()->changed, uint32_t(kBorderDlgBorder));
  shot(0, "border-dialogue-thin.png");

  // Opened again, then another menu opens: a choice arriving now is the
  // other menu's and changes nothing here.
  click(p1, 3, 1024);
  DynamicMenu* other = nullptr;
  ASSERT_FALSE(menu_new(&other));
  for (int build = 0; build < 2; ++build) {
    ASSERT_FALSE(menu_begin(other, "Other", build));
    ASSERT_FALSE(menu_add_item(other, "One", 0, 0, build));
  }
  ASSERT_FALSE(wimp_create_menu(menu_block_word(other), 100, 100));
  choose(0);
  EXPECT_STREQ(wimp_get_icon_text(p1, 3), "Thin border");
  EXPECT_EQ(borderdlg_model()->border.border, kBorderThin);
  ASSERT_FALSE(wimp_create_menu(static_cast<uint32_t>(0), 0, 0));
  ASSERT_FALSE(menu_delete(other, Err()));

  // Set: the frames take the thin border.
  click(borderdlg_window(), 1, 1024);
  for (LayoutObject* o : objects_) EXPECT_EQ(o->frame->style.border.border, kBorderThin);
}

}  // namespace
