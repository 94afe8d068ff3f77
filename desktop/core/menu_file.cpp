// The menu description file, the menu entry table and the building of the
// menus from them (desktop/core/menus.h).
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "desktop/core/menus.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/window.h"
#include "host/base/addr32.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"

namespace {

using namespace menublock;

constexpr size_t kLineMax = 255;
constexpr size_t kInlineMax = 12;  // texts longer than this are indirected

// One row per name, at the name's index in the list given to the load. The kind decides how the
// target is read: an index into the records for kMenuOfFile, a 32-bit word for a submenu, splice,
// dialogue or writable, and unused for a plain item.
struct MenuEntry {
  uint8_t flags = 0;  // bit 0 tick, bit 1 shade
  uint8_t kind = kMenuPlain;
  uint32_t target = 0;
};

// One menu of the file.
struct MenuRecord {
  int32_t heading = -1;     // the entry whose heading line made it
  // An offset and not a pointer, so that it serves both the live area and its pristine copy.
  size_t parsed = 0;        // offset of its block in the parsed area
  bool has_items = false;   // without items it shows no block
  std::vector<int32_t> entries;  // the entry of each item
  uint8_t* built = nullptr;  // the block with spliced items, when it needs one
  size_t capacity = 0;
  uint32_t built_region = 0;
};

// The records, rows and texts refer to each other by index, offset or region word. The area and
// texts must not be resized once their regions are registered, since the regions hold the
// addresses of the vectors' storage.
struct Menus {
  std::vector<MenuEntry> table;
  std::vector<MenuRecord> records;
  std::vector<uint8_t> area;      // every parsed block
  // Refreshing starts each item from this copy, because a writable entry overwrites the item's
  // text in the live area and a later change of kind must bring the file's text back.
  std::vector<uint8_t> pristine;  // the parsed area as the file made it
  std::vector<char> texts;        // the long texts
  uint32_t area_region = 0, texts_region = 0;
  int32_t last_prepared = -1;
};
Menus g;

bool valid_entry(int32_t e) { return e >= 0 && static_cast<size_t>(e) < g.table.size(); }

// The region goes before the memory, so that no word resolves to a freed block. Does nothing when
// there is no built block.
void free_built(MenuRecord& r) {
  if (!r.built) return;
  addr32_region_remove(r.built_region);
  std::free(r.built);
  r.built = nullptr;
  r.capacity = 0;
  r.built_region = 0;
}

// The built block wins over the parsed one. A heading without items gives 0, so an entry that
// leads to it shows no submenu. The word changes when a block is built or freed, so take it after
// the sizing pass.
uint32_t record_block_word(const MenuRecord& r) {
  if (r.built) return addr32_make(r.built_region, 0);
  if (!r.has_items) return 0;
  return addr32_make(g.area_region, r.parsed);
}

// --- Parsing -----------------------------------------------------------------

struct Pass {
  bool building = false;
  const char* const* names = nullptr;
  // Counted while measuring, the limits while building.
  size_t headings = 0, items = 0, text_bytes = 0;
  // Building.
  size_t area_at = 0, text_at = 0, records_made = 0, items_made = 0;
  MenuRecord* menu = nullptr;  // the current menu
  size_t menu_items = 0;
};

// The lengths are compared first because the identifier is a slice of a line with no terminator.
// Of two equal names the first index wins. The list must end with a null pointer.
int32_t find_name(const char* const* names, const char* id, size_t n) {
  for (int32_t i = 0; names[i]; ++i)
    if (std::strlen(names[i]) == n && std::memcmp(names[i], id, n) == 0) return i;
  return -1;
}

uint8_t* item_of(MenuRecord* m, size_t i) {
  return g.area.data() + m->parsed + kHeaderSize + kItemSize * i;
}

// Closes the current menu: its last item gets the end mark and loses a separator, as nothing
// follows it. Called at each new heading and once at the end of the text, or the final menu would
// stay without its end mark.
void finish_menu(Pass* p) {
  if (!p->building || !p->menu) return;
  if (p->menu_items > 0) {
    uint8_t* last = item_of(p->menu, p->menu_items - 1);
    put_le32(last + kItemFlags, (get_le32(last + kItemFlags) | kLast) & ~kSeparator);
    p->menu->has_items = true;
  }
  p->menu = nullptr;
  p->menu_items = 0;
}

void grow_width(uint8_t* block, int32_t width) {
  if (width > get_le32s(block + kWidth)) put_le32(block + kWidth, static_cast<uint32_t>(width));
}

// Each heading makes a new record, and its items follow its header directly in the area until the
// next heading. A name that heads two menus ends up pointing at the later one.
Err start_menu(Pass* p, int32_t entry, const char* title, size_t title_length) {
  if (!p->building) {
    ++p->headings;
    return Err();
  }
  finish_menu(p);
  if (p->records_made >= p->headings)
    return err_make(1, "MenuErr3", static_cast<int>(p->headings));  // more than measured
  MenuRecord& r = g.records[p->records_made++];
  r.heading = entry;
  r.parsed = p->area_at;
  p->area_at += kHeaderSize;
  uint8_t* block = g.area.data() + r.parsed;
  // A title is cut to 12 characters, the inline size, while longer item texts go to the text
  // store.
  const size_t kept = std::min(title_length, kInlineMax);
  std::memcpy(block + kTitle, title, kept);
  const uint8_t colours[4] = {7, 2, 7, 0};
  std::memcpy(block + kColours, colours, 4);
  // Same formula as compute_width: 16 units a character less 20. A title of 4 characters gives 44,
  // and add_item then widens the menu for longer items.
  put_le32(block + kWidth, static_cast<uint32_t>(16 * static_cast<int32_t>(kept) - 20));
  put_le32(block + kHeight, 44);
  put_le32(block + kGap, 0);
  g.table[static_cast<size_t>(entry)].kind = kMenuOfFile;
  g.table[static_cast<size_t>(entry)].target = static_cast<uint32_t>(&r - g.records.data());
  p->menu = &r;
  p->menu_items = 0;
  return Err();
}

Err add_item(Pass* p, int32_t entry, const char* text, size_t length) {
  if (!p->building) {
    ++p->items;
    // The extra byte is the terminator. A text of 12 characters needs none of this room, one of 13
    // takes 14 bytes.
    if (length > kInlineMax) p->text_bytes += length + 1;
    return Err();
  }
  // An item ahead of the first heading has no menu to join and is dropped. It was still counted
  // while measuring, which only leaves spare room in the area.
  if (!p->menu) return Err();
  if (p->items_made >= p->items) return err_make(1, "MenuErr3", static_cast<int>(p->headings));
  ++p->items_made;
  uint8_t* item = g.area.data() + p->area_at;
  p->area_at += kItemSize;
  uint32_t icon_flags = kTextIcon;
  if (length > kInlineMax) {
    char* copy = g.texts.data() + p->text_at;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    // The item holds a region word, not a host pointer, so the texts region must be registered
    // before the building run.
    put_le32(item + kItemData, addr32_make(g.texts_region, p->text_at));
    put_le32(item + kItemData + 4, 0);
    put_le32(item + kItemData + 8, static_cast<uint32_t>(length + 1));
    p->text_at += length + 1;
    icon_flags |= kIconIndirected;
  } else {
    std::memcpy(item + kItemData, text, length);
  }
  put_le32(item + kItemIconFlags, icon_flags);
  p->menu->entries.push_back(entry);
  ++p->menu_items;
  grow_width(g.area.data() + p->menu->parsed, 16 * static_cast<int32_t>(length) + 12);
  return Err();
}

// The line is drawn after the item before it, so the flag goes on the last item made. A separator
// ahead of the first item of a menu has no effect.
void mark_separator(Pass* p) {
  if (!p->building || !p->menu || p->menu_items == 0) return;
  uint8_t* last = item_of(p->menu, p->menu_items - 1);
  put_le32(last + kItemFlags, get_le32(last + kItemFlags) | kSeparator);
}

// A name in the first column starts a menu and an indented one adds an item. "  open : Open file"
// gives the item "open" the text "Open file"; without the colon part the identifier itself is the
// text. The identifier runs to the next space or control character, so a colon must stand apart
// from it.
Err parse_line(Pass* p, const char* line, size_t n) {
  size_t i = 0;
  while (i < n && line[i] == ' ') ++i;
  if (i == n || static_cast<unsigned char>(line[i]) < 32) return Err();  // empty
  if (line[i] == ';' || line[i] == '~') return Err();                 // a comment
  const bool heading = i == 0;
  const size_t id = i;
  while (i < n && static_cast<unsigned char>(line[i]) > 32) ++i;
  const size_t id_length = i - id;
  if (line[id] == '-') {
    mark_separator(p);
    return Err();
  }
  // ":" and at most one space, then the text up to a control character.
  size_t j = i;
  while (j < n && line[j] == ' ') ++j;
  const char* text = line + id;
  size_t text_length = id_length;
  if (j < n && line[j] == ':') {
    ++j;
    if (j < n && line[j] == ' ') ++j;
    text = line + j;
    text_length = 0;
    while (j + text_length < n && static_cast<unsigned char>(line[j + text_length]) >= 32) ++text_length;
  }
  const int32_t entry = find_name(p->names, line + id, id_length);
  if (entry < 0) return err_make(1, "MenuErr2", std::string(line + id, id_length).c_str());
  return heading ? start_menu(p, entry, text, text_length) : add_item(p, entry, text, text_length);
}

Err parse_pass(Pass* p, const char* text, size_t length) {
  size_t at = 0;
  while (at < length) {
    size_t n = 0;
    while (n < kLineMax && at + n < length && text[at + n] != '\n' && text[at + n] != '\0') ++n;
    // The first bad line ends the pass. An unknown name is thus reported in the measuring run,
    // before the storage is allocated.
    QB_TRY(parse_line(p, text + at, n));
    at += n;
    if (at < length && text[at] == '\0') break;  // the text ends here
    if (at < length && text[at] == '\n') ++at;
  }
  finish_menu(p);
  return Err();
}

template <class T>
Err sized(std::vector<T>& v, size_t n) {
  try {
    v.assign(n, T());
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  return Err();
}

// Measure, allocate, register, then fill. On an error it leaves what it has made so far in g, and
// menus_load_text clears that up. Nothing keeps a pointer into the text or the names afterwards.
Err build(const char* text, size_t length, const char* const* names) {
  Pass p;
  p.names = names;
  QB_TRY(parse_pass(&p, text, length));
  size_t name_count = 0;
  while (names[name_count]) ++name_count;
  QB_TRY(sized(g.table, name_count));
  QB_TRY(sized(g.records, p.headings));
  QB_TRY(sized(g.area, kHeaderSize * p.headings + kItemSize * p.items));
  QB_TRY(sized(g.texts, p.text_bytes));
  if (!g.area.empty()) QB_TRY(addr32_region_add(g.area.data(), g.area.size(), &g.area_region));
  if (!g.texts.empty()) QB_TRY(addr32_region_add(g.texts.data(), g.texts.size(), &g.texts_region));
  p.building = true;
  QB_TRY(parse_pass(&p, text, length));
  try {
    // Taken after the whole building run, so that the copy includes the separators and end marks,
    // and before the first refresh changes the area.
    g.pristine = g.area;
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  return Err();
}

// --- Building the menus from the table --------------------------------------

// The items of the block a kind 3 entry splices in (none for 0 or a block
// that cannot be read).
const uint8_t* spliced_items(uint32_t target, size_t* count) {
  *count = 0;
  size_t room = 0;
  const uint8_t* block = target ? at(target, &room) : nullptr;
  if (!block) return nullptr;
  *count = item_count(block, room);
  return block + kHeaderSize;
}

int32_t text_width_of(const uint8_t* item) {
  return 16 * static_cast<int32_t>(std::strlen(item_text(item))) + 12;
}

// Works on the finished block, since spliced items may be wider than those of the file. With a
// title of 5 characters (60) and a longest text of 10 (172) the width is 172.
void compute_width(uint8_t* block, size_t items) {
  size_t n = 0;
  while (n < kInlineMax && block[kTitle + n] >= 32) ++n;
  int32_t width = (static_cast<int32_t>(n) - 2) * 16 + 12;
  for (size_t i = 0; i < items; ++i)
    width = std::max(width, text_width_of(block + kHeaderSize + kItemSize * i));
  put_le32(block + kWidth, static_cast<uint32_t>(width));
}

// First pass: the size each menu needs, and its built block.
void size_built_block(MenuRecord& r) {
  bool spliced = false;
  size_t items = 0;
  for (int32_t e : r.entries) {
    const MenuEntry& row = g.table[static_cast<size_t>(e)];
    if (row.kind == kMenuSpliced) {
      spliced = true;
      size_t count;
      spliced_items(row.target, &count);
      items += count;
    } else {
      ++items;
    }
  }
  // A menu whose splices left it no item at all shows its parsed block, with
  // the placeholder's own text.
  if (!spliced || items == 0) {
    free_built(r);
    return;
  }
  const size_t size = kHeaderSize + kItemSize * items;
  // A block that is large enough is kept, and with it its word. The 64 spare bytes help here: a
  // need of 500 bytes makes a capacity of 564, which still serves a later need of 560.
  if (r.built && r.capacity >= size) return;
  free_built(r);
  auto* block = static_cast<uint8_t*>(std::calloc(1, size + 64));
  if (!block) return;  // shown without its spliced items
  uint32_t region;
  if (addr32_region_add(block, size + 64, &region)) {
    std::free(block);
    return;
  }
  r.built = block;
  r.capacity = size + 64;
  r.built_region = region;
}

// Second pass: the items from the table.
void fill_menu(MenuRecord& r) {
  uint8_t* parsed = g.area.data() + r.parsed;
  const uint8_t* original = g.pristine.data() + r.parsed;
  uint8_t* out = nullptr;
  size_t written = 0;
  if (r.built) {
    // The header carries the title, colours and height over; the width is worked out again at the
    // end.
    std::memcpy(r.built, parsed, kHeaderSize);
    out = r.built + kHeaderSize;
  }
  // Appends one item to the built block, or does nothing when there is none or it is full. The end
  // mark is removed from each copy, because a spliced block's own last item may land in the
  // middle; the true last one is marked after the loop.
  auto emit = [&](const uint8_t* item) {
    const size_t room = r.capacity - kHeaderSize;
    if (!out || kItemSize * (written + 1) > room) return;
    uint8_t* copy = out + kItemSize * written++;
    std::memcpy(copy, item, kItemSize);
    put_le32(copy + kItemFlags, get_le32(copy + kItemFlags) & ~kLast);
  };
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const MenuEntry& row = g.table[static_cast<size_t>(r.entries[i])];
    uint8_t* item = parsed + kHeaderSize + kItemSize * i;
    const uint8_t* from = original + kHeaderSize + kItemSize * i;
    std::memcpy(item, from, kItemSize);
    // The tick is bit 0 in the row and in the menu flags alike, so it is copied straight across,
    // while the shade goes to the icon flags. A row with flags 3 is both ticked and shaded.
    put_le32(item + kItemFlags, (get_le32(from + kItemFlags) & ~(kTicked | kWritable | kWarning)) | (row.flags & 1));
    put_le32(item + kItemIconFlags, (get_le32(from + kItemIconFlags) & ~kIconShaded) | ((row.flags & 2u) ? kIconShaded : 0));
    uint32_t submenu = 0;
    switch (row.kind) {
      case kMenuSpliced: {
        size_t count;
        const uint8_t* items = spliced_items(row.target, &count);
        for (size_t k = 0; k < count; ++k) {
          emit(items + kItemSize * k);
          if (k + 1 == count && out && written > 0) {
            // The last item spliced in stands where the placeholder stood.
            uint8_t* last = out + kItemSize * (written - 1);
            const uint32_t own = get_le32(last + kItemFlags);
            // The spliced block's own trailing separator gives way to the placeholder's, so the
            // line set in the file still follows the whole group.
            put_le32(last + kItemFlags, (own & ~(kSeparator | kLast)) | (get_le32(item + kItemFlags) & kSeparator));
          }
        }
        // The placeholder itself is not copied, so a splice with no items vanishes from the built
        // block. In the parsed block it keeps its text and has no submenu.
        continue;
      }
      case kMenuOfFile:
        // The record number may come from menu_set_kind1, which takes any value, so it is checked
        // wherever it is used. One out of range gives no submenu.
        if (row.target < g.records.size()) submenu = record_block_word(g.records[row.target]);
        break;
      case kMenuSubmenu:
        submenu = row.target;
        break;
      case kMenuDialogue:
        submenu = row.target;
        put_le32(item + kItemFlags, get_le32(item + kItemFlags) | kWarning);
        break;
      case kMenuWritable: {
        size_t room = 0;
        const char* data = addr32_resolve(row.target, &room);
        // The 12 bytes replace the item's whole data field. If they cannot be read, the item stays
        // an ordinary one with the file's text.
        if (data && room >= 12) {
          std::memcpy(item + kItemData, data, 12);
          put_le32(item + kItemIconFlags, get_le32(item + kItemIconFlags) | kIconIndirected);
          put_le32(item + kItemFlags, get_le32(item + kItemFlags) | kWritable);
        }
        break;
      }
      default:
        break;
    }
    put_le32(item + kItemSubmenu, submenu);
    emit(item);
  }
  if (out && written > 0) {
    uint8_t* last = out + kItemSize * (written - 1);
    put_le32(last + kItemFlags, (get_le32(last + kItemFlags) | kLast) & ~kSeparator);
    compute_width(r.built, written);
  }
}

// All blocks are sized before any is filled, because filling stores the words of other menus'
// blocks as submenus. In a single loop, a menu could store the word of a block that is then freed
// or replaced.
void refresh_all() {
  for (MenuRecord& r : g.records)
    if (r.has_items) size_built_block(r);
  for (MenuRecord& r : g.records)
    if (r.has_items) fill_menu(r);
}

Err illegal(int32_t entry) { return err_make(1, "MenuHnd", static_cast<int>(entry)); }

void free_at_exit() { menus_free_all(); }

}  // namespace

// --- menu blocks ------------------------------------------------------------

namespace menublock {

// Accepts only an aligned word that is not a dialogue record and has at least a whole header
// readable behind it. The room given back counts from the block's start, header included, as
// item_count expects.
uint8_t* at(uint32_t word, size_t* room) {
  if (word == 0 || (word & 3u) != 0 || submenu_record(word)) return nullptr;
  size_t r = 0;
  auto* block = reinterpret_cast<uint8_t*>(addr32_resolve(word, &r));
  if (!block || r < kHeaderSize) return nullptr;
  if (room) *room = r;
  return block;
}

// Counts up to and including the item with the end mark, but only items that lie wholly within the
// room, so a block without the mark cannot lead the count past its memory.
size_t item_count(const uint8_t* block, size_t room) {
  size_t n = 0;
  while (kHeaderSize + kItemSize * (n + 1) <= room) {
    const uint32_t flags = get_le32(block + kHeaderSize + kItemSize * n);
    ++n;
    if (flags & kLast) break;
  }
  return n;
}

// The result lives in a static buffer: use or copy it before the next call. The text stops at the
// first control character.
const char* item_text(const uint8_t* item) {
  static char copy[kInlineMax + 1];
  if (get_le32(item + kItemIconFlags) & kIconIndirected) {
    size_t room = 0;
    const char* text = addr32_resolve(get_le32(item + kItemData), &room);
    const uint32_t length = get_le32(item + kItemData + 8);
    // A length of 0, or one not below the readable room, leaves the room as the limit. An address
    // that does not resolve gives an empty text.
    if (length > 0 && length < room) room = length;
    static std::string long_copy;
    long_copy.clear();
    for (size_t i = 0; text && i < room && static_cast<unsigned char>(text[i]) >= 32; ++i) long_copy.push_back(text[i]);
    return long_copy.c_str();
  }
  size_t n = 0;
  while (n < kInlineMax && item[kItemData + n] >= 32) ++n;
  std::memcpy(copy, item + kItemData, n);
  copy[n] = '\0';
  return copy;
}

// The order matters: a word is tried as a window first, then as a dialogue record, and only then
// read as a menu block.
Submenu kind_of(uint32_t word) {
  if (word == 0 || word == 0xFFFFFFFFu) return Submenu::kNone;
  if (window_lookup(static_cast<WindowHandle>(word))) return Submenu::kWindow;
  if (submenu_record(word)) return Submenu::kDialogue;
  if (at(word, nullptr)) return Submenu::kBlock;
  return Submenu::kNone;
}

}  // namespace menublock

// --- loading ------------------------------------------------------------------

Err menus_load(const char* resource_name, const char* const* names) {
  // The old menus go first, so a resource that is not found leaves no menus at all.
  menus_free_all();
  ResourceBytes resource;
  if (!resource_find(resource_name, &resource)) return err_make(1, "ResLoad", resource_name);
  const uint8_t* file;
  size_t size;
  QB_TRY(resource_file(resource_name, resource, &file, &size));
  return menus_load_text(reinterpret_cast<const char*>(file), size, names);
}

Err menus_load_text(const char* text, size_t length, const char* const* names) {
  menus_free_all();
  if (Err e = build(text, length, names)) {
    menus_free_all();
    return e;
  }
  // Registered once, however often menus are loaded. An exit function registered after g was
  // constructed runs before g is destroyed, so the clean-up still finds its data.
  static const bool registered = (std::atexit(free_at_exit), true);
  (void)registered;
  return Err();
}

// The blocks are forgotten while their regions still exist and before their memory goes. It also
// copes with a half-finished build: a region number of 0 means that none was registered.
void menus_free_all() {
  for (MenuRecord& r : g.records) {
    if (r.has_items) menu_forget_block(addr32_make(g.area_region, r.parsed));
    if (r.built) menu_forget_block(addr32_make(r.built_region, 0));
    free_built(r);
  }
  if (g.area_region) addr32_region_remove(g.area_region);
  if (g.texts_region) addr32_region_remove(g.texts_region);
  g = Menus();
}

int32_t menu_entry_count() { return static_cast<int32_t>(g.table.size()); }

// --- the entry table --------------------------------------------------------

void menu_setflags(int32_t e, int tick, int shade) {
  if (!valid_entry(e)) return;
  MenuEntry& row = g.table[static_cast<size_t>(e)];
  // Only the two low bits are replaced. Menus already filled show the change after the next
  // refresh.
  row.flags = static_cast<uint8_t>((row.flags & ~3u) | (tick ? 1u : 0u) | (shade ? 2u : 0u));
}

void menu_getflags(int32_t e, int* tick, int* shade) {
  const bool ok = valid_entry(e);
  *tick = ok && (g.table[static_cast<size_t>(e)].flags & 1u);
  *shade = ok && (g.table[static_cast<size_t>(e)].flags & 2u);
}

// Copies flags, kind and target together. For a menu of the file both entries then share one
// record, whose heading stays the original entry.
void menu_copy_entry(int32_t to, int32_t from) {
  if (valid_entry(to) && valid_entry(from)) g.table[static_cast<size_t>(to)] = g.table[static_cast<size_t>(from)];
}

namespace {
void set_kind(int32_t e, uint8_t kind, uint32_t target) {
  if (!valid_entry(e)) return;
  g.table[static_cast<size_t>(e)].kind = kind;
  g.table[static_cast<size_t>(e)].target = target;
}
}  // namespace

void menu_set_kind0(int32_t e) { set_kind(e, kMenuPlain, 0); }
void menu_set_kind1(int32_t e, uint32_t record) { set_kind(e, kMenuOfFile, record); }
void menu_set_kind2(int32_t e, uint32_t target) { set_kind(e, kMenuSubmenu, target); }
void menu_set_kind3(int32_t e, uint32_t target) { set_kind(e, kMenuSpliced, target); }
void menu_set_kind4(int32_t e, uint32_t record) { set_kind(e, kMenuDialogue, record); }
void menu_set_kind5(int32_t e, uint32_t data) { set_kind(e, kMenuWritable, data); }

int menu_kind(int32_t e) { return valid_entry(e) ? g.table[static_cast<size_t>(e)].kind : -1; }

int32_t menu_heading(int32_t e) {
  if (!valid_entry(e)) return -1;
  const MenuEntry& row = g.table[static_cast<size_t>(e)];
  if (row.kind != kMenuOfFile || row.target >= g.records.size()) return -1;
  return g.records[row.target].heading;
}

// Gives the target only when it may be a menu block: 0, the all-ones word and windows give 0. The
// spliced and shaded results are set even then.
uint32_t menu_get_target(int32_t e, int* spliced, int* shaded) {
  *spliced = 0;
  *shaded = 0;
  if (!valid_entry(e)) return 0;
  const MenuEntry& row = g.table[static_cast<size_t>(e)];
  *shaded = (row.flags & 2u) != 0;
  if (row.kind != kMenuSubmenu && row.kind != kMenuSpliced) return 0;
  *spliced = row.kind == kMenuSpliced;
  if (row.target == 0 || row.target == 0xFFFFFFFFu || window_lookup(static_cast<WindowHandle>(row.target))) return 0;
  return row.target;
}

uint32_t menu_get_dbox(int32_t e) {
  if (!valid_entry(e) || g.table[static_cast<size_t>(e)].kind != kMenuDialogue) return 0;
  return g.table[static_cast<size_t>(e)].target;
}

// For a menu of the file it looks at the first item and gives the word of that menu's block; for
// an entry asked directly the block is 0. The outputs are untouched when it returns false.
bool menu_find_writable(int32_t e, int32_t* entry_out, uint32_t* block_out, uint32_t* data_out) {
  if (!valid_entry(e)) return false;
  int32_t found = e;
  uint32_t block = 0;
  const MenuEntry& row = g.table[static_cast<size_t>(e)];
  if (row.kind == kMenuOfFile) {
    if (row.target >= g.records.size()) return false;
    const MenuRecord& r = g.records[row.target];
    if (r.entries.empty()) return false;
    found = r.entries.front();
    block = record_block_word(r);
  }
  const MenuEntry& target = g.table[static_cast<size_t>(found)];
  if (target.kind != kMenuWritable) return false;
  *entry_out = found;
  *block_out = block;
  *data_out = target.target;
  return true;
}

// Turns an entry into the word to open. A menu of the file is refreshed first, together with all
// the others, as its submenus may lead to them. A dialogue is opened here and gives its window.
// Plain and writable entries are an error.
Err menu_prepare(void* handle, int32_t e, uint32_t* out) {
  *out = 0;
  if (!valid_entry(e)) return illegal(e);
  // Remembered for menu_select_path, which takes a negative start as "the entry prepared last".
  g.last_prepared = e;
  const MenuEntry& row = g.table[static_cast<size_t>(e)];
  switch (row.kind) {
    case kMenuOfFile:
      refresh_all();
      if (row.target < g.records.size()) *out = record_block_word(g.records[row.target]);
      return Err();
    case kMenuSubmenu:
    case kMenuSpliced:
      *out = row.target;
      return Err();
    case kMenuDialogue: {
      WindowHandle window = 0;
      QB_TRY(submenu_open_dbox(row.target, handle, nullptr, &window));
      *out = static_cast<uint32_t>(window);
      return Err();
    }
    default:
      return illegal(e);
  }
}

Err menu_open_at(void* handle, int32_t e, int32_t x, int32_t y, bool from_icon_bar, uint32_t* out) {
  QB_TRY(menu_prepare(handle, e, out));
  return menu_open_block_at(*out, x, y, from_icon_bar);
}

Err menu_open_block_at(uint32_t menu, int32_t x, int32_t y, bool from_icon_bar) {
  x -= 64;
  size_t room = 0;
  if (const uint8_t* block = from_icon_bar ? menublock::at(menu, &room) : nullptr) {
    const int32_t height = get_le32s(block + kHeight), gap = get_le32s(block + kGap);
    const size_t n = item_count(block, room);
    // From the icon bar the height of the menu decides y: three items of 44 with no gap and one
    // separator give 96 + 132 + 24 = 252. The gap counts between items only. The 64-bit sum is
    // capped before it is narrowed.
    int64_t top = 96;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t flags = get_le32(block + kHeaderSize + kItemSize * i);
      top += height + (i + 1 < n ? gap : 0) + ((flags & kSeparator) ? 24 : 0);
    }
    y = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
  }
  return wimp_create_menu(menu, x, y);
}

// Several entries may share a block after a copy; the lowest index is returned. It compares
// current words, so one taken before a rebuild may no longer match.
int32_t menu_find_entry_of_block(uint32_t menu) {
  if (menu == 0) return -1;
  for (size_t e = 0; e < g.table.size(); ++e) {
    const MenuEntry& row = g.table[e];
    if (row.kind == kMenuOfFile && row.target < g.records.size() && record_block_word(g.records[row.target]) == menu)
      return static_cast<int32_t>(e);
  }
  return -1;
}

// Follows a list of item numbers that ends with a negative one, moving the caller's list pointer
// past each number used. An entry that already leads outside the file's menus is returned at once,
// with the list untouched.
int32_t menu_select_path(int32_t start, int32_t** list) {
  int32_t e = start < 0 ? g.last_prepared : start;
  if (!valid_entry(e)) return -1;
  const int kind = g.table[static_cast<size_t>(e)].kind;
  if (kind == kMenuSubmenu || kind == kMenuSpliced || kind == kMenuDialogue) return e;
  if (kind != kMenuOfFile) return -1;
  while (g.table[static_cast<size_t>(e)].kind == kMenuOfFile && **list >= 0) {
    const uint32_t r = g.table[static_cast<size_t>(e)].target;
    if (r >= g.records.size()) return -1;
    const MenuRecord& record = g.records[r];
    int32_t index = **list;
    int32_t chosen = -1;
    // In a built block a splice takes as many numbers as it has items. With A, a splice of 3 and
    // B, number 2 is the splice's item 1, and number 4 is B (4 - 1 - 3 = 0). In a parsed block
    // each entry takes one number.
    if (record.built) {
      for (int32_t item : record.entries) {
        const MenuEntry& row = g.table[static_cast<size_t>(item)];
        if (row.kind == kMenuSpliced) {
          size_t count;
          spliced_items(row.target, &count);
          if (static_cast<size_t>(index) < count) {
            // Inside the spliced block: the caller reads the index there.
            **list = index;
            return item;
          }
          index -= static_cast<int32_t>(count);
        } else {
          if (index == 0) {
            chosen = item;
            break;
          }
          --index;
        }
      }
    } else if (static_cast<size_t>(index) < record.entries.size()) {
      chosen = record.entries[static_cast<size_t>(index)];
    }
    if (chosen < 0) return -1;
    ++*list;
    e = chosen;
  }
  return e;
}

// Removes a block's word from the rows and from the items already filled in, so that neither a
// shown menu nor the next refresh leads to it. Call it before the block's memory goes.
void menu_forget_block(uint32_t menu) {
  if (menu == 0) return;
  for (MenuEntry& row : g.table)
    if ((row.kind == kMenuSubmenu || row.kind == kMenuSpliced) && row.target == menu) row.target = 0;
  auto clear_items = [menu](uint8_t* block, size_t room) {
    const size_t n = item_count(block, room);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* item = block + kHeaderSize + kItemSize * i;
      if (get_le32(item + kItemSubmenu) == menu) put_le32(item + kItemSubmenu, 0);
    }
  };
  for (MenuRecord& r : g.records) {
    // The room runs to the end of the whole area, so it is the end mark of each menu that stops
    // the count at its own items.
    if (r.has_items) clear_items(g.area.data() + r.parsed, g.area.size() - r.parsed);
    if (r.built) clear_items(r.built, r.capacity);
  }
  wimp_forget_menu(menu);
}
