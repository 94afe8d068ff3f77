// Icon plotting: colours, borders, sprites, hidden text and pop-up arrows,
// seen through a device context that records what it is asked and through
// the pixels of an image (fills are exact: tolerance 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/dialog_registry.h"
#include "desktop/core/template_store.h"
#include "desktop/core/icon_plot.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window_object.h"
#include "desktop_test_support.h"
#include "host/base/addr32.h"
#include "host/files/resources.h"
#include "platform/image_surface.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "render/graphics/palette.h"

namespace QB_FILE_NS {

// Records fills and texts with their colours.
class RecordingDevice : public DeviceContext {
 public:
  // At 90 dots to the inch one pixel is two of the desktop's units, of which there are 180 to the
  // inch.
  int32_t resolution_x() const override { return 90; }
  int32_t resolution_y() const override { return 90; }
  PixelRect clip_box() const override { return clip_; }
  // A null rectangle lifts the clip by setting the same huge bounds that clip_ starts with.
  void set_clip(const PixelRect* r) override { clip_ = r ? *r : PixelRect{-100000, -100000, 100000, 100000}; }
  // Keeps the colour and drops the rectangle, so tests can check the order of fills but not their
  // places.
  void fill_rect(const PixelRect& r, uint32_t colour) override { fills.push_back(colour); }
  void font_metrics(int32_t* a, int32_t* d) const override {
    *a = 10;
    *d = 3;
  }
  // A fixed 6 pixels a character, like the fixed metrics above, keeps layout independent of the
  // fonts installed.
  int32_t text_width(const char* t, size_t n) const override { return static_cast<int32_t>(6 * n); }
  // The text comes with a length, so it is copied by count. The colour in force is stored beside
  // it, which keeps texts and text_colours in step.
  void draw_text(int32_t, int32_t, const char* t, size_t n) override {
    texts.emplace_back(t, n);
    text_colours.push_back(text_colour_);
  }
  void set_text_colour(uint32_t c) override { text_colour_ = c; }

  std::vector<uint32_t> fills, text_colours;
  std::vector<std::string> texts;

 private:
  PixelRect clip_{-100000, -100000, 100000, 100000};
  uint32_t text_colour_ = 0;
};

// A palette word holds its colour in the upper three bytes. The shift drops the low byte and
// leaves the 24-bit value that devices and image pixels are compared with.
uint32_t desktop(int c) { return (desktop_palette()[c] >> 8) & 0xFFFFFF; }

// Global because the lambda that fills it captures nothing and so cannot reach the fixture.
std::vector<std::string> g_sprites;

class IconPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_application();  // the screen's size first: window states are read back from it
    render_install_desktop_services();
    set_host_window_factory(testsupport::fake_factory);
    dialog_registry_set_scale(2048, 2048);
    ASSERT_TRUE(template_store_load("TestTemplates").ok());
    const uint8_t* stored = template_find_block("plotting");
    ASSERT_NE(stored, nullptr);
    block_.resize(wimp::window_size(wimp::icon_count(stored)));
    // The window is made from this copy, so the sprite area can be patched in without touching the
    // stored template.
    ASSERT_TRUE(template_copy(block_.data(), block_.size(), stored).ok());
    ASSERT_TRUE(sprite_load_resource("Sprites3D", nullptr, &sprites_).ok());
    // A sprite area begins with its own size in bytes, which is the length to register.
    ASSERT_TRUE(addr32_region_add(sprites_, get_le32(sprites_), &region_).ok());
    // The definition has room for a 32-bit word and not for a pointer, so the area goes in as an
    // address within its region. This has to come before the window is created from the block.
    put_le32(block_.data() + wimp::kSpriteArea, addr32_make(region_, 0));
    ASSERT_TRUE(wimp_create_window(block_.data(), &w_).ok());
    WindowOpen o{w_, {100, 100, 1300, 900}, 0, 0, -1};
    ASSERT_TRUE(wimp_open_window(&o).ok());
    o_ = window_lookup(w_);
    // 100 is the window's left edge, and 898 is its top, 900, less one pixel of two units.
    output_set_origin(100, 898);
  }
  void TearDown() override {
    // The device last plotted to was a local of the test and is already gone, so output must let
    // go of it first.
    output_set_screen(nullptr);
    window_delete_all();
    set_host_window_factory(nullptr);
    templates_release_all();
    dialog_registry_set_scale(0, 0);
    addr32_region_remove(region_);
    resource_release(sprites_, Err()).ignore();
    // Puts back the sprite hook that record_sprites may have replaced.
    render_install_desktop_services();
  }
  // Reads the icon from the window's own definition, so a selection or deletion made through the
  // wimp calls shows in the next plot.
  Err plot(DeviceContext* dc, int icon) {
    output_set_screen(dc);
    return icon_plot(o_, wimp::icon(o_->def(), icon));
  }
  // Records the names of the sprites plotted.
  void record_sprites() {
    g_sprites.clear();
    // Starts from the hooks in force, so that sprite plotting alone is replaced.
    RenderHooks h = render();
    h.sprite_plot_scaled = [](const SpriteRef& ref, int32_t, int32_t, bool) {
      g_sprites.push_back(ref.name ? ref.name : "(block)");
      return Err();
    };
    set_render_hooks(h);
  }

  // Built with the fixture, before SetUp runs, so the resource is there when the template store
  // loads it.
  testsupport::ScopedResource templates_{"TestTemplates", testsupport::test_templates()};
  std::vector<uint8_t> block_;
  uint8_t* sprites_ = nullptr;
  uint32_t region_ = 0;
  WindowHandle w_ = 0;
  WindowObject* o_ = nullptr;
};

TEST_F(IconPlotTest, SelectionSwapsTheColoursAndShadingHalvesThemOrKeepsOneBitOfTheText) {
  const struct {
    int icon;
    uint32_t fill, text;
  } cases[] = {
      {3, desktop(7), desktop(0)},  // selected, 7 on 0: colour 0 text on colour 7
      {4, desktop(1), desktop(2)},  // shaded, 7 on 2: fill 1 (2 halved), text 2 and 2
      {0, desktop(0), desktop(7)},  // plain
  };
  for (const auto& c : cases) {
    RecordingDevice dc;
    ASSERT_TRUE(plot(&dc, c.icon).ok());
    ASSERT_FALSE(dc.fills.empty()) << c.icon;
    // The first fill is the icon's background; later ones are left unchecked.
    EXPECT_EQ(dc.fills.front(), c.fill) << c.icon;
    ASSERT_EQ(dc.text_colours.size(), 1u) << c.icon;
    EXPECT_EQ(dc.text_colours[0], c.text) << c.icon;
  }
}

TEST_F(IconPlotTest, BorderTypeTwoIsDarkOnTheLeftAndTopAndLightOnTheOthers) {
  // The window's 1200 by 800 units come to 600 by 400 pixels, so the image holds it with room to
  // spare.
  std::unique_ptr<ImageSurface> image = image_surface_create(620, 420);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(plot(image->device(), 7).ok());
  // The icon covers device pixels 160..289 across and 80..109 down.
  EXPECT_EQ(image->pixel(160, 95), desktop(4));
  EXPECT_EQ(image->pixel(161, 95), desktop(4));  // two rings
  // Columns 225 and rows 95 are near the middle of their sides, away from the corners where dark
  // and light meet.
  EXPECT_EQ(image->pixel(225, 80), desktop(4));
  EXPECT_EQ(image->pixel(225, 109), desktop(0));
  EXPECT_EQ(image->pixel(289, 95), desktop(0));
  EXPECT_EQ(image->pixel(170, 100), desktop(1));  // the fill inside
  EXPECT_EQ(image->pixel(159, 95), 0xFFFFFFu);    // nothing outside
  image->save_png(QB_TEST_TMP "/icon_border.png");
}

TEST_F(IconPlotTest, TheSecondSpriteOfAnSCommandShowsOnlyWhileSelected) {
  record_sprites();
  RecordingDevice dc;
  ASSERT_TRUE(plot(&dc, 16).ok());
  ASSERT_TRUE(wimp_set_icon_selected(w_, 16, true).ok());
  ASSERT_TRUE(plot(&dc, 16).ok());
  EXPECT_EQ(g_sprites, (std::vector<std::string>{"inc0", "inc0_on"}));
}

TEST_F(IconPlotTest, HiddenTextShowsOneAsteriskPerCharacter) {
  RecordingDevice dc;
  ASSERT_TRUE(plot(&dc, 18).ok());
  EXPECT_EQ(dc.texts, std::vector<std::string>{"******"});
}

TEST_F(IconPlotTest, ANarrowPopUpShowsItsArrowOnlyForTextsShorterThanThree) {
  record_sprites();
  RecordingDevice dc;
  ASSERT_TRUE(plot(&dc, 21).ok());  // 100 units wide, "ab"
  EXPECT_EQ(g_sprites, std::vector<std::string>{"menu"});
  g_sprites.clear();
  ASSERT_TRUE(plot(&dc, 22).ok());  // "abc"
  EXPECT_TRUE(g_sprites.empty());
  // g_sprites needs no clearing here, having just been found empty.
  ASSERT_TRUE(plot(&dc, 20).ok());  // wide: always
  EXPECT_EQ(g_sprites, std::vector<std::string>{"menu"});
  g_sprites.clear();
  ASSERT_TRUE(plot(&dc, 23).ok());  // a menu button of its own
  EXPECT_EQ(g_sprites, std::vector<std::string>{"menu_off"});
}

TEST_F(IconPlotTest, AMissingSpriteDrawsNothingAndSaysSo) {
  uint8_t icon[32] = {};
  wimp::set_word(icon, 0, 20);
  wimp::set_word(icon, 4, -60);
  wimp::set_word(icon, 8, 100);
  wimp::set_word(icon, 12, -20);
  put_le32(icon + wimp::kIconFlags, wimp::kIconSprite | (7u << 24));
  // Without the indirected flag the name sits in the icon's data itself, and the zeros the array
  // began with end it after six characters.
  std::memcpy(icon + wimp::kIconData, "nosuch", 6);
  RecordingDevice dc;
  output_set_screen(&dc);
  // Called directly because this icon is not in the window's definition; the window is still
  // passed for its sprite area.
  Err e = icon_plot(o_, icon);
  EXPECT_STREQ(e.text(), "Sprite 'nosuch' does not exist");
}

TEST_F(IconPlotTest, DeletedIconsAndIconsOutsideTheClipDrawNothing) {
  RecordingDevice dc;
  PixelRect far{5000, 5000, 5100, 5100};
  dc.set_clip(&far);
  ASSERT_TRUE(plot(&dc, 0).ok());
  EXPECT_TRUE(dc.fills.empty());
  ASSERT_TRUE(wimp_delete_icon(w_, 1).ok());
  // A new recorder has the wide default clip, so an empty list here comes from the deletion and
  // not from clipping.
  RecordingDevice all;
  ASSERT_TRUE(plot(&all, 1).ok());
  EXPECT_TRUE(all.fills.empty());
}

}  // namespace
