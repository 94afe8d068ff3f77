/*
 * Places, hit-tests and draws a small menu button in the corner of an object's box. An installed
 * test decides which objects have one; without a test none do. Hit-testing and drawing take the
 * same box, so clicks land where the button is seen. Drawing does not ask the test and needs an
 * object with a frame.
 */
#include "layouts/model/object_menu_button.h"

#include <algorithm>

#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/fontbatch.h"
#include "render/images/sprites.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

MenuButtonTest& menu_button_test() {
  static MenuButtonTest test = nullptr;
  return test;
}

}  // namespace

void layout_set_menu_button_test(MenuButtonTest test) { menu_button_test() = test; }
bool layout_set_menu_button_test_installed() { return menu_button_test() != nullptr; }

bool layout_object_shows_menu_button(const LayoutObject* object, uint32_t window) {
  // The frame check also guards layout_object_menu_box, which reads the frame's style.
  return object && object->frame && menu_button_test() && menu_button_test()(object, window);
}

void layout_object_menu_box(const LayoutObject* o, int32_t box[4]) {
  const TextStyle& s = o->frame->style;
  // The side is one line's height plus its spacing: a line box from -4 to 12 with spacing 2 gives
  // 18, so an object ending at 100, 50 has its button start at 82, 32.
  const int64_t d = int64_t(s.line_box[3]) - s.line_box[1] + s.line_spacing;
  box[2] = o->box[2];
  box[3] = o->box[3];
  box[0] = add32(box[2], -d);
  box[1] = add32(box[3], -d);
  // An object smaller than the button keeps it inside its own box.
  box[0] = std::max(box[0], o->box[0]);
  box[1] = std::max(box[1], o->box[1]);
}

bool layout_object_menu_hit(const LayoutObject* o, uint32_t window, int32_t x, int32_t y) {
  if (!layout_object_shows_menu_button(o, window)) return false;
  int32_t b[4];
  layout_object_menu_box(o, b);
  // The upper edges are outside: x = 100 misses a button from 82 to 100.
  return b[0] <= x && x < b[2] && b[1] <= y && y < b[3];
}

Err layout_object_menu_plot(const LayoutObject* o, double scale, const RedrawBlock& redraw) {
  const uint8_t* area = program_sprite_area();
  if (!area || !o->owner) return Err();
  SpriteRef ref;
  ref.area = area;
  ref.name = "menu_off";
  const uint8_t* sprite = nullptr;
  size_t room = 0;
  SpriteInfo info;
  if (sprite_find_checked(ref, &sprite, &room, &info)) return Err();  // a missing sprite shows no button
  int32_t box[4], s[4];
  layout_object_menu_box(o, box);
  frame_layout_to_screen(o->owner, scale, redraw, box, s);
  // Shifting by the eig factors turns pixels into OS units: 22 pixels at xeig 1 are 44.
  const int64_t w = int64_t(info.width) << info.xeig, h = int64_t(info.height) << info.yeig;
  if (s[2] <= s[0] || s[3] <= s[1] || w <= 0 || h <= 0) return Err();
  // Queued text goes out first, or it could be painted later, over the button.
  QB_TRY(fontbatch_flush());
  // Multipliers, then divisors: a box 36 wide scales a 44-wide sprite by 36/44. The size test
  // above keeps the divisors from being zero.
  const int32_t factors[4] = {s[2] - s[0], s[3] - s[1], int32_t(w), int32_t(h)};
  SpriteRef plotted;
  plotted.sprite = sprite;
  plotted.room = room;
  return sprite_plot_scaled(plotted, kSpritePlotMasked, s[0], s[1], factors);
}

}  // namespace qb::layouts
