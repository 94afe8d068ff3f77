// The sprite icon control: which sprite an icon names, the pair chosen by
// the icon's selection, and the drawing actions it answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/widgets/sprite_control.h"
#include "host/base/addr32.h"

namespace QB_FILE_NS {

// Strings in a registered region, and icon blocks that point at them.
class SpriteControlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(addr32_region_add(memory_, sizeof memory_, &region_)); }
  void TearDown() override {
    addr32_region_remove(region_);
    set_render_hooks(saved_);
  }
  // Appends the text and its terminator to memory_ and returns the 32-bit address an icon block
  // can hold. The strings of one test share the 512 bytes, and earlier addresses stay good because
  // nothing is moved.
  uint32_t string(const char* text) {
    const size_t at = used_;
    std::strcpy(memory_ + at, text);
    used_ += std::strlen(text) + 1;
    return addr32_make(region_, at);
  }
  // Lays out a 32-byte icon block: flags at 16 and three data words from 20. For an indirected
  // icon these are the data address, the validation address and the length. The box stays zero.
  static std::vector<uint8_t> icon(uint32_t flags, uint32_t a, uint32_t b, uint32_t c) {
    std::vector<uint8_t> block(32, 0);
    put_le32(&block[16], flags);
    put_le32(&block[20], a);
    put_le32(&block[24], b);
    put_le32(&block[28], c);
    return block;
  }
  // Turns the answer into text: "(none)" when the icon names no sprite, "(block)" when the
  // reference has no name. pair is written only on success. The name is copied into the result
  // before the local buffer goes.
  std::string name_of(const std::vector<uint8_t>& block, bool* pair = nullptr) {
    SpriteRef ref;
    char name[kSpriteNameRoom];
    bool is_pair = false;
    if (!iconctrl_sprite(block.data(), nullptr, &ref, name, &is_pair)) return "(none)";
    if (pair) *pair = is_pair;
    return ref.name ? ref.name : "(block)";
  }

  char memory_[512] = {};
  size_t used_ = 0;
  uint32_t region_ = 0;
  // Taken when the fixture is built, before a test can change the hooks, so that TearDown puts
  // back the real ones.
  RenderHooks saved_ = render();
};

TEST_F(SpriteControlTest, TheNameComesFromTheValidationTheDataOrTheInlineBytes) {
  const uint32_t text = wimp::kIconText | wimp::kIconIndirected;
  bool pair = false;
  EXPECT_EQ(name_of(icon(text, string("Off"), string("R2;soptoff,opton"), 4), &pair), "optoff");
  EXPECT_TRUE(pair);
  EXPECT_EQ(name_of(icon(text | wimp::kIconSelected, string("On"), string("soptoff,opton;R2"), 4)), "opton");
  EXPECT_EQ(name_of(icon(text, string("None"), string("R2"), 5)), "(none)") << "no s command: nothing to show";
  EXPECT_EQ(name_of(icon(wimp::kIconSprite | wimp::kIconIndirected, string("file_c27"), 1, 9)), "file_c27");
  EXPECT_EQ(name_of(icon(wimp::kIconSprite | wimp::kIconIndirected, string("sprite bytes"), 1, 0)), "(block)")
      << "a length of 0: the word addresses a sprite";
  std::vector<uint8_t> inline_icon = icon(wimp::kIconSprite, 0, 0, 0);
  // Without indirection the name sits in the block itself. No terminator is copied; the zeros left
  // by icon() end it.
  std::memcpy(&inline_icon[20], "menu", 4);
  EXPECT_EQ(name_of(inline_icon, &pair), "menu");
  EXPECT_FALSE(pair);
}

// Outside the test because the plotting hook captures nothing.
std::vector<std::string> g_plotted;

TEST_F(SpriteControlTest, SelectRedrawsOnlyAPair) {
  RenderHooks h = render();
  h.sprite_plot_scaled = [](const SpriteRef& ref, int32_t x, int32_t y, bool) {
    g_plotted.push_back(std::string(ref.name) + "@" + std::to_string(x) + "," + std::to_string(y));
    return Err();
  };
  set_render_hooks(h);
  g_plotted.clear();
  const uint32_t text = wimp::kIconText | wimp::kIconIndirected;
  std::vector<uint8_t> paired = icon(text | wimp::kIconSelected, string("x"), string("Soptoff,opton"), 2);
  std::vector<uint8_t> single = icon(text, string("x"), string("Sradiooff"), 2);
  SpriteControl c;
  iconctrl_attach(&c, nullptr, paired.data(), 1105, 0).ignore();  // no window: the control still draws
  const int32_t box[4] = {10, 20, 50, 60};
  // The icon is selected, so the second name of the pair is plotted, at the box's lower left
  // corner, 10,20.
  ASSERT_FALSE(iconctrl_draw(&c, kDrawSelect, box));
  ASSERT_FALSE(iconctrl_draw(&c, 4, box));  // focus: nothing
  // The control reads the icon block when it draws, so changing the pointer is enough. The single
  // sprite then ignores the select action and is plotted by the full draw, leaving two plots from
  // four calls.
  c.icon = single.data();
  ASSERT_FALSE(iconctrl_draw(&c, kDrawSelect, box));
  ASSERT_FALSE(iconctrl_draw(&c, kDrawEntire, box));
  EXPECT_EQ(g_plotted, (std::vector<std::string>{"opton@10,20", "radiooff@10,20"}));
}

}  // namespace
