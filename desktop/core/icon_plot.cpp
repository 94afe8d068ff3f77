/*
 * Draws one window icon: background fill, sprite, text and border, in that order, so later parts
 * lie over earlier ones. icon_plot turns the icon's box into screen OS units and leaves early when
 * it misses the clip box. plot_sprite then narrows a copy of the box, and plot_text uses what
 * remains, while fill and border keep the full box. Shapes and sprites go through the render hooks
 * in OS units; text is measured and drawn on the output device in pixels.
 */
#include "desktop/core/icon_plot.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_object.h"
#include "host/base/addr32.h"
#include "host/files/resources.h"
#include "platform/device_context.h"

namespace {

// Rings from the outside in: (left and top colour, bottom and right colour);
// 254 leaves that half out, 255 ends the list.
constexpr uint8_t kBorders[7][13] = {
    {0, 4, 0, 4, 255},
    {4, 0, 4, 0, 255},
    {0, 2, 0, 2, 2, 0, 2, 0, 255},
    {2, 0, 2, 0, 0, 2, 0, 2, 255},
    {4, 0, 4, 0, 254, 254, 254, 254, 0, 4, 0, 4, 255},
    {4, 0, 4, 0, 254, 254, 254, 254, 0, 4, 0, 4, 255},
    {4, 0, 4, 0, 1, 1, 1, 1, 7, 7, 255},
};

constexpr uint32_t kIconFont = 1u << 6, kIconRight = 1u << 9;

uint32_t icon_flags(const uint8_t* icon) { return get_le32(icon + wimp::kIconFlags); }

void fill(int colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 <= x0 || y1 <= y0) return;
  wimp_set_colour(colour & 15);
  render().bbc_fill_rect(x0, y0, x1, y1);
}

struct Box {
  int32_t x0, y0, x1, y1;
};

// The sprite to show for the icon, by name or as a sprite block.
struct SpriteChoice {
  // After choose_sprite, ref.name may point into the string below, so the two must stay together:
  // copying or moving the struct would leave the pointer on the old string.
  SpriteRef ref;
  std::string name;
};

// Returns false when there is nothing to show, which plot_sprite treats as success. With
// indirected text the name comes from the "S" command; without text, from the icon's data.
bool choose_sprite(const WindowObject* o, const uint8_t* icon, SpriteChoice* out) {
  const uint32_t flags = icon_flags(icon);
  const uint8_t* data = icon + wimp::kIconData;
  out->ref.area = window_sprite_area(o, &out->ref.room);
  if ((flags & wimp::kIconText) && (flags & wimp::kIconIndirected)) {
    size_t n = 0;
    const char* s = icon_validation_command(flags, data, 'S', &n);
    if (!s) return false;
    const char* comma = static_cast<const char*>(std::memchr(s, ',', n));
    // "Soptoff,opton" gives "optoff" for an unselected icon and "opton" for a selected one; a
    // single name serves both states.
    if (comma) {
      if (flags & wimp::kIconSelected) {
        out->name.assign(comma + 1, s + n);
      } else {
        out->name.assign(s, comma);
      }
    } else {
      out->name.assign(s, n);
    }
  } else if (flags & wimp::kIconIndirected) {
    size_t room = 0;
    const char* p = icon_text_pointer(flags, data, &room);
    if (!p) return false;
    // A length word of 0 means that the pointer leads to a sprite block rather than a name. Its
    // first word must not exceed the room, so that a truncated block is not drawn.
    if (get_le32(data + 8) == 0) {
      out->ref.sprite = reinterpret_cast<const uint8_t*>(p);  // the sprite itself
      out->ref.room = room;
      return room >= 44 && get_le32(out->ref.sprite) <= room;
    }
    // An address word above 1 replaces the window's sprite area; if it resolves to nothing, the
    // area is null with no room.
    if (const uint32_t other = get_le32(data + 4); other > 1) {
      size_t area_room = 0;
      out->ref.area = reinterpret_cast<const uint8_t*>(addr32_resolve(other, &area_room));
      out->ref.room = out->ref.area ? area_room : 0;
    }
    out->name.assign(p, icon_text_length(p, std::min<size_t>(room, 12)));
  } else {
    out->name.assign(reinterpret_cast<const char*>(data), icon_text_length(reinterpret_cast<const char*>(data), 12));
  }
  if (out->name.size() > 12) out->name.resize(12);
  if (strcasecmp(out->name.c_str(), "menu_here") == 0) out->name = "menu_off";
  out->ref.name = out->name.c_str();
  return true;
}

// A sprite's size in OS units.
Err sprite_os_size(const SpriteRef& ref, int32_t* w, int32_t* h) {
  SpriteSize size;
  QB_TRY(render().sprite_read_size(ref, &size));
  // Clamping keeps the shift small whatever the mode variable returns. With a factor of 1, a
  // sprite 34 pixels wide measures 68 OS units.
  const int32_t xeig = std::clamp(render().bbc_modevar(size.mode, 4), 0, 4);
  const int32_t yeig = std::clamp(render().bbc_modevar(size.mode, 5), 0, 4);
  *w = size.width << xeig;
  *h = size.height << yeig;
  return Err();
}

// Places the sprite in the box and, when text stands beside it, takes the sprite's width off that
// side. In a box from 0 to 200, a sprite 40 wide at the left leaves the text 40 to 200, and at the
// right 0 to 160. Centred sprites leave the box whole, so the text lies over them.
Err plot_sprite(const WindowObject* o, const uint8_t* icon, Box* box) {
  SpriteChoice choice;
  if (!choose_sprite(o, icon, &choice)) return Err();
  int32_t w, h;
  QB_TRY(sprite_os_size(choice.ref, &w, &h));
  const uint32_t flags = icon_flags(icon);
  const int32_t y = (flags & wimp::kIconVCentred) ? (box->y0 + box->y1 - h) / 2 : box->y0;
  const bool text = flags & wimp::kIconText, centred = flags & wimp::kIconHCentred, right = flags & kIconRight;
  int32_t x;
  if (text && centred && right) {
    x = box->x0;
  } else if (right) {
    x = box->x1 - w;
    if (text && !centred) box->x1 -= w;
  } else if (centred) {
    x = (box->x0 + box->x1 - w) / 2;
  } else {
    x = box->x0;
    if (text) box->x0 += w;
  }
  return render().sprite_plot_scaled(choice.ref, x, y, flags & wimp::kIconShaded);
}

// The menu arrow of a pop-up menu icon, right-justified and vertically
// centred in `area`.
void plot_menu_arrow(const WindowObject* o, const Box& area) {
  SpriteRef ref;
  ref.area = window_sprite_area(o, &ref.room);
  ref.name = "menu";
  int32_t w, h;
  // The arrow is decoration: if its sprite cannot be measured it is left out and the text is still
  // drawn.
  if (sprite_os_size(ref, &w, &h)) return;
  render().sprite_plot_scaled(ref, area.x1 - w, (area.y0 + area.y1 - h) / 2, false).ignore();
}

// Splits the text into lines no wider than `width` pixels, at spaces.
std::vector<std::string> wrap(DeviceContext* dc, const std::string& text, int32_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(i, end - i);
    const std::string tried = line.empty() ? word : line + " " + word;
    // A line is broken only when it already holds something, so a word wider than the whole width
    // gets a line to itself and the loop still moves on.
    if (!line.empty() && dc->text_width(tried.data(), tried.size()) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = tried;
    }
    i = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The box is taken by value, so the margins and the arrow's space trimmed off here do not reach
// the caller.
Err plot_text(const WindowObject* o, const uint8_t* icon, Box box) {
  DeviceContext* dc = output_state().device;
  if (!dc) return Err();
  const uint32_t flags = icon_flags(icon);
  const uint8_t* data = icon + wimp::kIconData;
  size_t room = 0;
  const char* p = icon_text_pointer(flags, data, &room);
  std::string text(p ? p : "", icon_text_length(p, room));
  if (text.empty()) return Err();
  size_t n = 0;
  // The "D" command shows a star for each character, at most 51, so that the text itself stays
  // hidden.
  if (icon_validation_command(flags, data, 'D', &n)) text.assign(std::min<size_t>(text.size(), 51), '*');

  int fg = (flags >> 24) & 15, bg = (flags >> 28) & 15;
  if (flags & kIconFont) {
    fg = 7;
    bg = 1;
  }
  if ((flags & wimp::kIconSelected) && !(flags & wimp::kIconSprite)) std::swap(fg, bg);
  if (flags & wimp::kIconShaded) {
    fg &= 2;
    bg &= 2;
  }

  const char* pointer = icon_validation_command(flags, data, 'P', &n);
  if (pointer && n >= 8 && strncasecmp(pointer, "ptr_menu", 8) == 0) {
    // From 150 units up the arrow sits 8 units in from the right edge and takes 26 from the text.
    // A narrower icon gets one only when its text is under three characters, and a narrow icon
    // with longer text keeps all its room.
    if (box.x1 - box.x0 >= 150) {
      plot_menu_arrow(o, {box.x0, box.y0, box.x1 - 8, box.y1});
      box.x1 -= 26;
    } else if (text.size() < 3) {
      plot_menu_arrow(o, box);
      box.x1 -= 16;
    }
  }
  enum { kLeft, kCentre, kRight } align = kLeft;
  if (flags & kIconRight) {
    box.x1 -= 12;
    align = kRight;
  } else if (flags & wimp::kIconHCentred) {
    align = kCentre;
  } else {
    box.x0 += 12;
  }
  render().bbc_text_setup(fg, bg);

  const PixelRect device = os_box_to_device(box.x0, box.y0, box.x1, box.y1);
  const PixelRect saved = dc->clip_box();
  int32_t ascent, descent;
  dc->font_metrics(&ascent, &descent);
  auto x_for = [&](const std::string& line) {
    const int32_t w = dc->text_width(line.data(), line.size());
    switch (align) {
      case kRight: return device.right - w;
      case kCentre: return (device.left + device.right - w) / 2;
      default: return device.left;
    }
  };
  size_t ignored = 0;
  if (icon_validation_command(flags, data, 'L', &ignored)) {
    const std::vector<std::string> lines = wrap(dc, text, std::max(1, device.width()));
    const int32_t line_height = ascent + descent;
    const int32_t total = line_height * static_cast<int32_t>(lines.size());
    // The block of lines is centred in height: two lines of 20 pixels in a box of 60 start 10
    // below the top, and the ascent leads from there to the first baseline.
    int32_t baseline = device.top + (device.height() - total) / 2 + ascent;
    for (const std::string& line : lines) {
      const int32_t w = dc->text_width(line.data(), line.size());
      dc->draw_text((device.left + device.right - w) / 2, baseline, line.data(), line.size());
      baseline += line_height;
    }
    return Err();
  }
  // The text is cut to the icon but never outside the clip already in force, which is put back
  // afterwards for the icons that follow.
  const PixelRect clip = pixel_rect_intersect(saved, device);
  dc->set_clip(&clip);
  // The baseline lies three quarters of the way down: a top of 100 and a bottom of 140 give 130.
  dc->draw_text(x_for(text), (device.top + 3 * device.bottom) / 4, text.data(), text.size());
  dc->set_clip(&saved);
  return Err();
}

}  // namespace

const uint8_t* window_sprite_area(const WindowObject* o, size_t* room) {
  const uint32_t word = wimp::uword(o->def(), wimp::kSpriteArea);
  *room = 0;
  // The value 1 stands for the Wimp's own sprites and leaves the room at 0; the value 0 gives
  // null.
  if (word == 1) return wimp_sprites();
  return word > 1 ? reinterpret_cast<const uint8_t*>(addr32_resolve(word, room)) : nullptr;
}

void icon_plot_border(const int32_t b[4], int type) {
  if (type < 1 || type > 7) return;
  int32_t x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  // Each ring is 2 units thick and the box shrinks by 2 on every side after it. The size test
  // stops the rings before opposite edges could overlap.
  for (const uint8_t* ring = kBorders[type - 1]; ring[0] != 255 && x1 - x0 >= 4 && y1 - y0 >= 4; ring += 2) {
    if (ring[0] != 254) {
      fill(ring[0], x0, y0 + 2, x0 + 2, y1);  // left
      fill(ring[0], x0, y1 - 2, x1 - 2, y1);  // top
    }
    // Bottom and right run the full length, while left and top stop 2 units short, so the two
    // corners where the colours meet take the second colour.
    if (ring[1] != 254) {
      fill(ring[1], x0, y0, x1, y0 + 2);      // bottom
      fill(ring[1], x1 - 2, y0, x1, y1);      // right
    }
    x0 += 2;
    y0 += 2;
    x1 -= 2;
    y1 -= 2;
  }
}

Err icon_plot(WindowObject* o, const uint8_t* icon) {
  const uint32_t flags = icon_flags(icon);
  const int32_t ix0 = wimp::word(icon, 0), iy0 = wimp::word(icon, 4), ix1 = wimp::word(icon, 8),
                iy1 = wimp::word(icon, 12);
  if ((flags & wimp::kIconDeleted) || ix1 < ix0) return Err();
  DeviceContext* dc = output_state().device;
  if (!dc) return Err();
  WindowState s;
  QB_TRY(wimp_get_window_state(o->handle, &s));
  // Icon boxes are any 32-bit words: on screen they are held to a range
  // far larger than any screen, so that no arithmetic below can overflow.
  const int64_t ox = int64_t{s.visible[0]} - s.scroll_x, oy = int64_t{s.visible[3]} - s.scroll_y;
  auto on_screen = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); };
  // An icon at x 10, in a window whose visible area starts at 200 with a scroll of 50, lands at
  // 160. The sum is made in 64 bits before it is clamped.
  Box box{on_screen(ix0 + ox), on_screen(iy0 + oy), on_screen(ix1 + ox), on_screen(iy1 + oy)};
  PixelRect device = os_box_to_device(box.x0, box.y0, box.x1, box.y1);
  // The extra pixel row counts only for the visibility test; nothing is drawn from this rectangle.
  device.bottom += 1;
  if (pixel_rect_intersect(device, dc->clip_box()).empty()) return Err();

  int fg = (flags >> 24) & 15, bg = (flags >> 28) & 15;
  if ((flags & wimp::kIconSelected) && !(flags & wimp::kIconSprite)) std::swap(fg, bg);
  if (flags & wimp::kIconShaded) {
    // Shading halves the colour number, 7 becoming 3, while 0 and 1 stay as they are.
    if (fg > 1) fg /= 2;
    if (bg > 1) bg /= 2;
  }
  if (flags & wimp::kIconFilled) fill(bg, box.x0, box.y0, box.x1, box.y1);

  Err result;
  Box text_box = box;
  if (flags & wimp::kIconSprite) result = plot_sprite(o, icon, &text_box);
  if (flags & wimp::kIconText) {
    Err e = plot_text(o, icon, text_box);
    // The sprite's error takes precedence over the text's, and neither keeps the remaining parts
    // from being drawn.
    if (!result) result = e;
  }
  if (flags & wimp::kIconBorder) {
    const int32_t type = icon_validation_int(icon);
    // A type above 7 passes this test but icon_plot_border draws nothing for it; the plain outline
    // is for icons with no "R" number or with 0.
    if (type >= 1) {
      const int32_t b[4] = {box.x0, box.y0, box.x1, box.y1};
      icon_plot_border(b, type);
    } else {
      wimp_set_colour(fg);
      render().bbc_rect_outline(box.x0, box.y0, box.x1, box.y1);
    }
  }
  return result;
}
