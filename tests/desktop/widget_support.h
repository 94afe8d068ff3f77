// Helpers of the widget tests: the test window of widgets with the
// program's own sprites and templates, events made by hand, and pictures.
#pragma once

#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/handlers.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/widgets/pane_window.h"
#include "host/base/addr32.h"
#include "host/files/resources.h"
#include "qt_window_support.h"
#include "render/graphics/palette.h"
#include "shell/dialogues/pane_place.h"
#include "shell/app/widget_focus.h"
#include "desktop/core/pointer.h"

namespace testsupport {

// A Qt window test with the program's templates ("Sliders", "scrollv"...)
// in the store too, and windows that show the program's sprites.
class WidgetTest : public QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    // A test before may have left a button held: these start with none.
    pointer_reset();
    // Other tests give the shell's services stand-ins and the icon focus hooks of their own.
    shell_install_pane_placement();
    shell_install_widget_hooks();
    const Err loaded = template_store_load("Template3D");
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    ASSERT_TRUE(sprite_load_resource("Sprites3D", nullptr, &sprites_).ok());
    ASSERT_TRUE(addr32_region_add(sprites_, get_le32(sprites_), &region_).ok());
  }
  void TearDown() override {
    QtWindowTest::TearDown();
    addr32_region_remove(region_);
    resource_release(sprites_, Err()).ignore();
  }
  // A window from the named template showing the program's sprites, open
  // where the template says, with extra window flags when given.
  WindowHandle make_open(const char* name, uint32_t extra_flags = 0) {
    const uint8_t* stored = template_find_block(name);
    EXPECT_NE(stored, nullptr) << name;
    if (!stored) return 0;
    blocks_.emplace_back(wimp::window_size(wimp::icon_count(stored)));
    EXPECT_TRUE(template_copy(blocks_.back().data(), blocks_.back().size(), stored).ok());
    put_le32(blocks_.back().data() + wimp::kSpriteArea, addr32_make(region_, 0));
    uint8_t* flags = blocks_.back().data() + wimp::kFlags;
    put_le32(flags, get_le32(flags) | extra_flags);
    WindowHandle w = 0;
    EXPECT_TRUE(wimp_create_window(blocks_.back().data(), &w).ok());
    open(w);
    return w;
  }
  // The first piece of a run of the "Sliders" template.
  static const uint8_t* pieces(int first) { return wimp::icon(template_find_block("Sliders"), first); }

  // The window's client area as it paints now.
  static QImage picture(WindowHandle w, const std::string& path) {
    HostWindow* host = window_host(w);
    EXPECT_NE(host, nullptr);
    if (!host || !host->save_image(path.c_str())) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
  // Client pixel of a work-area point of a window scrolled to 0, 0 whose
  // extent starts at x 0 and ends at y 0.
  static QPoint at(int32_t x, int32_t y) { return QPoint(x / 2, -y / 2 - 1); }
  static uint32_t rgb(const QImage& image, int32_t x, int32_t y) {
    return image.pixel(at(x, y)) & 0xFFFFFF;
  }
  // A desktop colour as the picture holds it (0xRRGGBB).
  static uint32_t desktop(int c) {
    const uint32_t word = desktop_palette()[c];
    return ((word >> 8) & 0xFF) << 16 | ((word >> 16) & 0xFF) << 8 | ((word >> 24) & 0xFF);
  }

  static int process(WimpEvent e) {
    int claimed = 0;
    EXPECT_FALSE(wind_process_event(&e, &claimed));
    return claimed;
  }
  // A click at a work-area point of a window open at its template's place.
  static WimpEvent click(WindowHandle w, int32_t icon, int32_t x, int32_t y, int32_t buttons) {
    WindowState s;
    EXPECT_FALSE(wimp_get_window_state(w, &s));
    WimpEvent e;
    e.word[0] = wimp::kMouseClick;
    e.word[1] = x + s.visible[0] - s.scroll_x;
    e.word[2] = y + s.visible[3] - s.scroll_y;
    e.word[3] = buttons;
    e.word[4] = w;
    e.word[5] = icon;
    return e;
  }
  static WimpEvent key(WindowHandle w, int32_t icon, int32_t code) {
    WimpEvent e;
    e.word[0] = wimp::kKeyPressed;
    e.word[1] = w;
    e.word[2] = icon;
    e.word[5] = -1;
    e.word[6] = -1;
    e.word[7] = code;
    return e;
  }
  static std::string shots() { return std::string(QB_WINSHOTS); }

  // The frame style dialogue with its three pages, open where its
  // template says.
  static PaneWindow* frame_style() {
    PaneWindow* p = nullptr;
    EXPECT_FALSE(panewin_create(template_find_block("Borders"), 5, 6, &p));
    if (!p) return nullptr;
    for (const char* name : {"Border_1", "Border_2", "Border_3"}) {
      WindowHandle page = 0;
      EXPECT_FALSE(panewin_create_page(template_find_block(name), &page));
      EXPECT_FALSE(panewin_add_page(p, page));
    }
    const uint8_t* def = window_definition(p->window);
    WindowOpen o{p->window, {wimp::word(def, 0), wimp::word(def, 4), wimp::word(def, 8), wimp::word(def, 12)},
                 0, 0, -1};
    EXPECT_FALSE(panewin_open(p, &o));
    QApplication::processEvents();
    return p;
  }

  uint8_t* sprites_ = nullptr;
  uint32_t region_ = 0;
};

}  // namespace testsupport
