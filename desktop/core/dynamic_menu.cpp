/*
 * Builds menus as single memory blocks in two passes over the same calls. With `build` 0 the calls
 * only add up sizes; with `build` set menu_begin allocates from those sizes and the item calls
 * fill in the header, the items and, after them, the long texts. Each block is registered as an
 * addr32 region, so that 32-bit words inside it can refer to texts and submenus. Child menus hang
 * on their parent's list and are matched to items by index, which lets them be reused when the
 * menu is built again. The dotted-name calls group names into submenus on top of this.
 */
#include "desktop/core/dynamic_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "desktop/core/menus.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "platform/popup_menu.h"

namespace {

using namespace menublock;

constexpr size_t kLongText = 12;  // texts this long or longer are indirected here
// The only icon flags of the caller that menu_add_item lets into the block.
constexpr uint32_t kKeptIconFlags = (1u << 21) | (1u << 22);

void free_block(DynamicMenu* m) {
  if (!m->block) return;
  // The word is made from the block and its region, so it is taken before either goes. `needed` is
  // left alone because menu_begin still uses it after freeing.
  menu_forget_block(menu_block_word(m));
  addr32_region_remove(m->region);
  std::free(m->block);
  m->block = nullptr;
  m->region = 0;
  m->capacity = 0;
}

uint8_t* item_at(DynamicMenu* m, int32_t index) {
  if (!m->block || index < 0) return nullptr;
  const size_t at = kHeaderSize + kItemSize * static_cast<size_t>(index);
  // Items end at `needed`; long texts lie beyond it and must not be taken for items.
  if (at + kItemSize > m->needed || at + kItemSize > m->capacity) return nullptr;
  return m->block + at;
}

void unlink_child(DynamicMenu* parent, DynamicMenu* child) {
  for (DynamicMenu** link = &parent->first_child; *link; link = &(*link)->next_sibling) {
    if (*link == child) {
      *link = child->next_sibling;
      child->next_sibling = nullptr;
      return;
    }
  }
}

// "Group.Member": the group, and the member (the default member without a
// dot).  `dotted` says whether there was one.
void split(const char* name, const char* default_member, std::string* group, std::string* member, bool* dotted) {
  // The first dot divides: "A.B.C" gives group A and member B.C.
  const char* dot = std::strchr(name, '.');
  *dotted = dot != nullptr;
  if (dot) {
    group->assign(name, static_cast<size_t>(dot - name));
    member->assign(dot + 1);
  } else {
    group->assign(name);
    member->assign(default_member ? default_member : "");
  }
}

}  // namespace

Err menu_new(DynamicMenu** out) {
  *out = new (std::nothrow) DynamicMenu;
  return *out ? Err() : err_make(1, "flex2");
}

// Hands `pending` back unchanged, also for a null menu. The parent's item is cleared only if it
// still refers to this block, and that has to be compared before the block is freed.
Err menu_delete(DynamicMenu* m, Err pending) {
  if (!m) return pending;
  if (m->parent) {
    if (uint8_t* item = item_at(m->parent, m->parent_index); item && m->block &&
                                                             get_le32(item + kItemSubmenu) == menu_block_word(m))
      put_le32(item + kItemSubmenu, 0);
    unlink_child(m->parent, m);
  }
  while (DynamicMenu* child = m->first_child) {
    m->first_child = child->next_sibling;
    // Already off the list and now without a parent, so the recursive call leaves this menu alone.
    child->parent = nullptr;
    pending = menu_delete(child, pending);
  }
  free_block(m);
  delete m;
  return pending;
}

Err menu_begin(DynamicMenu* m, const char* title, int build) {
  m->next_item = kHeaderSize;
  m->last_item = -1;
  if (!build) {
    m->needed = kHeaderSize;
    m->long_texts = 0;
    // Marks the children as unclaimed; menu_submenu gives them out again during this pass, and the
    // build pass deletes those still at -1.
    for (DynamicMenu* c = m->first_child; c; c = c->next_sibling) c->parent_index = -1;
    return Err();
  }
  // Children this pass did not ask for go.
  for (DynamicMenu* c = m->first_child; c;) {
    DynamicMenu* next = c->next_sibling;
    if (c->parent_index < 0) menu_delete(c, Err()).ignore();
    c = next;
  }
  // One 20-character text among three items needs the header, three items and 21 bytes. The 256
  // spare bytes let a menu that grows a little keep its block.
  const size_t wanted = m->needed + m->long_texts;
  if (m->capacity < wanted) {
    free_block(m);
    const size_t size = wanted + 256;
    auto* block = static_cast<uint8_t*>(std::calloc(1, size));
    if (!block) return err_make(1, "flex2");
    uint32_t region;
    if (Err e = addr32_region_add(block, size, &region)) {
      std::free(block);
      return e;
    }
    m->block = block;
    m->region = region;
    m->capacity = size;
  }
  std::memset(m->block, 0, m->capacity);
  const size_t title_length = std::min(std::strlen(title ? title : ""), size_t{12});
  std::memcpy(m->block + kTitle, title ? title : "", title_length);
  const uint8_t colours[4] = {7, 2, 7, 0};
  std::memcpy(m->block + kColours, colours, 4);
  // A title of 5 characters gives (5 - 2) * 16 + 12 = 60. An empty one gives -20, so the width is
  // later compared as a signed number.
  put_le32(m->block + kWidth, static_cast<uint32_t>((static_cast<int32_t>(title_length) - 2) * 16 + 12));
  put_le32(m->block + kHeight, static_cast<uint32_t>(2 * window_system_menu_bar_height()));
  put_le32(m->block + kGap, 0);
  m->text_at = m->needed;
  // The block may be a new one, so the parent's item is linked again. That item must already be
  // added in this pass, since adding it clears the link.
  if (m->parent)
    if (uint8_t* item = item_at(m->parent, m->parent_index)) put_le32(item + kItemSubmenu, menu_block_word(m));
  return Err();
}

Err menu_add_item(DynamicMenu* m, const char* text, uint32_t item_flags, uint32_t icon_flags, int build) {
  ++m->last_item;
  const size_t length = std::strlen(text ? text : "");
  if (!build) {
    m->needed += kItemSize;
    if (length >= kLongText) m->long_texts += length + 1;
    return Err();
  }
  // A build pass that asks for more than it measured gets no more items.
  if (!m->block || m->next_item + kItemSize > m->needed) return Err();
  // The end mark moves on to the new item, so the block is properly ended after each call.
  if (m->next_item > kHeaderSize) {
    uint8_t* previous = m->block + m->next_item - kItemSize;
    put_le32(previous + kItemFlags, get_le32(previous + kItemFlags) & ~kLast);
  }
  uint8_t* item = m->block + m->next_item;
  m->next_item += kItemSize;
  put_le32(item + kItemFlags, item_flags | kLast);
  put_le32(item + kItemSubmenu, 0);
  uint32_t flags = (icon_flags & kKeptIconFlags) | kTextIcon;
  // 11 characters fit in the item with a zero after them; 12 or more go to the text area. If there
  // is no room left there, the first 12 bytes are kept in the item.
  if (length >= kLongText && m->text_at + length + 1 <= m->capacity) {
    std::memcpy(m->block + m->text_at, text, length + 1);
    put_le32(item + kItemData, addr32_make(m->region, m->text_at));
    put_le32(item + kItemData + 4, 0);
    put_le32(item + kItemData + 8, static_cast<uint32_t>(length + 1));
    m->text_at += length + 1;
    flags |= kIconIndirected;
  } else {
    std::memcpy(item + kItemData, text ? text : "", std::min(length, size_t{12}));
  }
  put_le32(item + kItemIconFlags, flags);
  const int32_t width = 16 * static_cast<int32_t>(length) + 12;
  if (width > get_le32s(m->block + kWidth)) put_le32(m->block + kWidth, static_cast<uint32_t>(width));
  return Err();
}

Err menu_submenu(DynamicMenu* m, int32_t item, int build, DynamicMenu** child) {
  const int32_t index = item < 0 ? m->last_item : item;
  // Measuring takes the first unclaimed child and gives it the item's index; building looks for
  // that index. With items 0 and 3 asking in turn, two old children become 0 and 3 and are found
  // again as such.
  const int32_t wanted = build ? index : -1;
  DynamicMenu* found = nullptr;
  DynamicMenu** end = &m->first_child;
  for (DynamicMenu* c = m->first_child; c; c = c->next_sibling) {
    if (!found && c->parent_index == wanted) found = c;
    end = &c->next_sibling;
  }
  if (!found) {
    QB_TRY(menu_new(&found));
    found->parent = m;
    *end = found;
  }
  found->parent_index = index;
  *child = found;
  return Err();
}

uint8_t* menu_block_or_null(const DynamicMenu* m) {
  // Null as well throughout the measuring pass, where next_item stays at the header.
  return m && m->block && m->next_item > kHeaderSize ? m->block : nullptr;
}

uint32_t menu_block_word(const DynamicMenu* m) { return m && m->block ? addr32_make(m->region, 0) : 0; }

// Needed before each pass: otherwise the buffer still holds the last group, and a menu with a
// single group would get no top-level item when built. The names are kept as pointers and must
// last through the pass.
void menu_dotted_init(DynamicMenu* m, const char* default_member, char* group_buffer, size_t group_size,
                      const char* current_name) {
  m->default_member = default_member;
  m->group_buffer = group_buffer;
  m->group_size = group_size;
  if (group_buffer && group_size > 0) group_buffer[0] = '\0';
  m->current_name = current_name;
  m->group_submenu = nullptr;
  m->group_tick = m->pending = m->pending_tick = 0;
}

// Only the latest group is remembered, so names of one group must follow each other, and the group
// buffer must hold the longest group name. "Draw" adds a plain item; a following "Draw.Big" gives
// it a submenu with the default member first, then Big.
Err menu_add_dotted_name(DynamicMenu* m, const char* name, int build) {
  std::string current_group, current_member;
  bool current_dotted = false;
  if (m->current_name) split(m->current_name, m->default_member, &current_group, &current_member, &current_dotted);
  std::string group, member;
  bool dotted;
  split(name, m->default_member, &group, &member, &dotted);
  const std::string buffer(m->group_buffer ? m->group_buffer : "");
  if (group != buffer) {
    // A new group: its top-level item.
    if (m->group_buffer && m->group_size > 0) {
      const size_t n = std::min(group.size(), m->group_size - 1);
      std::memcpy(m->group_buffer, group.data(), n);
      m->group_buffer[n] = '\0';
    }
    m->group_tick = m->current_name && group == current_group;
    m->group_submenu = nullptr;
    QB_TRY(menu_add_item(m, group.c_str(), m->group_tick ? kTicked : 0, 0, build));
    if (!dotted) {
      // Its plain entry: a submenu only if a member follows.
      m->pending = 1;
      // The default entry is ticked only when the current name is the plain group name; for
      // "Draw.Big" the tick goes to Draw and Big.
      m->pending_tick = m->group_tick && !current_dotted;
      return Err();
    }
    m->pending = 0;
    QB_TRY(menu_submenu(m, -1, build, &m->group_submenu));
    QB_TRY(menu_begin(m->group_submenu, group.c_str(), build));
  }
  if (m->pending) {
    m->pending = 0;
    QB_TRY(menu_submenu(m, -1, build, &m->group_submenu));
    QB_TRY(menu_begin(m->group_submenu, group.c_str(), build));
    QB_TRY(menu_add_item(m->group_submenu, m->default_member ? m->default_member : "", m->pending_tick ? kTicked : 0,
                         0, build));
  }
  if (!dotted || !m->group_submenu) return Err();
  const bool tick = m->group_tick && member == current_member;
  return menu_add_item(m->group_submenu, member.c_str(), tick ? kTicked : 0, 0, build);
}

void menu_dotted_selection(const DynamicMenu* m, const int32_t* selection, const char* default_member, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  const uint8_t* block = menu_block_or_null(m);
  if (!block || !selection || selection[0] < 0) return;
  const size_t count = item_count(block, m->capacity);
  if (static_cast<size_t>(selection[0]) >= count) return;
  const uint8_t* item = block + kHeaderSize + kItemSize * static_cast<size_t>(selection[0]);
  std::string name = menu_item_text(get_le32(item + kItemIconFlags), item + kItemData);
  size_t room = 0;
  if (const uint8_t* sub = at(get_le32(item + kItemSubmenu), &room)) {
    // Choosing the group item itself counts as choosing its first member. If that is the default
    // member, the result is the plain group name.
    const int32_t index = selection[1] < 0 ? 0 : selection[1];
    if (static_cast<size_t>(index) < item_count(sub, room)) {
      const uint8_t* member = sub + kHeaderSize + kItemSize * static_cast<size_t>(index);
      const std::string text = menu_item_text(get_le32(member + kItemIconFlags), member + kItemData);
      if (!default_member || text != default_member) name += "." + text;
    }
  }
  const size_t n = std::min(name.size(), out_size - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

// The result lies in a static buffer that a later call overwrites, so callers copy it first.
const char* menu_item_text(uint32_t icon_flags, const uint8_t* data) {
  static char copy[13];
  if (icon_flags & kIconIndirected) {
    // Bounded by the buffer length and the text's region.
    static std::string text;
    size_t room = 0;
    const char* p = addr32_resolve(get_le32(data), &room);
    const uint32_t length = get_le32(data + 8);
    // The stored length can only shorten the limit set by the region; 0 leaves the region's own.
    if (length > 0 && length < room) room = length;
    text.clear();
    for (size_t i = 0; p && i < room && static_cast<unsigned char>(p[i]) >= 32; ++i) text.push_back(p[i]);
    return text.c_str();
  }
  size_t n = 0;
  while (n < 12 && data[n] >= 32) ++n;
  std::memcpy(copy, data, n);
  copy[n] = '\0';
  return copy;
}
