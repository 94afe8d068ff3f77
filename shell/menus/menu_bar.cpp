/*
 * Turns menu text into a tree of BarItems, fills in the submenus and lists that come from emulated
 * menu blocks, and leads a chosen id back to its entry and path. menubar_parse gives the fixed
 * commands their ids; menubar_expand replaces placeholders, numbers the new items from
 * ranges->next_id and notes where each entry's ids begin. menubar_id_to_entry searches those notes
 * and lets walk_to count through the block again. add_block_items and walk_to must therefore agree
 * on which items use up an id, and in what order.
 */
#include "shell/menus/menu_bar.h"

#include <cstdlib>

#include "desktop/core/menus.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "shell/commands/app_commands.h"
#include "shell/menus/command_names.h"
#include "shell/app/resource_text.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// An item's id: a number, or a command name for 800 + its entry; 0 when
// it is neither.
int32_t id_of(const std::string& w) {
  if (w.empty()) return 0;
  // A word that starts with a digit is never tried as a name. Base 0 lets "0x320" and "800" mean
  // the same id; trailing letters, zero and values from 0x10000 up give 0, which menubar_parse
  // takes as an error.
  if (w[0] >= '0' && w[0] <= '9') {
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 0);
    return (*end == '\0' && v > 0 && v < 0x10000) ? static_cast<int32_t>(v) : 0;
  }
  const int entry = command_name_find(w.c_str());
  return entry >= 0 ? kFirstMenuCommand + entry : 0;
}

// Emulated texts are shown as they are: "&" is no access key there.
std::string plain_text(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    // A doubled "&" is displayed as a single one, so "R&D" has to be handed on as "R&&D".
    if (*p == '&') s += '&';
    s += *p;
  }
  return s;
}

// Builds the items of an emulated block into `out`; `count` is the number
// of items standing in the current column, and counts on.  Inline lists
// count their separators too and grey everything when `shade_all`.
bool add_block_items(uint32_t word, int32_t* next_id, int limit, bool in_place, bool shade_all, int* count,
                     std::vector<BarItem>* out, size_t* at) {
  size_t room = 0;
  const uint8_t* block = menublock::at(word, &room);
  if (!block) return false;
  const size_t n = menublock::item_count(block, room);
  auto put = [&](BarItem item) {
    // The test comes before the item is counted, so a column holds limit + 1 items: with a limit
    // of 3 the fifth item gets the break and the count goes on from 1.
    if (*count > limit) {
      item.column_break = true;
      *count = 0;
    }
    ++*count;
    // Inserting at *at and moving it on keeps the list in order and in front of whatever followed
    // the placeholder.
    out->insert(out->begin() + static_cast<std::ptrdiff_t>(*at), std::move(item));
    ++*at;
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* it = block + menublock::kHeaderSize + menublock::kItemSize * i;
    const uint32_t flags = get_le32(it + menublock::kItemFlags);
    const uint32_t submenu = get_le32(it + menublock::kItemSubmenu);
    const uint32_t icon_flags = get_le32(it + menublock::kItemIconFlags);
    BarItem item;
    item.text = plain_text(menublock::item_text(it));
    item.ticked = (flags & menublock::kTicked) != 0;
    item.shaded = shade_all || (icon_flags & menublock::kIconShaded) != 0;
    if (menublock::kind_of(submenu) == menublock::Submenu::kBlock) {
      item.popup = true;
      // A nested pop-up starts in a fresh column of its own, so it gets its own count and position
      // but shares next_id.
      int inner = 0;
      size_t inner_at = 0;
      // The 2 gives back what menubar_expand takes off the limit for a spliced list; a pop-up
      // inside it has the full column height.
      if (!add_block_items(submenu, next_id, limit + (in_place ? 2 : 0), false, false, &inner, &item.items, &inner_at))
        return false;
    } else {
      // Only items that open no block use up an id, and nested ones are numbered before the items
      // after their pop-up. walk_to depends on exactly this order.
      item.id = (*next_id)++;
    }
    put(std::move(item));
    if (flags & menublock::kSeparator) {
      BarItem line;
      line.separator = true;
      if (in_place) {
        put(std::move(line));
      } else {
        out->insert(out->begin() + static_cast<std::ptrdiff_t>(*at), std::move(line));
        ++*at;
      }
    }
  }
  return true;
}

// Walks a dynamic block in item order, counting the items without a
// submenu block, until `*left` is used up; the path gets an index per level.
bool walk_to(uint32_t word, int32_t* left, std::vector<int32_t>* path) {
  size_t room = 0;
  const uint8_t* block = menublock::at(word, &room);
  if (!block) return false;
  const size_t n = menublock::item_count(block, room);
  // Take a block of A, a submenu B holding C and D, and then E: the ids go to A, C, D, E in turn.
  // With *left 2 the walk passes A and C and stops at D, with the path 1, 1.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* it = block + menublock::kHeaderSize + menublock::kItemSize * i;
    const uint32_t submenu = get_le32(it + menublock::kItemSubmenu);
    path->push_back(static_cast<int32_t>(i));
    if (menublock::kind_of(submenu) == menublock::Submenu::kBlock) {
      if (walk_to(submenu, left, path)) return true;
    } else if ((*left)-- == 0) {
      return true;
    }
    // The item was not the one sought, so its index makes room for the next one on this level.
    path->pop_back();
  }
  return false;
}

}  // namespace

bool menubar_parse(const std::string& text, BarMenu* out) {
  out->items.clear();
  // These point into vectors that could move their items when they grow. It holds because only the
  // innermost open menu is added to, and a new pop-up on the bar replaces the whole stack.
  std::vector<std::vector<BarItem>*> open;  // the bar's pop-up, then nested ones
  for (const std::string& line : resource_text_lines(text)) {
    const auto w = resource_words(line);
    if (w[0] == "popup" && w.size() == 2) {
      BarItem p;
      p.text = w[1];
      p.popup = true;
      out->items.push_back(p);
      open.assign(1, &out->items.back().items);
      continue;
    }
    if (open.empty()) return false;
    std::vector<BarItem>* menu = open.back();
    BarItem item;
    if (w[0] == "submenu" && w.size() == 2) {
      item.text = w[1];
      item.popup = true;
      menu->push_back(item);
      open.push_back(&menu->back().items);
    } else if (w[0] == "end" && w.size() == 1 && open.size() > 1) {
      open.pop_back();
    } else if (w[0] == "item" && w.size() == 3) {
      item.text = w[1];
      item.id = id_of(w[2]);
      // One unknown command name fails the whole menu; out then keeps the items read so far.
      if (item.id == 0) return false;
      menu->push_back(item);
    } else if (w[0] == "separator" && w.size() == 1) {
      item.separator = true;
      menu->push_back(item);
    } else if (w[0] == "recent" && w.size() == 1) {
      item.recent = true;
      menu->push_back(item);
    } else {
      return false;
    }
  }
  // One level is left after a finished pop-up and none when there were no lines; more means a
  // submenu without its "end".
  return open.size() <= 1;
}

bool menubar_load(int32_t resource, BarMenu* out) {
  const std::string name = "ShellMenu" + std::to_string(resource);
  ResourceBytes r;
  const uint8_t* file = nullptr;
  size_t size = 0;
  // A resource of that name comes first. Without one, a number from kFirstMenuCommand on stands
  // for a menu entry, and the bar is built from that entry's menu.
  if (!resource_find(name.c_str(), &r)) {
    const int32_t entry = resource - kFirstMenuCommand;
    return entry >= 0 && entry < kCommandNameCount && menubar_from_menus(entry, out);
  }
  if (resource_file(name.c_str(), r, &file, &size)) return false;
  out->resource = resource;
  return menubar_parse(std::string(reinterpret_cast<const char*>(file), size), out);
}

int menubar_column_limit(int32_t screen_height, int32_t line_height) {
  if (screen_height <= 0) screen_height = 480;
  if (line_height <= 0) line_height = 1;
  // A height of 480 with lines of 20 gives 24 - 2 = 22. The replacements above also keep the
  // division from being by zero.
  return screen_height / line_height - 2;
}

void menubar_reset_ranges(MenuBarRanges* ranges, int32_t base) {
  ranges->base = base;
  ranges->ranges.clear();
}

// Returns 1 when a block could not be read and 0 on success. After a failure the items may be
// partly expanded.
int menubar_expand(std::vector<BarItem>* items, int32_t first, int32_t last, MenuBarRanges* ranges,
                   int column_limit) {
  size_t i = 0;
  while (i < items->size()) {
    BarItem& item = (*items)[i];
    if (item.popup) {
      if (menubar_expand(&item.items, first, last, ranges, column_limit)) return 1;
      ++i;
      continue;
    }
    if (item.separator || item.recent || item.id < first || item.id > last) {
      ++i;
      continue;
    }
    const int32_t entry = item.id - first;
    int spliced = 0, shaded = 0;
    const uint32_t target = menu_get_target(entry, &spliced, &shaded);
    const int kind = menu_kind(entry);
    // Noted before the items are numbered, as next_id has moved on by the time the range is
    // stored.
    const int32_t start = ranges->next_id;
    if (kind == kMenuSubmenu && target != 0) {
      std::vector<BarItem> sub;
      if (!menubar_popup_from_block(target, &ranges->next_id, column_limit, &sub)) return 1;
      item.popup = true;
      item.id = 0;
      // The new pop-up is not entered again, since i moves past it; the expansion goes one
      // placeholder deep.
      item.items = std::move(sub);
      ++i;
    } else if (kind == kMenuSpliced) {
      // The column goes on from the items above the placeholder.
      int count = 0;
      // An item with a break is the first of its column: for three items with a break on the
      // second, the count runs 1, 1, 2.
      for (size_t k = 0; k < i; ++k) count = (*items)[k].column_break ? 1 : count + 1;
      // From here item no longer refers to the placeholder, which is why its entry was copied
      // first. With a target of 0 the placeholder just goes, and its range holds no ids.
      items->erase(items->begin() + static_cast<std::ptrdiff_t>(i));
      size_t at = i;
      if (target != 0 &&
          !add_block_items(target, &ranges->next_id, column_limit - 2, true, false, &count, items, &at))
        return 1;
      // The list's items follow the placeholder's shading when the menu
      // opens (a selection made since the bar was built unshades them).
      for (size_t k = i; k < at; ++k) {
        BarItem& spliced_item = (*items)[k];
        if (spliced_item.separator) continue;
        // The item's own shading is kept apart, so that the entry's shading can be combined with
        // it afresh later.
        spliced_item.own_shaded = spliced_item.shaded;
        spliced_item.shaded = spliced_item.shaded || shaded != 0;
        spliced_item.shaded_by = entry;
      }
      i = at;  // on after the items inserted
    } else {
      ++i;
      continue;
    }
    // next_id only grows here, so ranges are added in rising order and each one ends where the
    // next begins.
    ranges->ranges.emplace_back(entry, start);
  }
  while (!items->empty() && items->back().separator) items->pop_back();
  return 0;
}

void menubar_take_flags(std::vector<BarItem>* items, int32_t first, int32_t last) {
  for (BarItem& item : *items) {
    if (item.popup) {
      // A pop-up's own tick and shade are left alone, as are those of items with ids outside first
      // to last.
      menubar_take_flags(&item.items, first, last);
    } else if (!item.separator && !item.recent && item.id >= first && item.id <= last) {
      int tick = 0, shade = 0;
      menu_getflags(item.id - first, &tick, &shade);
      item.ticked = tick != 0;
      item.shaded = shade != 0;
    }
  }
}

bool menubar_popup_from_block(uint32_t block, int32_t* next_id, int column_limit, std::vector<BarItem>* out) {
  out->clear();
  int count = 0;
  size_t at = 0;
  // The block is a whole pop-up here and not an inline list, so its separators do not count
  // towards the column.
  return add_block_items(block, next_id, column_limit, false, false, &count, out, &at);
}

int32_t menubar_id_to_entry(const MenuBarRanges& ranges, int32_t id, int32_t* path, size_t max) {
  // An empty path, -1 then -2, is what the caller finds whenever no path can be given.
  if (max >= 2) path[0] = -1, path[1] = -2;
  for (size_t r = 0; r < ranges.ranges.size(); ++r) {
    const int32_t begin = ranges.ranges[r].second;
    // With entry 40 starting at 5000 and entry 52 at 5003, ids 5000 to 5002 belong to 40; the last
    // range ends at next_id.
    const int32_t end = r + 1 < ranges.ranges.size() ? ranges.ranges[r + 1].second : ranges.next_id;
    if (id < begin || id >= end) continue;
    const int32_t entry = ranges.ranges[r].first;
    int spliced = 0, shaded = 0;
    // The block is fetched again and not remembered, so the path is right only while it has the
    // same items in the same order as when the bar was expanded.
    const uint32_t target = menu_get_target(entry, &spliced, &shaded);
    int32_t left = id - begin;
    std::vector<int32_t> steps;
    // The 2 is for the end marks. If the path does not fit, the entry is still returned, with the
    // path left empty.
    if (target && walk_to(target, &left, &steps) && steps.size() + 2 <= max) {
      for (size_t k = 0; k < steps.size(); ++k) path[k] = steps[k];
      path[steps.size()] = -1;
      path[steps.size() + 1] = -2;
    }
    return entry;
  }
  return -1;
}

}  // namespace qb::shell
