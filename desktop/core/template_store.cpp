#include "desktop/core/template_store.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/editor_font.h"
#include "desktop/core/wimp_blocks.h"
#include "host/files/resources.h"
#include "platform/window_system.h"

namespace {

constexpr size_t kStartupWorkspaceBytes = 21000;
// One chunk of the store's workspace (see ChunkedWorkspace).
constexpr size_t kStoreWorkspaceBytes = 9000;

struct CurrentFile {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};
CurrentFile g_current;

// A workspace that lives for the run once it is first used.
struct OwnedWorkspace {
  std::unique_ptr<char[]> memory;
  TemplateWorkspace ws;
  Err ready(size_t bytes) {
    if (memory) return Err();
    memory.reset(new (std::nothrow) char[bytes]);
    if (!memory) return err_make(1, "flex2");
    Err e = ws.attach(memory.get(), bytes);
    if (e) memory.reset();
    return e;
  }
  void release() {
    if (memory) ws.detach();
    memory.reset();
  }
};

OwnedWorkspace g_startup_workspace;

// The store's workspace: chunks of 9000 bytes, a new one taken when a
// template's strings no longer fit in the last.  None is given back
// before the end of the run, since windows made from the stored templates
// keep pointing into them.
struct ChunkedWorkspace {
  std::vector<std::unique_ptr<OwnedWorkspace>> chunks;
  TemplateWorkspace* last() { return chunks.empty() ? nullptr : &chunks.back()->ws; }
  Err add() {
    std::unique_ptr<OwnedWorkspace> chunk(new (std::nothrow) OwnedWorkspace);
    if (!chunk) return err_make(1, "flex2");
    QB_TRY(chunk->ready(kStoreWorkspaceBytes));
    try {
      chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return err_make(1, "flex2");
    }
    return Err();
  }
  void release() {
    for (auto& c : chunks) c->release();
    chunks.clear();
  }
};
ChunkedWorkspace g_store_workspace;

struct NamedBlock {
  std::string name;
  std::unique_ptr<uint8_t[]> block;
};
std::vector<NamedBlock> g_startup;  // the start-up set
std::vector<NamedBlock> g_store;    // the template store, newest last (look-ups search from the end)

// What a finished store load of a resource brought in.  Loading the same
// resource again (the same bytes, at the same dialogue scale) reuses its
// blocks rather than copying their strings into the fixed workspace once
// more: the workspace is never given back, because windows made from the
// stored templates keep pointing into it, so repeated loads would fill it.
struct StoreLoad {
  std::string resource;
  std::vector<uint8_t> bytes;
  int32_t scale_x = 0, scale_y = 0;
  bool scale_known = false;
  std::vector<uint8_t*> blocks;
};
std::vector<StoreLoad> g_store_loads;
int32_t g_scrollbar_width = 0;

// The value of the first command of `letter` in a validation string:
// commands are separated by ';', leading spaces skipped, the letter
// compared without case.  Null when there is none.
const char* validation_command(const char* valid, size_t length, char letter, size_t* value_length) {
  size_t i = 0;
  while (i < length) {
    while (i < length && valid[i] == ' ') ++i;
    size_t end = i;
    while (end < length && valid[end] != ';') {
      if (valid[end] == '\\' && end + 1 < length) ++end;
      ++end;
    }
    if (i < end && std::tolower(static_cast<unsigned char>(valid[i])) == letter) {
      *value_length = end - i - 1;
      return valid + i + 1;
    }
    i = end + 1;
  }
  return nullptr;
}

// The validation string of an indirected icon, or null.
const char* icon_validation(const uint8_t* icon, size_t* length) {
  *length = 0;
  const uint32_t flags = wimp::uword(icon, wimp::kIconFlags);
  if (!(flags & wimp::kIconIndirected)) return nullptr;
  size_t room;
  const char* v = addr32_resolve(wimp::uword(icon, wimp::kIconData + 4), &room);
  if (v == nullptr) return nullptr;
  size_t n = 0;
  while (n < room && static_cast<unsigned char>(v[n]) >= 32) ++n;
  *length = n;
  return v;
}

// The number after an "R" command, or -1.
int r_value(const uint8_t* icon) {
  size_t vlen, rlen;
  const char* v = icon_validation(icon, &vlen);
  if (v == nullptr) return -1;
  const char* r = validation_command(v, vlen, 'r', &rlen);
  if (r == nullptr) return -1;
  int value = 0;
  size_t k = 0;
  if (k >= rlen || !std::isdigit(static_cast<unsigned char>(r[k]))) return -1;
  while (k < rlen && std::isdigit(static_cast<unsigned char>(r[k])) && value < 100000) value = value * 10 + (r[k++] - '0');
  return value;
}

// A fresh string in the workspace, as an address word.
Err workspace_string(TemplateWorkspace* ws, const char* text, uint32_t* word) {
  const size_t n = std::strlen(text) + 1;
  size_t at;
  QB_TRY(ws->take(n, &at));
  std::memcpy(ws->base + at, text, n);
  *word = addr32_make(ws->region, at);
  return Err();
}

int32_t x0(const uint8_t* i) { return wimp::word(i, 0); }
int32_t y0(const uint8_t* i) { return wimp::word(i, 4); }
int32_t x1(const uint8_t* i) { return wimp::word(i, 8); }
int32_t y1(const uint8_t* i) { return wimp::word(i, 12); }

// Default buttons: a 3D default button draws its own ring, so the separate
// ring icon before it (background colour 7) is moved out of sight.
void hide_default_rings(uint8_t* block) {
  const int32_t count = wimp::icon_count(block);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* button = wimp::icon(block, i);
    if ((wimp::uword(button, wimp::kIconFlags) & 0x103) != 0x101 || r_value(button) != 6) continue;
    for (int32_t j = 0; j < i; ++j) {
      uint8_t* ring = wimp::icon(block, j);
      if ((wimp::uword(ring, wimp::kIconFlags) >> wimp::kIconBgShift) == 7) {
        wimp::set_word(ring, 0, x1(button) + 100);
        wimp::set_word(ring, 4, y1(button) + 100);
        break;
      }
    }
  }
}

bool is_arrow_sprite(const uint8_t* icon, bool* inc) {
  if ((wimp::uword(icon, wimp::kIconFlags) & 0x800103) != 2) return false;
  char name[13] = {};
  std::memcpy(name, icon + wimp::kIconData, 12);
  for (const char* n : {"inc0", "inc1", "dec0", "dec1"}) {
    if (std::strcmp(name, n) == 0) {
      *inc = n[0] == 'i';
      return true;
    }
  }
  return false;
}

// Arrow icons: the up and down arrows of a number field are redrawn as
// 3D arrow buttons against the nearest text field beside them.
void place_arrows(uint8_t* block, TemplateWorkspace* ws) {
  const int32_t count = wimp::icon_count(block);
  for (int32_t a = 0; a < count; ++a) {
    uint8_t* arrow = wimp::icon(block, a);
    bool inc;
    if (!is_arrow_sprite(arrow, &inc)) continue;
    uint8_t* best = nullptr;
    int64_t best_distance = 1000000;
    for (int32_t t = 0; t < count; ++t) {
      uint8_t* text = wimp::icon(block, t);
      if ((wimp::uword(text, wimp::kIconFlags) & 0x800003) != 1) continue;
      const int r = r_value(text);
      if (r == 5) continue;
      if (!(x0(text) <= x1(arrow) + 44 && y0(text) <= y0(arrow) + 8 && x1(text) >= x0(arrow) - 80 &&
            y1(text) >= y1(arrow) - 8))
        continue;
      const bool text_left = x0(text) < x0(arrow);
      int64_t gap = text_left ? int64_t{x0(arrow)} - x1(text) : int64_t{x0(text)} - x1(arrow);
      if (r == 7)
        gap /= 3;
      else if (text_left)
        gap /= 2;
      if (gap < best_distance) {
        best_distance = gap;
        best = text;
      }
    }
    if (best == nullptr) continue;
    for (size_t k = 0; k < 16; k += 4) wimp::set_word(best, k, wimp::word(best, k) & ~1);
    uint32_t valid_word, text_word;
    if (workspace_string(ws, inc ? "Sinc0,inc0_on;r5" : "Sdec0,dec0_on;r5", &valid_word) ||
        workspace_string(ws, "", &text_word))
      continue;  // no room: the arrow stays as it was
    const int32_t ay1 = inc ? y1(best) - 2 : y1(best) - 22;
    const bool against_left = x0(arrow) <= x0(best);
    if (against_left) {
      wimp::set_word(arrow, 8, x0(best));
      wimp::set_word(arrow, 0, x0(best) - 34);
    } else {
      wimp::set_word(arrow, 0, x1(best));
      wimp::set_word(arrow, 8, x1(best) + 34);
    }
    wimp::set_word(arrow, 12, ay1);
    wimp::set_word(arrow, 4, ay1 - 22);
    put_le32(arrow + wimp::kIconFlags, wimp::uword(arrow, wimp::kIconFlags) | 0x119);
    put_le32(arrow + wimp::kIconData, text_word);
    put_le32(arrow + wimp::kIconData + 4, valid_word);
    put_le32(arrow + wimp::kIconData + 8, 1);
  }
}

bool names_equal(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Loads `name` into a new block of its own size, appended to `set`.
Err load_into_new_block(const char* name, TemplateWorkspace* ws, uint32_t sprite_area_word,
                        std::vector<NamedBlock>* set) {
  size_t size;
  QB_TRY(template_entry_size(g_current.bytes, g_current.size, name, &size));
  if (size == 0) return err_make(0x81A07, "NoTemp", name);
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block) return err_make(1, "flex2");
  TemplateLoad load;
  load.workspace = ws;
  QB_TRY(template_load_named(block.get(), size, name, &load, sprite_area_word));
  try {
    set->push_back({name, std::move(block)});
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  return Err();
}

const char* const kStartupTemplates[] = {
    "Editor", "EditPane", "EditPane2", "GridBox", "InfoBox", "SaveBox", "SaveBox2",
    "fileInfo", "PageBox", "pref", "NumFormat", "PicFormat", "BadField", "dboxtcol", "ImportDBox", "magnifier",
    "Sliders", "textsize", "Borders", "Border_1", "Border_2", "Border_3", "access", "groups", "scrollv",
    "scrollv2", "scrollv3", "scrollv4",
    nullptr,  // the scroll-bar width is stored here
    "password", "password2", "password3", "ToolBox", "ToolData", "ToolSort", "ToolFind", "ToolUpdate",
    "ToolSQL", "ToolTables", "ToolBar", "AddTable", "Merge", "query", "query_dcs", "query_del", "query_quit",
    "Footer", "JoinEdit", "Relation", "Throwback", "Throwpane", "LeftRuler",
    "TopRuler"};

const char* const kOmrTemplates[] = {"MergeOMR"};

}  // namespace

Err template_resource_open(const char* resource_name) {
  ResourceBytes r;
  if (!resource_find(resource_name, &r)) return err_make(1, "NoTemp", resource_name);
  const uint8_t* file;
  size_t size;
  QB_TRY(resource_file(resource_name, r, &file, &size));
  g_current = {file, size};
  return Err();
}

Err template_resource_close() {
  g_current = CurrentFile();
  return Err();
}

Err template_load(TemplateLoad* load) {
  if (g_current.bytes == nullptr) return err_make(1, "TempNone");
  return template_load_from(g_current.bytes, g_current.size, load);
}

Err template_load_named(uint8_t* buffer, size_t buffer_size, const char* name, TemplateLoad* load,
                        uint32_t sprite_area_word) {
  load->buffer = buffer;
  load->buffer_size = buffer_size;
  std::strncpy(load->name, name, sizeof load->name - 1);
  load->name[sizeof load->name - 1] = '\0';
  load->position = 0;
  QB_TRY(template_load(load));
  if (load->position == 0) return err_make(0x81A07, "NoTemp", name);
  put_le32(buffer + wimp::kSpriteArea, sprite_area_word);
  if (!names_equal(name, "dboxtcol") && !names_equal(name, "Sliders")) template_adjust_3d(buffer, load->workspace);
  return Err();
}

void template_adjust_3d(uint8_t* block, TemplateWorkspace* workspace) {
  hide_default_rings(block);
  if (workspace) place_arrows(block, workspace);
}

Err templates_load_all(uint32_t sprite_area_word) {
  QB_TRY(g_startup_workspace.ready(kStartupWorkspaceBytes));
  TemplateWorkspace* ws = &g_startup_workspace.ws;
  QB_TRY(template_resource_open("Template3D"));
  editor_font_load();
  Err e;
  for (const char* name : kStartupTemplates) {
    if (name == nullptr) {
      g_scrollbar_width = 2 * window_system_scrollbar_width();
      continue;
    }
    if (template_named(name)) continue;  // loaded once
    const bool desktop_sprites = template_uses_desktop_sprites(name);
    if ((e = load_into_new_block(name, ws, desktop_sprites ? 1 : sprite_area_word, &g_startup))) break;
  }
  template_resource_close().ignore();
  if (e) return e;
  QB_TRY(template_resource_open("TemplOMR3D"));
  for (const char* name : kOmrTemplates) {
    if (template_named(name)) continue;
    if ((e = load_into_new_block(name, ws, sprite_area_word, &g_startup))) break;
  }
  template_resource_close().ignore();
  return e;
}

bool template_uses_desktop_sprites(const char* name) {
  return names_equal(name, "InfoBox") || names_equal(name, "SaveBox") || names_equal(name, "SaveBox2") ||
         names_equal(name, "fileInfo");
}

uint8_t* template_named(const char* name) {
  for (NamedBlock& b : g_startup)
    if (names_equal(b.name.c_str(), name)) return b.block.get();
  return nullptr;
}

int32_t template_scrollbar_width() { return g_scrollbar_width; }

namespace {

StoreLoad* store_load_of(const char* resource_name) {
  for (StoreLoad& l : g_store_loads)
    if (names_equal(l.resource.c_str(), resource_name)) return &l;
  return nullptr;
}

bool same_load(const StoreLoad& l, const CurrentFile& file, int32_t sx, int32_t sy, bool known) {
  return l.bytes.size() == file.size && (file.size == 0 || std::memcmp(l.bytes.data(), file.bytes, file.size) == 0) &&
         l.scale_known == known && (!known || (l.scale_x == sx && l.scale_y == sy));
}

// The blocks of an earlier load become the newest again, each with its
// registry entry (a copy made from it took the entry away).
Err reuse_load(const StoreLoad& l) {
  std::stable_partition(g_store.begin(), g_store.end(), [&](const NamedBlock& b) {
    return std::find(l.blocks.begin(), l.blocks.end(), b.block.get()) == l.blocks.end();
  });
  for (NamedBlock& b : g_store) {
    if (std::find(l.blocks.begin(), l.blocks.end(), b.block.get()) == l.blocks.end()) continue;
    if (!dialog_registry_find(b.block.get(), nullptr, nullptr, nullptr))
      QB_TRY(dialog_registry_add_scaled(b.block.get(), b.name.c_str()));
  }
  return Err();
}

}  // namespace

Err template_store_load(const char* resource_name) {
  if (!g_store_workspace.last()) QB_TRY(g_store_workspace.add());
  QB_TRY(template_resource_open(resource_name));
  int32_t sx = 0, sy = 0;
  const bool scale_known = dialog_registry_scale(&sx, &sy);
  if (StoreLoad* earlier = store_load_of(resource_name)) {
    if (same_load(*earlier, g_current, sx, sy, scale_known)) {
      Err e = reuse_load(*earlier);
      Err closed = template_resource_close();
      return e ? e : closed;
    }
  }
  const size_t first_new = g_store.size();
  // A block as large as any entry of this file: the file's own size bounds it.
  std::vector<uint8_t> local;
  Err e;
  try {
    local.resize(g_current.size);
  } catch (const std::bad_alloc&) {
    e = err_make(1, "flex2");
  }
  TemplateLoad load;
  while (!e) {
    load.buffer = local.data();
    load.buffer_size = local.size();
    load.workspace = g_store_workspace.last();
    std::strcpy(load.name, "*");
    const int32_t start = load.position;
    const size_t used = load.workspace->used;
    e = template_load(&load);
    if (e && used > 0 && e.is(ErrKind::kNoMemory)) {
      // The last chunk is full: this template starts a new one.
      if ((e = g_store_workspace.add())) break;
      load.buffer = local.data();
      load.buffer_size = local.size();
      load.workspace = g_store_workspace.last();
      std::strcpy(load.name, "*");
      load.position = start;
      e = template_load(&load);
    }
    if (e || load.position == 0) break;
    const size_t size = wimp::window_size(wimp::icon_count(local.data()));
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
    if (!block) {
      e = err_make(1, "flex2");
      break;
    }
    if ((e = template_copy(block.get(), size, local.data()))) break;
    try {
      g_store.push_back({load.name, std::move(block)});
    } catch (const std::bad_alloc&) {
      e = err_make(1, "flex2");
    }
  }
  dialog_registry_remove(local.data());
  if (!e) {
    // Remembered only when whole, so that a failed load is tried again.
    try {
      StoreLoad done;
      done.resource = resource_name;
      done.bytes.assign(g_current.bytes, g_current.bytes + g_current.size);
      done.scale_x = sx;
      done.scale_y = sy;
      done.scale_known = scale_known;
      for (size_t i = first_new; i < g_store.size(); ++i) done.blocks.push_back(g_store[i].block.get());
      if (StoreLoad* earlier = store_load_of(resource_name))
        *earlier = std::move(done);
      else
        g_store_loads.push_back(std::move(done));
    } catch (const std::bad_alloc&) {
      // Not remembered: the next load of it copies its templates again.
    }
  }
  Err closed = template_resource_close();
  return e ? e : closed;
}

bool template_exists(const char* resource_name) { return template_store_load(resource_name).ok(); }

uint8_t* template_find_block(const char* name) {
  for (auto it = g_store.rbegin(); it != g_store.rend(); ++it)
    if (names_equal(it->name.c_str(), name)) return it->block.get();
  return nullptr;
}

Err template_copy(uint8_t* destination, size_t destination_size, const uint8_t* source) {
  const int32_t icons = wimp::icon_count(source);
  if (icons < 0 || wimp::window_size(icons) > destination_size) return err_make(1, "flex2");
  std::memmove(destination, source, wimp::window_size(icons));
  // A template of the store stays what every window made from it is: its
  // copy gets an entry of its own.  A block being loaded hands its entry on.
  bool kept = false;
  for (const std::vector<NamedBlock>* set : {&g_startup, &g_store})
    for (const NamedBlock& b : *set) kept = kept || b.block.get() == source;
  if (kept)
    dialog_registry_copy(source, destination);
  else
    dialog_registry_move(source, destination);
  return Err();
}

void templates_release_all() {
  for (NamedBlock& b : g_startup) dialog_registry_remove(b.block.get());
  for (NamedBlock& b : g_store) dialog_registry_remove(b.block.get());
  g_startup.clear();
  g_store.clear();
  g_store_loads.clear();
  g_startup_workspace.release();
  g_store_workspace.release();
  g_scrollbar_width = 0;
}
