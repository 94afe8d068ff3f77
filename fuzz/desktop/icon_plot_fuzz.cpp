// Any bytes as icon blocks (flags, boxes, validation strings, texts and
// sprite names) plotted into an image: nothing is read or written outside
// the icon data, its strings or the image, whatever the blocks say.
//
// Input: one byte of icon count (1 to 8), 256 bytes of string memory that
// indirected icons point into, then the icons' 32-byte blocks.  The low byte
// of each indirected data word is its offset in the string memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/icon_plot.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"

namespace {

// A window-system window that is only a rectangle on the screen.
class StillWindow : public HostWindow {
 public:
  Kind kind() const override { return Kind::kDialogue; }
  bool exists() const override { return true; }
  bool create() override { return true; }
  PixelRect client_rect() const override { return {0, 0, 320, 240}; }
  PixelRect outer_rect() const override { return client_rect(); }
  void place(const PixelRect&, HostWindow*, bool) override {}
  void hide() override {}
  bool visible() const override { return true; }
  void scroll_by(int32_t, int32_t) override {}
  void scroll_rect(const PixelRect&, int32_t, int32_t) override {}
  void invalidate(const PixelRect&) override {}
  void refresh() override {}
  void set_pane_parent(HostWindow*) override {}
};

std::unique_ptr<HostWindow> still_factory(HostWindow::Kind, const char*, bool, int32_t) {
  return std::make_unique<StillWindow>();
}

struct Setup {
  std::unique_ptr<ImageSurface> image;
  uint8_t* sprites = nullptr;
  uint32_t sprite_word = 0;
  std::vector<char> strings = std::vector<char>(256);
  uint32_t region = 0;
};

Setup& setup() {
  static Setup s = [] {
    Setup t;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    render_install_desktop_services();
    set_host_window_factory(still_factory);
    t.image = image_surface_create(320, 240);
    if (sprite_load_resource("Sprites3D", nullptr, &t.sprites).ok()) {
      uint32_t r = 0;
      if (addr32_region_add(t.sprites, get_le32(t.sprites), &r).ok()) t.sprite_word = addr32_make(r, 0);
    }
    addr32_region_add(t.strings.data(), t.strings.size(), &t.region).ignore();
    return t;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  if (!s.image || size < 1 + 256) return 0;
  const int32_t icons = 1 + data[0] % 8;
  std::memcpy(s.strings.data(), data + 1, 256);
  std::vector<uint8_t> block(wimp::window_size(icons), 0);
  wimp::set_word(block.data(), wimp::kVisible + 8, 640);
  wimp::set_word(block.data(), wimp::kVisible + 12, 480);
  wimp::set_word(block.data(), wimp::kExtent + 4, -480);
  wimp::set_word(block.data(), wimp::kExtent + 8, 640);
  wimp::set_word(block.data(), wimp::kIconCount, icons);
  put_le32(block.data() + wimp::kSpriteArea, (data[0] & 0x80) ? 1u : s.sprite_word);
  size_t at = 1 + 256;
  for (int32_t i = 0; i < icons && at + 32 <= size; ++i, at += 32) {
    uint8_t* icon = wimp::icon(block.data(), i);
    std::memcpy(icon, data + at, 32);
    if (get_le32(icon + wimp::kIconFlags) & wimp::kIconIndirected) {
      for (int k = 0; k < 2; ++k) {
        const uint8_t offset = icon[wimp::kIconData + 4 * k];
        put_le32(icon + wimp::kIconData + 4 * k, offset == 0 ? 0u : addr32_make(s.region, offset));
      }
    }
  }
  WindowHandle w = 0;
  if (!wimp_create_window(block.data(), &w).ok()) return 0;
  WindowOpen open{w, {0, 0, 640, 480}, 0, 0, -1};
  if (wimp_open_window(&open).ok()) {
    output_set_screen(s.image->device());
    output_set_origin(0, 478);
    WindowObject* o = window_lookup(w);
    for (int32_t i = 0; i < o->icon_count(); ++i) icon_plot(o, wimp::icon(o->def(), i)).ignore();
    output_set_screen(nullptr);
  }
  wimp_delete_window(w).ignore();
  return 0;
}
