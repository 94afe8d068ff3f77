/*
 * Finds the sprite an icon names and plots it for the owner-draw actions. iconctrl_draw works the
 * name out afresh from the icon block at each call, so a change of the selected flag shows at the
 * next draw. Both the block and the default sprite area are kept as pointers and must outlive the
 * control.
 */
#include "desktop/widgets/sprite_control.h"

#include <algorithm>
#include <cstring>

#include "desktop/core/icon_data.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"

namespace {

// Copies a name of at most `n` bytes, ended by a control character or NUL.
void copy_name(const char* from, size_t n, char (&name)[kSpriteNameRoom]) {
  size_t i = 0;
  // One byte is kept for the end mark. The room is larger than one name because a pair is copied
  // whole before it is split.
  while (i < n && i < kSpriteNameRoom - 1 && static_cast<unsigned char>(from[i]) >= 32) {
    name[i] = from[i];
    ++i;
  }
  name[i] = '\0';
}

// The half of a pair the icon's state picks; a name has 12 characters at most.
bool pick_of_pair(char (&name)[kSpriteNameRoom], bool selected) {
  char* comma = std::strchr(name, ',');
  if (comma && !selected) *comma = '\0';
  // The halves overlap in one buffer, hence memmove; the extra 1 carries the end mark along.
  // "off,on" becomes "on" when selected and "off" otherwise.
  if (comma && selected) std::memmove(name, comma + 1, std::strlen(comma + 1) + 1);
  // Cut to 12 only after the split, or a long first name would cost the second one its characters.
  name[12] = '\0';
  return comma != nullptr;
}

}  // namespace

bool iconctrl_sprite(const uint8_t* icon, const uint8_t* default_area, SpriteRef* sprite,
                     char (&name)[kSpriteNameRoom], bool* pair) {
  const uint32_t flags = wimp::uword(icon, wimp::kIconFlags);
  const uint8_t* data = icon + wimp::kIconData;
  *sprite = SpriteRef{};
  name[0] = '\0';
  *pair = false;
  sprite->area = default_area;
  if ((flags & wimp::kIconIndirected) && (flags & wimp::kIconSprite) && !(flags & wimp::kIconText)) {
    size_t room = 0;
    const char* first = addr32_resolve(get_le32(data), &room);
    if (!first) return false;
    size_t area_room = 0;
    const uint32_t area_word = get_le32(data + 4);
    // An area word of 1 keeps the default area.
    if (area_word != 1) sprite->area = reinterpret_cast<const uint8_t*>(addr32_resolve(area_word, &area_room));
    if (get_le32(data + 8) == 0) {  // the word addresses a sprite
      sprite->area = nullptr;
      sprite->sprite = reinterpret_cast<const uint8_t*>(first);
      sprite->room = room;
      return true;
    }
    copy_name(first, std::min<size_t>(room, get_le32(data + 8)), name);
  } else if (flags & wimp::kIconIndirected) {
    size_t n = 0;
    const char* s = icon_validation_command(flags, data, 's', &n);
    if (!s) return false;
    copy_name(s, n, name);
  } else {
    size_t n = 0;
    while (n < 12 && data[n]) ++n;
    copy_name(reinterpret_cast<const char*>(data), n, name);
  }
  *pair = pick_of_pair(name, flags & wimp::kIconSelected);
  // The reference points into the caller's buffer, so it is good only as long as that buffer.
  sprite->name = name;
  // An empty half, as in "off," when selected, counts as no sprite.
  return name[0] != '\0';
}

// The record is filled in even when the parent is unknown and an error is returned.
Err iconctrl_attach(SpriteControl* c, const uint8_t* sprite_area, const uint8_t* icon, int32_t id,
                    WindowHandle parent) {
  *c = SpriteControl{sprite_area, icon, id, parent};
  return window_lookup(parent) ? Err() : err_make(1, "BadHandle");
}

Err iconctrl_draw(const SpriteControl* c, int action, const int32_t box[4]) {
  char name[kSpriteNameRoom];
  SpriteRef sprite;
  bool pair = false;
  if (!c->icon || !iconctrl_sprite(c->icon, c->sprite_area, &sprite, name, &pair)) return Err();
  // Selecting an icon with a single name does not change its picture, so only a pair is drawn
  // again.
  if (action != kDrawEntire && !(action == kDrawSelect && pair)) return Err();
  return render().sprite_plot_scaled(sprite, box[0], box[1], false);
}
